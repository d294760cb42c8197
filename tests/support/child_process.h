// A program run by a test: started with the test's environment plus changes,
// its output kept in files, waited for with a time limit, and stopped when
// the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk::test {

// Environment changes: a value sets the variable, none removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// The program writes into the home folders on every start: point HOME,
// XDG_DATA_HOME and XDG_CONFIG_HOME (those `env` does not set already) under
// `dir`, so a test never touches the machine's own desktop.
void add_private_home(EnvChanges& env, const std::filesystem::path& dir);

// The environment of a program run from a test folder: its data in <dir>/data,
// a runtime folder and home of its own, English texts, the debug log (which
// says when the first frame is on screen). `extra` comes first, so it wins over
// the private home. Mesa's driver is unloaded before the leak check runs, so
// its memory cannot be told from the program's: leaks are checked by the unit
// suites instead.
EnvChanges program_env(const std::filesystem::path& dir, EnvChanges extra = {});

// The program's log in <dir>/data; empty while there is none.
std::string program_log(const std::filesystem::path& dir);

class ChildProcess {
 public:
  // argv[0] is looked up on PATH when it holds no slash. Throws when it cannot start.
  explicit ChildProcess(std::vector<std::string> argv, const EnvChanges& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status (128 + the signal for a killed process); none when it
  // still runs after the timeout.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  bool running();
  // SIGTERM, then SIGKILL after the grace time; returns the status.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(10));

  std::string output() const;
  std::string errors() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_;
  std::filesystem::path err_;
};

struct RunResult {
  int status = -1;
  std::string output;
  std::string errors;
};

// Runs a program to its end (killed after the timeout, then status -1).
RunResult run_program(std::vector<std::string> argv, const EnvChanges& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The children of `parent`, zombies included, whose short name (cut to 15
// bytes by the kernel) is `name`.
std::vector<pid_t> child_processes(pid_t parent, std::string_view name);

}  // namespace vk::test
