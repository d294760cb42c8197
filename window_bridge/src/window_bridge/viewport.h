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

enum class Theme { light, dark };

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
  std::optional<bool> active;  // takes the focus when shown
  std::optional<bool> visible;
  std::optional<bool> drag_and_drop;
  std::optional<bool> taskbar;
  std::optional<bool> close_button;
  std::optional<bool> minimize_button;
  std::optional<bool> maximize_button;
  std::optional<bool> mouse_passthrough;
  std::optional<WindowLevel> window_level;
};

// Title used when a description names none.
inline constexpr const char* kDefaultWindowTitle = "Vostel Kova window";

enum class ResizeDirection { north, south, east, west, north_east, south_east, north_west, south_west };
enum class ImePurpose { normal, password, terminal };
enum class UserAttention { critical, informational, reset };
enum class CursorGrab { none, confined, locked };

namespace cmd {
struct Close {};
struct CancelClose {};
struct Title {
  std::string text;
};
struct Transparent {
  bool on;
};
struct Visible {
  bool on;
};
struct StartDrag {};
struct OuterPosition {
  Vec2 pos;
};
struct InnerSize {
  Vec2 size;
};
struct MinInnerSize {
  Vec2 size;
};
struct MaxInnerSize {
  Vec2 size;
};
struct ResizeIncrements {
  std::optional<Vec2> size;
};
struct BeginResize {
  ResizeDirection direction;
};
struct Resizable {
  bool on;
};
struct EnableButtons {
  bool close;
  bool minimize;
  bool maximize;
};
struct Minimized {
  bool on;
};
struct Maximized {
  bool on;
};
struct Fullscreen {
  bool on;
};
struct SetMonitor {
  uint32_t index;
};
struct Decorations {
  bool on;
};
struct SetWindowLevel {
  WindowLevel level;
};
struct Icon {
  std::shared_ptr<const IconData> icon;  // null removes the icon
};
struct ImeRect {
  Rect rect;
};
struct ImeAllowed {
  bool on;
};
struct SetImePurpose {
  ImePurpose purpose;
};
struct Focus {};
struct RequestUserAttention {
  UserAttention kind;
};
struct SetTheme {
  std::optional<Theme> theme;  // none: the desktop's own
};
struct ContentProtected {
  bool on;
};
struct CursorPosition {
  Vec2 pos;
};
struct SetCursorGrab {
  CursorGrab grab;
};
struct CursorVisible {
  bool on;
};
struct MousePassthrough {
  bool on;
};
struct Screenshot {
  uint64_t user_data;
};
struct RequestCut {};
struct RequestCopy {};
struct RequestPaste {};
}  // namespace cmd

// What the UI may ask of its window after a frame.
using ViewportCommand =
    std::variant<cmd::Close, cmd::CancelClose, cmd::Title, cmd::Transparent, cmd::Visible, cmd::StartDrag,
                 cmd::OuterPosition, cmd::InnerSize, cmd::MinInnerSize, cmd::MaxInnerSize, cmd::ResizeIncrements,
                 cmd::BeginResize, cmd::Resizable, cmd::EnableButtons, cmd::Minimized, cmd::Maximized,
                 cmd::Fullscreen, cmd::SetMonitor, cmd::Decorations, cmd::SetWindowLevel, cmd::Icon, cmd::ImeRect,
                 cmd::ImeAllowed, cmd::SetImePurpose, cmd::Focus, cmd::RequestUserAttention, cmd::SetTheme,
                 cmd::ContentProtected, cmd::CursorPosition, cmd::SetCursorGrab, cmd::CursorVisible,
                 cmd::MousePassthrough, cmd::Screenshot, cmd::RequestCut, cmd::RequestCopy, cmd::RequestPaste>;

// The command as warnings and traces name it, such as "CursorGrab(Locked)".
std::string debug_form(const ViewportCommand& command);

// What a command asks the window's owner to do once the frame's commands have run.
namespace action {
struct Screenshot {
  uint64_t user_data;
};
struct Cut {};
struct Copy {};
struct Paste {};
}  // namespace action
using RequestedAction = std::variant<action::Screenshot, action::Cut, action::Copy, action::Paste>;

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

// Resize increments in pixels for a size in points: rounded to the nearest
// whole pixel, clamped to 0 ... 4294967295.
std::pair<uint32_t, uint32_t> resize_increments_in_pixels(Vec2 points, float pixels_per_point);

// Runs one command on the window. Commands that the owner carries out after
// the frame (screenshot, cut, copy, paste) are appended to `actions`.
void run_viewport_command(SDL_Window* window, const ViewportCommand& command, ViewportInfo& info,
                          std::vector<RequestedAction>& actions, float zoom = 1.0f);

void refresh_viewport_info(ViewportInfo& info, SDL_Window* window, float zoom = 1.0f);

}  // namespace vk::bridge
