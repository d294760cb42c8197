/*
 * Copies a program to a chosen path, starts it with exact arguments and environment, and owns the
 * child until it is killed and reaped. The two start functions prepare the file and the lists,
 * then rely on the constructor, which returns once the child is visible in /proc or has ended.
 * Only the destructor reaps, so the process id cannot be reused while the object lives.
 */
#include "support/stand_in.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace vk::test {
namespace fs = std::filesystem;

StandInProcess::StandInProcess(const fs::path& exe, std::string argv0, std::vector<std::string> args,
                               std::vector<std::string> env) {
  // posix_spawn needs null-terminated arrays of mutable pointers. They point into the by-value
  // parameters, which last until the constructor ends.
  std::vector<char*> argv{argv0.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) throw std::runtime_error("cannot start " + exe.string() + ": " + std::strerror(rc));
  // posix_spawn returns while the kernel may still be laying out the new
  // program's arguments and environment; wait until /proc shows them (or
  // the program has already ended).
  const std::string cmdline = "/proc/" + std::to_string(pid_) + "/cmdline";
  // 1000 rounds of 10 ms give the child about ten seconds.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream in(cmdline, std::ios::binary);
    // An ended child that is not yet reaped also reads as empty, so the check below is needed to
    // tell it from a slow start.
    if (in.get() != std::char_traits<char>::eof()) return;
    siginfo_t info{};
    // With WNOHANG, waitid returns 0 even when nothing has ended; si_pid then stays 0. WNOWAIT
    // leaves the child for the destructor to reap.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("stand-in " + exe.string() + " did not start");
}

StandInProcess::~StandInProcess() {
  // A kill with 0 or -1 would signal a whole group or every process within reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void StandInProcess::wait_exited_unreaped() {
  siginfo_t info{};
  // Only an interrupted wait is repeated; other errors end the loop.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

void copy_program(const fs::path& program, const fs::path& target) {
  fs::create_directories(target.parent_path());
  fs::copy_file(program, target, fs::copy_options::overwrite_existing);
  // Adds the owner's rights without taking away those the copy already has.
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
}

std::unique_ptr<StandInProcess> start_sleeper(const fs::path& target, std::string argv0, std::vector<std::string> env) {
  copy_program("/bin/sleep", target);
  if (argv0.empty()) argv0 = target.string();
  if (env.empty()) env.push_back("HOME=" + (target.parent_path() / "no-home").string());
  return std::make_unique<StandInProcess>(target, std::move(argv0), std::vector<std::string>{"60"}, std::move(env));
}

std::unique_ptr<StandInProcess> start_window_program(const fs::path& target, const std::string& display,
                                                     std::string title, std::string second_title,
                                                     const fs::path& clicks_file, const fs::path& keys_file,
                                                     std::vector<std::string> extra_env) {
  copy_program(VK_STAND_IN_WINDOW, target);
  std::vector<std::string> args{std::move(title)};
  if (!second_title.empty()) args.push_back(std::move(second_title));
  std::vector<std::string> env{"DISPLAY=" + display};
  if (!clicks_file.empty()) env.push_back("VK_STAND_IN_CLICKS=" + clicks_file.string());
  if (!keys_file.empty()) env.push_back("VK_STAND_IN_KEYS=" + keys_file.string());
  for (std::string& entry : extra_env) env.push_back(std::move(entry));
  return std::make_unique<StandInProcess>(target, target.string(), std::move(args), std::move(env));
}

}  // namespace vk::test
