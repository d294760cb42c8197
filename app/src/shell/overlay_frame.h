// The overlay frame step: once a frame, decides whether anything shows over
// the game window and, while the game runs and has the focus (or this
// program does, when the setting allows it), runs each drawing plugin's
// on_overlay in the configured overlay order and presents the draw commands
// over the game's window, unless the frame equals the last one presented.
// UI thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "overlay/native_overlay.h"
#include "plugins/manager.h"

namespace vk::shell {

// What the step asks of the desktop; the defaults ask the window system.
struct OverlayDesktop {
  std::function<bool()> game_focused;
  std::function<bool()> this_program_focused;
  std::function<std::optional<overlay::ScreenRect>()> game_window_rect;
  std::function<std::chrono::steady_clock::time_point()> now;
};
OverlayDesktop desktop_of_this_session();

struct OverlayFrame {
  std::unique_ptr<overlay::NativeOverlay> native;  // made at start-up
  OverlayDesktop desktop = desktop_of_this_session();
  // The game window's rectangle as last read, and when; forgotten whenever
  // the overlay hides, so the next shown frame reads it at once.
  std::optional<overlay::ScreenRect> game_rect;
  std::optional<std::chrono::steady_clock::time_point> game_rect_read_at;
};

// Hides the overlay and forgets the game window's rectangle.
void hide_overlay(OverlayFrame& frame);

// The step; console lines ("[Core] Overlay error in '<slug>': <error>") go to push_line.
void overlay_frame_step(OverlayFrame& frame, plugins::PluginManager& plugins, const config::Config& config,
                        bool rl_running, const std::function<void(std::string)>& push_line);

}  // namespace vk::shell
