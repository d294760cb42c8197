// A native window beside the main one with a Dear ImGui context of its own.
// It shares the main context's font atlas, style and renderer, takes its
// input through a window bridge of its own and is drawn and presented inside
// the main window's frame, on the UI thread.
#pragma once

#include <SDL_events.h>
#include <SDL_video.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "utils/error.h"
#include "window_bridge/bridge.h"
#include "window_bridge/gl_surface.h"
#include "window_bridge/viewport.h"

struct ImGuiContext;

namespace vk::ui {

// How the window should stand; sizes and positions in points.
struct NativeUiWindowSpec {
  std::string title;
  bridge::Vec2 inner_size{260, 160};
  // Where the window goes; a change moves it, none leaves it where it is.
  std::optional<bridge::Vec2> position;
  bool transparent = false;  // see-through where a compositing manager runs
  bool visible = false;
  bool always_on_top = false;
  bool decorations = true;
  bool taskbar = true;
  bool resizable = false;

  bool operator==(const NativeUiWindowSpec&) const = default;
};

class NativeUiWindow {
 public:
  // main: the main window's ImGui context, whose GL context is current.
  static Result<std::unique_ptr<NativeUiWindow>> create(const NativeUiWindowSpec& spec, ImGuiContext* main);
  ~NativeUiWindow();
  NativeUiWindow(const NativeUiWindow&) = delete;
  NativeUiWindow& operator=(const NativeUiWindow&) = delete;

  uint32_t window_id() const { return window_id_; }
  SDL_Window* sdl_window() const { return window_; }
  bridge::WindowBridge& bridge() { return *bridge_; }
  ImGuiContext* context() const { return ctx_; }
  // The surface blends with what lies behind the window.
  bool see_through() const { return surface_->has_alpha(); }

  // One SDL event of this window; true when a frame is due.
  bool handle_event(const SDL_Event& event);

  // Brings the window in line with the spec: only what changed since the
  // last spec is applied, so the user's own moves stand.
  void apply(const NativeUiWindowSpec& spec);
  // Unmaps the window; the next spec that asks for it shows it again.
  void hide();

  // Where a press starts moving the window (window-local points); none:
  // nowhere. The window system then moves it with the pointer until the
  // button is released.
  void set_drag_area(std::optional<bridge::Rect> area) { drag_area_ = area; }

  // One frame while the window is shown: `body` draws in this window's
  // context, then the frame is presented on a clear of `clear` (RGBA, 0-1,
  // straight alpha). A hidden window runs no frame.
  void run_frame(const std::function<void()>& body, std::array<float, 4> clear);

 private:
  NativeUiWindow() = default;

  SDL_Window* window_ = nullptr;
  uint32_t window_id_ = 0;
  ImGuiContext* main_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  std::unique_ptr<bridge::GlSurface> surface_;
  std::unique_ptr<bridge::WindowBridge> bridge_;
  NativeUiWindowSpec applied_;
  std::optional<bridge::Rect> drag_area_;
};

}  // namespace vk::ui
