// A stand-in for the page host process: speaks its JSON lines on descriptor
// 3 without any window. Every line it reads is appended to the file named by
// VK_FAKE_HOST_LOG. VK_FAKE_HOST_MODE picks its behaviour:
//   normal       "env" at start, "ready" for "create"
//   fail-create  "env" at start, a "failed" line for "create"
//   silent       never says anything
//   flood        one 4 MiB line, then 5000 lines, then "env"
//   stall        "env", "ready" for "create", then never reads again
// In every mode a "deliver" line whose data is "exit" ends the process.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kFd = 3;

void put(const std::string& out) {
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(kFd, out.data() + done, out.size() - done);
    if (n <= 0) std::exit(0);
    done += static_cast<size_t>(n);
  }
}

void say(const std::string& line) { put(line + "\n"); }

}  // namespace

int main() {
  const char* mode_env = std::getenv("VK_FAKE_HOST_MODE");
  std::string mode = mode_env ? mode_env : "normal";
  const char* log_path = std::getenv("VK_FAKE_HOST_LOG");
  FILE* log = log_path ? std::fopen(log_path, "a") : nullptr;

  if (mode == "flood") {
    std::string chunk(1 << 16, 'x');
    for (int i = 0; i < 64; ++i) put(chunk);
    put("\n");
    for (int i = 0; i < 5000; ++i) say(R"({"kind":"log","level":"debug","message":"spam"})");
    say(R"({"kind":"env","version":"fake"})");
  } else if (mode != "silent") {
    say(R"({"kind":"env","version":"fake"})");
  }

  std::string pending;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(kFd, buffer, sizeof buffer);
    if (n <= 0) return 0;  // the program closed the socket
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (log) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fflush(log);
      }
      if (line.find(R"("kind":"deliver")") != std::string::npos && line.find(R"("data":"exit")") != std::string::npos) {
        return 3;
      }
      if (line.find(R"("kind":"create")") != std::string::npos) {
        if (mode == "fail-create") {
          say(R"({"kind":"failed","message":"no display here"})");
        } else if (mode != "silent") {
          say(R"({"kind":"ready"})");
        }
        if (mode == "stall") {
          for (;;) ::pause();
        }
      }
    }
  }
}
