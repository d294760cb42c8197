#include "vk/platform/shell_open.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace vk::platform {

namespace {

int wait_status(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::expected<void, std::string> open_with_default_handler(std::string_view address, OpenerExit on_exit) {
  std::string arg(address);
  char program[] = "xdg-open";
  char* argv[] = {program, arg.data(), nullptr};
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // The close-on-exec pipe carries an exec failure back.
  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::unexpected(std::string(std::strerror(err)));
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::setsid();
    ::execvp(program, argv);
    int err = errno;
    (void)!::write(pipe_fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  int err = 0;
  ssize_t n;
  do {
    n = ::read(pipe_fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    (void)wait_status(child);
    return std::unexpected("cannot start xdg-open: " + std::string(std::strerror(err)));
  }
  // A reaper thread waits for the opener, so it never stays our zombie, and
  // tells the caller how it ended.
  try {
    std::thread([child, on_exit = std::move(on_exit)] {
      pthread_setname_np(pthread_self(), "opener-reaper");
      int status = wait_status(child);
      if (on_exit) on_exit(status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread left: the opener runs on and is reaped when the program ends.
  }
  return {};
}

}  // namespace vk::platform
