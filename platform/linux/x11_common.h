// Xlib helpers shared by the X11 sides of the platform layer.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vk::platform::x11 {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A window may vanish between listing it and asking about it; such errors
// must not end the program (Xlib's default handler exits). Errors are
// ignored while the trap lives. The handler is process-wide, so traps of
// different threads take turns.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  std::lock_guard<std::mutex> turn_;
  Display* display_;
  XErrorHandler previous_;
};

// A window property's raw items (longs for format 32); none when unset.
std::optional<std::vector<unsigned char>> property(Display* d, Window w, Atom name, Atom type);

// _NET_WM_NAME, else WM_NAME.
std::optional<std::string> window_title(Display* d, Window w);

// The window manager's managed windows in its order (minimised ones
// included); without a manager, the top-level windows and their children (a
// reparenting manager's frames hold the program's window), only the mapped
// ones when viewable_only.
std::vector<Window> top_level_windows(Display* d, Window root, bool viewable_only);

// The window's own _NET_WM_PID, or that of the nearest ancestor stating one
// (focus may rest on a child window).
std::optional<std::int64_t> window_process(Display* d, Window w);

}  // namespace vk::platform::x11
