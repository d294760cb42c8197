#include "x11_thread_display.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace vk::platform::x11 {

namespace {

// False once the server has closed the connection. Asking Xlib would end
// the program (its handler for a lost connection exits), so the socket is
// looked at directly.
bool server_alive(Display* d) {
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return true;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
  char byte;
  return ::recv(p.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

// A connection whose server is gone cannot be closed through Xlib (closing
// talks to the server); its socket is closed and the rest kept here.
void abandon(Display* d) {
  static std::mutex mutex;
  static std::vector<Display*> abandoned;
  ::close(ConnectionNumber(d));
  std::lock_guard lock(mutex);
  abandoned.push_back(d);
}

struct Kept {
  Display* display = nullptr;
  std::string name;  // the DISPLAY it was opened for

  void drop() {
    if (!display) return;
    if (server_alive(display)) {
      XCloseDisplay(display);
    } else {
      abandon(display);
    }
    display = nullptr;
  }
  ~Kept() { drop(); }
};

thread_local Kept t_kept;
thread_local unsigned long t_generation = 0;
thread_local ThreadEventWatcher t_watcher = nullptr;

void drop_events(Display* d, int mode) {
  while (XEventsQueued(d, mode) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (t_watcher) t_watcher(event);
  }
}

}  // namespace

unsigned long thread_display_generation() { return t_generation; }

void watch_thread_events(ThreadEventWatcher watcher) { t_watcher = watcher; }

void read_thread_events(Display* d) { drop_events(d, QueuedAfterReading); }

Display* thread_display() {
  Kept& kept = t_kept;
  const char* env = std::getenv("DISPLAY");
  std::string name = env ? env : "";
  if (kept.display && (kept.name != name || !server_alive(kept.display))) kept.drop();
  if (!kept.display) {
    kept.display = XOpenDisplay(nullptr);
    kept.name = std::move(name);
    ++t_generation;
    return kept.display;
  }
  // The server sends events that were asked for and some that were not (a
  // keyboard mapping change): drop what Xlib has queued so it cannot pile up.
  drop_events(kept.display, QueuedAlready);
  return kept.display;
}

}  // namespace vk::platform::x11
