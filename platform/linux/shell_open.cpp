#include "vk/platform/shell_open.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vk::platform {

std::expected<void, std::string> open_with_default_handler(std::string_view address) {
  std::string arg(address);
  char program[] = "xdg-open";
  char* argv[] = {program, arg.data(), nullptr};
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // Started twice removed, so the opener is never left as our zombie; the
  // close-on-exec pipe carries an exec failure back.
  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::unexpected(std::string(std::strerror(err)));
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::setsid();
      ::execvp(program, argv);
      int err = errno;
      (void)!::write(pipe_fds[1], &err, sizeof err);
      ::_exit(127);
    }
    if (grandchild < 0) {
      int err = errno;
      (void)!::write(pipe_fds[1], &err, sizeof err);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(pipe_fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected("cannot start xdg-open: " + std::string(std::strerror(err)));
  return {};
}

}  // namespace vk::platform
