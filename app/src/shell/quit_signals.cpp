#include "shell/quit_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "utils/threads.h"

namespace vk::shell {
namespace {

std::atomic<int> g_write_end{-1};

void on_quit_signal(int number) {
  int saved = errno;
  auto byte = static_cast<unsigned char>(number);
  // A full pipe means a quit is already on its way.
  [[maybe_unused]] ssize_t n = ::write(g_write_end.load(), &byte, 1);
  errno = saved;
}

}  // namespace

Result<void> relay_quit_signals_to_loop() {
  if (g_write_end.load() >= 0) return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("cannot create a pipe: ") + std::strerror(errno));
  // The handler must never wait.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  auto thread = threads::spawn("quit-signals", [read_end = fds[0]] {
    while (true) {
      unsigned char number = 0;
      ssize_t n = ::read(read_end, &number, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) return;
      spdlog::info("quit requested by SIG{}", sigabbrev_np(number));
      SDL_Event event{};
      event.type = SDL_QUIT;
      SDL_PushEvent(&event);
    }
  });
  if (!thread) {
    ::close(fds[0]);
    ::close(fds[1]);
    return fail(thread.error().message);
  }
  thread->detach();
  g_write_end.store(fds[1]);

  struct sigaction action{};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
    return fail(std::string("cannot handle the signals: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace vk::shell
