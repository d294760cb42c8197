#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xlib.h>

namespace vk::test {

XServer::XServer(Options options) {
  // Xvfb picks a free display number and writes it to the descriptor we give it.
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  {
    // The write end must survive the exec; posix_spawn keeps descriptors without FD_CLOEXEC.
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                                      "-screen", "0", screen, "-nolisten", "tcp"});
  }
  ::close(fds[1]);
  std::string number;
  // Generous: when many suites start their servers at once, a loaded machine
  // can take long to bring up a window manager.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char c;
      ssize_t n = ::read(fds[0], &c, 1);
      if (n <= 0 || c == '\n') break;
      number.push_back(c);
    }
  }
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + server_->errors());
  display_ = ":" + number;
  env_ = std::make_unique<ScopedEnv>("DISPLAY", display_);
  if (options.window_manager) {
    // Now and then, on a loaded machine, openbox comes up and then never
    // answers map requests: a fresh one is started before giving up.
    std::string why;
    for (int attempt = 0; attempt < 3 && !window_manager_; ++attempt) {
      auto attempt_deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(30));
      window_manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"});
      // Ready once it owns the screen's window-manager selection and says so on the root window.
      while (std::chrono::steady_clock::now() < attempt_deadline) {
        auto r = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        if (r.status == 0 && r.output.find("window id") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!windows_are_managed(attempt_deadline)) {
        why = window_manager_->errors();
        window_manager_.reset();
      }
    }
    if (!window_manager_) {
      throw std::runtime_error("the window manager on " + display_ + " does not show windows: " + why);
    }
  }
  if (options.compositor) {
    compositor_ = std::make_unique<ChildProcess>(std::vector<std::string>{"xcompmgr"});
    // Ready once it owns the screen's compositing-manager selection.
    Display* display = XOpenDisplay(display_.c_str());
    if (!display) throw std::runtime_error("cannot open " + display_);
    Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
    while (std::chrono::steady_clock::now() < deadline && XGetSelectionOwner(display, selection) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);
  }
}

// openbox names itself before it is done starting, and a map request that
// comes in meanwhile can be lost: a probe window is mapped (again, until it
// shows) so the tests' own windows come after that.
// The probe's connection stays open: a client that connects after a closed
// one gets its ids, and a busy openbox that has not yet forgotten the probe
// then took the first window of the next test for it, at the probe's 20 x 20.
bool XServer::windows_are_managed(std::chrono::steady_clock::time_point deadline) {
  if (!probe_display_) probe_display_ = XOpenDisplay(display_.c_str());
  Display* d = probe_display_;
  if (!d) throw std::runtime_error("cannot open " + display_);
  Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 20, 20, 0, 0, 0);
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    XMapWindow(d, probe);
    XSync(d, False);
    auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!shown && std::chrono::steady_clock::now() < retry) {
      XWindowAttributes a;
      shown = XGetWindowAttributes(d, probe, &a) && a.map_state == IsViewable;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  return shown;
}

XServer::~XServer() {
  if (probe_display_) XCloseDisplay(probe_display_);
  compositor_.reset();
  window_manager_.reset();
  env_.reset();
  server_.reset();
}

RunResult XServer::run(std::vector<std::string> argv) const {
  return run_program(std::move(argv), {{"DISPLAY", display_}}, std::chrono::seconds(30));
}

std::string XServer::visible_window(const std::string& pattern, std::chrono::milliseconds timeout) const {
  std::string id;
  eventually(
      [&] {
        std::istringstream ids(run({"xdotool", "search", "--onlyvisible", "--name", pattern}).output);
        return static_cast<bool>(ids >> id);
      },
      timeout, std::chrono::milliseconds(100));
  return id;
}

}  // namespace vk::test
