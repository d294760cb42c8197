// Windows on the user's desktop (X11): finding and activating another
// program's window, click-through input, and handing a window move to the
// window manager.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vk::platform {

// A native window: the display connection and the window id, as the window
// system gives them.
struct NativeWindow {
  void* display = nullptr;
  uint64_t window = 0;
};

// Restores (when minimised) and activates the top-level window titled exactly
// title on the default display. False when there is no display or no such window.
bool focus_window_titled(std::string_view title);

// Clicks pass through the window when on; it takes input again when off.
std::expected<void, std::string> set_input_passthrough(const NativeWindow& window, bool passthrough);

// Asks the window manager to move the window with the pointer, as if the
// title bar were dragged from the given root position with the left button.
std::expected<void, std::string> begin_window_move(const NativeWindow& window, int root_x, int root_y);

}  // namespace vk::platform
