// Other programs' windows on the desktop: the top-level window of a process,
// the process of the active window, where a window stands and the size of the
// monitor it is on. The Linux side asks the X server (EWMH hints); tests
// without a display put a fake in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace vk::platform {

using WindowId = std::uint64_t;

// Screen pixels; right and bottom are one past the last pixel.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ScreenSize&) const = default;
};

class WindowQueries {
 public:
  virtual ~WindowQueries() = default;
  // The first shown top-level window with a non-empty title that the process
  // owns, in the window manager's order; none when there is none.
  virtual std::optional<WindowId> find_process_window(std::uint32_t pid) = 0;
  // The process that owns the active window; none when no window is active
  // or the window names no process.
  virtual std::optional<std::uint32_t> active_window_process() = 0;
  // The window's rectangle on the screen; none when it cannot be asked.
  virtual std::optional<ScreenRect> window_rect(WindowId window) = 0;
  // The monitor that holds most of the window (the nearest one when none
  // does); none when the monitors cannot be asked.
  virtual std::optional<ScreenRect> monitor_rect(WindowId window) = 0;
  // The primary monitor's size; 0 x 0 without a display.
  virtual ScreenSize primary_screen_size() = 0;
};

// The queries of the default display ($DISPLAY). Each call opens its own
// short connection, so a display that goes away never takes the program with
// it and any thread may call.
std::shared_ptr<WindowQueries> desktop_window_queries();

}  // namespace vk::platform
