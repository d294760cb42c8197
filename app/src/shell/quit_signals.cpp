#include "shell/quit_signals.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "utils/threads.h"

namespace vk::shell {
namespace {

std::atomic<int> g_write_end{-1};

// How long the orderly quit may take before a signal ends the process anyway.
constexpr std::chrono::milliseconds kQuitGrace{5000};

// The next signal's number from the pipe; false when none came within the
// time-out (-1: none) or the pipe failed.
bool read_signal(int read_end, unsigned char& number, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      wait = static_cast<int>(left);
    }
    pollfd p{read_end, POLLIN, 0};
    int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;  // the deadline is tested above
    ssize_t n = ::read(read_end, &number, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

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
    unsigned char number = 0;
    if (!read_signal(read_end, number, -1)) return;
    spdlog::info("quit requested by SIG{}", sigabbrev_np(number));
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    // The orderly quit ends the process itself. A frozen UI thread cannot
    // take it: a second signal, or none handled within the grace time,
    // ends the process at once.
    unsigned char second = 0;
    if (read_signal(read_end, second, static_cast<int>(kQuitGrace.count()))) {
      spdlog::warn("a second SIG{} ends the program at once", sigabbrev_np(second));
      number = second;
    } else {
      spdlog::warn("the quit was not handled within {} seconds; the program ends at once",
                   std::chrono::duration_cast<std::chrono::seconds>(kQuitGrace).count());
    }
    spdlog::default_logger()->flush();
    ::_exit(128 + number);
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
