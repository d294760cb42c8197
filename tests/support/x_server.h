// A private X server (Xvfb) for tests that open windows, optionally with a
// window manager (openbox) and a compositing manager (xcompmgr). DISPLAY
// points at it while the object lives.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/test_support.h"

struct _XDisplay;

namespace vk::test {

class XServer {
 public:
  struct Options {
    bool window_manager = false;
    // A compositing manager (xcompmgr): windows with an alpha channel blend
    // with what lies behind them.
    bool compositor = false;
    int width = 1280;
    int height = 800;
  };
  XServer() : XServer(Options{}) {}
  explicit XServer(Options options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N"
  const std::string& display() const { return display_; }
  // Runs an X client (xdotool, xwininfo, import...) on this display.
  RunResult run(std::vector<std::string> argv) const;
  // The id of the first visible window whose title matches `pattern` (a
  // regular expression, as xdotool takes it); empty when none shows in time.
  std::string visible_window(const std::string& pattern,
                             std::chrono::milliseconds timeout = std::chrono::seconds(90)) const;

 private:
  bool windows_are_managed(std::chrono::steady_clock::time_point deadline);

  std::string display_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> window_manager_;
  std::unique_ptr<ChildProcess> compositor_;
  std::unique_ptr<ScopedEnv> env_;
  // Kept open while the server lives, so that no later client gets the
  // probe's window id (see windows_are_managed).
  _XDisplay* probe_display_ = nullptr;
};

}  // namespace vk::test
