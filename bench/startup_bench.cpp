// Time from starting the program to its first frame on screen, on a private
// X server, with a fresh data directory each run. The program logs the moment
// at debug level; the clock runs from the spawn to that line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;

pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp, args;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status;
  ::waitpid(pid, &status, 0);
}

// Xvfb on a free display; returns the display name.
std::string start_x(pid_t& pid) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  pid = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
  ::close(fds[1]);
  std::string number;
  char c;
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  return ":" + number;
}

bool log_has(const fs::path& log, std::string_view text) {
  std::ifstream in(log);
  std::stringstream s;
  s << in.rdbuf();
  return s.str().find(text) != std::string::npos;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  pid_t x = -1;
  std::string display = start_x(x);
  fs::path root = fs::temp_directory_path() / ("vk-bench-startup-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "runtime");
    auto started = std::chrono::steady_clock::now();
    pid_t program = spawn({VK_PROGRAM_PATH}, {"DISPLAY=" + display, "VOSTEL_BASE_DIR=" + (root / "data").string(),
                                               "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                               "SPDLOG_LEVEL=debug", "ASAN_OPTIONS=detect_leaks=0"});
    auto deadline = started + std::chrono::seconds(60);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      seen = log_has(root / "data" / "vostel-kova.log", "first frame presented");
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    auto elapsed = std::chrono::steady_clock::now() - started;
    stop(program);
    if (!seen) {
      state.SkipWithError("the program showed no frame within a minute");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  fs::remove_all(root);
  stop(x);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
