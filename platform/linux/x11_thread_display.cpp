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

}  // namespace

Display* thread_display() {
  thread_local Kept kept;
  const char* env = std::getenv("DISPLAY");
  std::string name = env ? env : "";
  if (kept.display && (kept.name != name || !server_alive(kept.display))) kept.drop();
  if (!kept.display) {
    kept.display = XOpenDisplay(nullptr);
    kept.name = std::move(name);
    return kept.display;
  }
  // Nothing here asks for events, but the server may still send some (a
  // keyboard mapping change): drop what Xlib has queued so it cannot pile up.
  while (XEventsQueued(kept.display, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(kept.display, &event);
  }
  return kept.display;
}

}  // namespace vk::platform::x11
