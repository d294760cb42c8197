// Native windows for the UI: a viewport description becomes an SDL window,
// viewport commands change it, and the viewport information tells the UI
// how the window really stands. Sizes and positions are in points.
#pragma once

#include <SDL_video.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vk/platform/desktop_windows.h"

namespace vk::bridge {

struct Vec2 {
  float x = 0;
  float y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Rect {
  Vec2 min;
  Vec2 max;
  bool operator==(const Rect&) const = default;
};

// RGBA8 pixels, row-major.
struct IconData {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

enum class WindowLevel { normal, always_on_bottom, always_on_top };

// What the program asks of a new window; unset fields take the defaults.
struct ViewportDescription {
  std::optional<std::string> title;
  std::optional<uint32_t> monitor;  // borderless fullscreen on that monitor
  std::shared_ptr<const IconData> icon;
  std::optional<Vec2> position;
  std::optional<Vec2> inner_size;
  std::optional<Vec2> min_inner_size;
  std::optional<Vec2> max_inner_size;
  std::optional<bool> fullscreen;
  std::optional<bool> maximized;
  std::optional<bool> resizable;
  std::optional<bool> transparent;  // the main window: see-through (the shell picks its visual)
  std::optional<bool> decorations;
  std::optional<bool> visible;
  std::optional<bool> taskbar;
  std::optional<bool> mouse_passthrough;
  std::optional<WindowLevel> window_level;
};

// Title used when a description names none.
inline constexpr const char* kDefaultWindowTitle = "Vostel Kova window";

namespace cmd {
struct Close {};
struct Title {
  std::string text;
};
struct Visible {
  bool on;
};
struct Minimized {
  bool on;
};
struct MousePassthrough {
  bool on;
};
struct Focus {};
struct StartDrag {};
}  // namespace cmd

// The commands this program sends to its windows.
using ViewportCommand =
    std::variant<cmd::Close, cmd::Title, cmd::Visible, cmd::Minimized, cmd::MousePassthrough, cmd::Focus, cmd::StartDrag>;

// How the window stands, refreshed before each frame.
struct ViewportInfo {
  int close_requests = 0;  // close commands and the window manager's close button
  std::optional<std::string> title;
  std::optional<float> native_pixels_per_point;
  std::optional<Vec2> monitor_size;
  std::optional<Rect> inner_rect;
  std::optional<Rect> outer_rect;
  std::optional<bool> minimized;
  std::optional<bool> maximized;
  std::optional<bool> fullscreen;
  std::optional<bool> focused;
};

// The window as the window system knows it; none for a window that is not an
// X11 window.
std::optional<platform::NativeWindow> native_window_of(SDL_Window* window);

// Pixels per point of a window: the zoom factor times the window's scale
// (drawable pixels per window unit).
float window_scale(SDL_Window* window);

// The SDL window for the description, created with extra SDL flags (the
// renderer's, such as SDL_WINDOW_OPENGL). Fails with SDL's error text.
std::expected<SDL_Window*, std::string> create_native_window(const ViewportDescription& description,
                                                             uint32_t extra_flags, float zoom = 1.0f);

// An icon surface for the data; null (with a warning) when the data is not
// width x height RGBA pixels, and null without a word for empty data.
struct SurfaceFree {
  void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;
SurfacePtr window_icon_from(const IconData* icon);

void run_viewport_command(SDL_Window* window, const ViewportCommand& command, ViewportInfo& info, float zoom = 1.0f);

void refresh_viewport_info(ViewportInfo& info, SDL_Window* window, float zoom = 1.0f);

}  // namespace vk::bridge
