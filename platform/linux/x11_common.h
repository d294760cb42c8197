// Xlib helpers shared by the X11 sides of the platform layer. Their calls
// run under an XErrorTrap (vk/platform/x_error_trap.h), implemented here.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vk/platform/x_error_trap.h"

namespace vk::platform::x11 {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The text Xlib gives for an error code, such as "BadWindow (invalid Window parameter)".
std::string error_text(Display* d, int code);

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
// (focus may rest on a child window). `before_read`, when given, sees each
// window of the walk before its property is read.
std::optional<std::int64_t> window_process(Display* d, Window w,
                                           const std::function<void(Window)>& before_read = {});

}  // namespace vk::platform::x11
