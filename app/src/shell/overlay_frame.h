// The overlay frame step: once a frame, decides whether anything shows over
// the game window and, while the game runs and has the focus (or this
// program does, when the setting allows it), shows the plugins' pages in the
// page window (its host made when the first page needs it), runs each
// drawing plugin's on_overlay in the configured overlay order and presents
// the draw commands over the game's window, unless the frame equals the last
// one presented. UI thread only.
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
#include "webview/webview_host.h"

namespace vk::shell {

// What the step asks of the desktop; the defaults ask the window system.
struct OverlayDesktop {
  std::function<bool()> game_focused;
  std::function<bool()> this_program_focused;
  std::function<std::optional<overlay::ScreenRect>()> game_window_rect;
  std::function<std::chrono::steady_clock::time_point()> now;
  // The page window needs a compositing manager.
  std::function<bool()> compositing_manager_running;
  // Starts the page host.
  std::function<std::unique_ptr<webview::WebViewHost>()> open_webview;
};
// The page host is started with the program's data folder and waker.
OverlayDesktop desktop_of_this_session(std::filesystem::path data_dir = {},
                                       std::shared_ptr<events::Waker> waker = nullptr);

struct OverlayFrame {
  std::unique_ptr<overlay::NativeOverlay> native;  // made at start-up
  OverlayDesktop desktop = desktop_of_this_session();
  // The game window's rectangle as last read, and when; forgotten whenever
  // the overlay hides, so the next shown frame reads it at once.
  std::optional<overlay::ScreenRect> game_rect;
  std::optional<std::chrono::steady_clock::time_point> game_rect_read_at;
  // Made on the first frame with a plugin page, kept for the run.
  std::unique_ptr<webview::WebViewHost> webview_host;
  // The page window could not be had: no compositing manager.
  bool page_window_absent = false;
  // One of the two "overlays are off" lines was pushed in this run.
  bool overlay_notice_shown = false;
};

// Hides the overlay and forgets the game window's rectangle.
void hide_overlay(OverlayFrame& frame);

// The step; console lines ("[Core] Overlay error in '<slug>': <error>", the
// page host's failure, the overlays-off notices) go to push_line.
void overlay_frame_step(OverlayFrame& frame, plugins::PluginManager& plugins, const config::Config& config,
                        bool rl_running, const std::function<void(std::string)>& push_line);

}  // namespace vk::shell
