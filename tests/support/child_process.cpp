/*
 * Starts programs for tests with a chosen environment, keeps their output in temporary files and
 * ends them within a time limit. The constructor spawns the program, and wait_for() polls for its
 * end and stores the result in status_. From then on pid_ is neither waited for nor signalled,
 * since the kernel may give that number to another process. running(), stop() and the destructor
 * all rest on wait_for(), and run_program() wraps the whole cycle in one call.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"

extern char** environ;

namespace vk::test {
namespace fs = std::filesystem;

namespace {

// Follows the shell's convention: exit code 3 gives 3, while a death by SIGTERM (15) gives 143 and
// by SIGKILL (9) gives 137.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// The process id keeps test programs that run side by side apart, the counter the children within
// one of them.
fs::path output_file(std::string_view kind) {
  static std::atomic<int> counter{0};
  return fs::temp_directory_path() /
         ("vk-child-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "." + std::string(kind));
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, const EnvChanges& env) {
  out_ = output_file("out");
  err_ = output_file("err");
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Changes apply in order, so the last entry for a name given twice is the one that counts.
  for (const auto& [name, value] : env) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  // Pointers are taken only once env_strings is complete; growing it later could move the strings
  // and leave them dangling.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  if (!status_) stop(std::chrono::seconds(5));
  std::error_code ec;
  fs::remove(out_, ec);
  fs::remove(err_, ec);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int raw = 0;
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ = decode_status(raw);
      return status_;
    }
    // There is no such child to wait for; the stored -1 keeps later calls from trying again.
    if (r < 0) {
      status_ = -1;
      return status_;
    }
    // Checked after the poll, so a timeout of 0 still looks once, which running() relies on.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ChildProcess::running() { return !wait_for(std::chrono::milliseconds(0)); }

int ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_) return *status_;
  ::kill(pid_, SIGTERM);
  if (auto s = wait_for(grace)) return *s;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, but the child still has to be reaped; -1 if that takes over ten
  // seconds.
  return wait_for(std::chrono::seconds(10)).value_or(-1);
}

// Can be called while the program runs and then gives what it has written so far. A file that
// cannot be read counts as empty.
std::string ChildProcess::output() const {
  try {
    return read_file(out_);
  } catch (...) {
    return {};
  }
}

std::string ChildProcess::errors() const {
  try {
    return read_file(err_);
  } catch (...) {
    return {};
  }
}

RunResult run_program(std::vector<std::string> argv, const EnvChanges& env, std::chrono::milliseconds timeout) {
  ChildProcess child(std::move(argv), env);
  RunResult r;
  auto status = child.wait_for(timeout);
  // The comma operator stops the child, drops the status it ended with and yields -1. The files
  // are read afterwards, so they include what was written while stopping.
  r.status = status ? *status : (child.stop(std::chrono::seconds(1)), -1);
  r.output = child.output();
  r.errors = child.errors();
  return r;
}

void add_private_home(EnvChanges& env, const std::filesystem::path& dir) {
  auto set_unless_given = [&](const char* name, const std::filesystem::path& value) {
    // An entry that removes the variable also counts as given.
    for (const auto& [key, _] : env)
      if (key == name) return;
    env.emplace_back(name, value.string());
  };
  set_unless_given("HOME", dir / "home");
  set_unless_given("XDG_DATA_HOME", dir / "home/.local/share");
  set_unless_given("XDG_CONFIG_HOME", dir / "home/.config");
  // No session bus of the machine's: no tray, no media session there.
  for (const auto& [key, _] : env)
    if (key == "DBUS_SESSION_BUS_ADDRESS") return;
  env.emplace_back("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
}

EnvChanges program_env(const std::filesystem::path& dir, EnvChanges extra) {
  EnvChanges env = std::move(extra);
  // These come after the entries of extra and so override the same names there; only the home
  // folders and the bus address give way to extra.
  env.emplace_back("VOSTEL_BASE_DIR", (dir / "data").string());
  env.emplace_back("XDG_RUNTIME_DIR", (dir / "runtime").string());
  env.emplace_back("VOSTEL_LANG", "en");
  env.emplace_back("SPDLOG_LEVEL", "debug");
  env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  add_private_home(env, dir);
  return env;
}

std::string program_log(const std::filesystem::path& dir) {
  std::filesystem::path p = dir / "data" / "vostel-kova.log";
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<pid_t> child_processes(pid_t parent, std::string_view name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");  // a process may end while we look
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name may itself hold spaces and parentheses, so it runs from the first "(" to the last
    // ")". In "12 (a) b) S 7" the name is "a) b", and close + 2 skips ") " to reach the state S
    // and the parent 7.
    size_t open = stat.find('('), close = stat.rfind(')');
    // A process that has ended meanwhile gives an empty text and is skipped here.
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t its_parent = 0;
    rest >> state >> its_parent;
    if (its_parent == parent && stat.substr(open + 1, close - open - 1) == name) {
      found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
  }
  return found;
}

}  // namespace vk::test
