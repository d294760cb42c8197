// Windows on the user's desktop (X11): finding and activating another
// program's window, click-through input, and handing a window move to the
// window manager.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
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

// Activates the top-level window of the default display when it is shown and
// not minimised. False when there is no display or the window is not shown.
bool activate_shown_window(uint64_t window);

// The window is mapped and viewable: shown, and not minimised (a minimised
// window is unmapped by the window manager). False when it cannot be asked.
bool window_is_viewable(const NativeWindow& window);

// The active (focused) window of the default display and the process id it
// states (none when it states none).
struct ActiveWindow {
  uint64_t window = 0;
  std::optional<int64_t> process;
};

// None when there is no display or no window is active.
std::optional<ActiveWindow> active_window();

// Clicks pass through the window when on; it takes input again when off.
std::expected<void, std::string> set_input_passthrough(const NativeWindow& window, bool passthrough);

// Asks the window manager not to give the window the keyboard focus when it
// is shown (the user did nothing with it yet), so showing it never takes the
// focus from the program in front.
std::expected<void, std::string> keep_focus_when_shown(const NativeWindow& window);

// Asks the window manager to move the window with the pointer, as if the
// title bar were dragged from the given root position with the left button.
std::expected<void, std::string> begin_window_move(const NativeWindow& window, int root_x, int root_y);

// The edge or corner a resize starts from.
enum class WindowEdge { top_left, top, top_right, right, bottom_right, bottom, bottom_left, left };

// Asks the window manager to resize the window with the pointer from the
// edge or corner, as if it were dragged from the given root position with
// the left button.
std::expected<void, std::string> begin_window_resize(const NativeWindow& window, int root_x, int root_y,
                                                     WindowEdge edge);

}  // namespace vk::platform
