// What SDL offers no call for on an X11 window: size hints SDL does not
// write, the title-bar buttons, keeping a window below others, removing its
// icon, its theme variant, refusing drops and reading its pixels. Every call
// runs under the program's X error trap; a refused request is an error text.
#pragma once

#include <SDL_video.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "window_bridge/viewport.h"

namespace vk::bridge::x11 {

using Done = std::expected<void, std::string>;

// The name of the display the window is on, as XOpenDisplay takes it.
std::string display_name(SDL_Window* window);

// Clicks pass through the window (on) or reach it (off).
Done set_mouse_passthrough(SDL_Window* window, bool on);

// Drops the minimum or the maximum size from the window's size hints.
enum class SizeLimit { minimum, maximum };
Done remove_size_limit(SDL_Window* window, SizeLimit limit);

// Resizing steps in pixels; none drops them.
Done set_resize_increments(SDL_Window* window, std::optional<std::pair<uint32_t, uint32_t>> steps);

// Which title-bar buttons (and the actions behind them) the window manager offers.
Done set_enabled_buttons(SDL_Window* window, bool close, bool minimize, bool maximize);

// The buttons asked for earlier, kept across a change of decorations (SDL
// rewrites the hint that carries both).
class ButtonsKept {
 public:
  explicit ButtonsKept(SDL_Window* window);
  ~ButtonsKept();
  ButtonsKept(const ButtonsKept&) = delete;
  ButtonsKept& operator=(const ButtonsKept&) = delete;

 private:
  SDL_Window* window_;
  std::optional<long> functions_;
};

// The window stays below normal windows (on) or stops doing so (off).
Done set_keep_below(SDL_Window* window, bool below);

// The window shows the desktop's default icon again.
Done remove_icon(SDL_Window* window);

// The light or dark variant of the desktop theme for the window's frame;
// none leaves it to the desktop.
Done set_theme_variant(SDL_Window* window, std::optional<Theme> theme);

// Files dragged over the window are refused.
Done refuse_drops(SDL_Window* window);

// The window's pixels as it shows them now, RGBA8 row-major.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};
std::expected<Pixels, std::string> window_pixels(SDL_Window* window);

}  // namespace vk::bridge::x11
