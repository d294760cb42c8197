/*
 * Decides once a frame which of two overlay windows, the page window and the native one, shows
 * over the game and at what place and size. A frame passes a row of tests: the game runs, a window
 * that counts has the focus, something is ready to show, the game's rectangle is known. The first
 * test that fails hides both windows and ends the step. The OverlayFrame carries the page host,
 * the last rectangle and the notice flags from one frame to the next.
 */
#include "shell/overlay_frame.h"

#include <fmt/format.h>

#include <algorithm>

#include "events/process_values.h"
#include "game/game_window.h"
#include "overlay/draw_list.h"
#include "plugins/dispatch.h"
#include "plugins/overlay_order.h"
#include "utils/service_settings.h"
#include "vk/platform/overlay_window.h"
#include "webview/media_filter.h"
#include "webview/runtime.h"

namespace vk::shell {

namespace {

// The game window's rectangle is asked for at most this often.
constexpr auto kRectInterval = std::chrono::milliseconds(250);

}  // namespace

// Nothing is asked of the desktop here; each question runs when the step calls it. The data folder
// and the waker move into the last function, which keeps them for as long as the OverlayDesktop
// lives.
OverlayDesktop desktop_of_this_session(std::filesystem::path data_dir, std::shared_ptr<events::Waker> waker) {
  return OverlayDesktop{
      [] { return game_window::rocket_league_is_focused(); },
      [] { return game_window::this_process_is_focused(); },
      [] { return game_window::rocket_league_window_rect(); },
      [] { return std::chrono::steady_clock::now(); },
      [] { return platform::compositing_manager_running(); },
      [data_dir = std::move(data_dir), waker = std::move(waker)] {
        return webview::WebViewHost::open_webview_environment(webview::HostSetup{
            webview::host_program_path(), data_dir, webview::url_host(service_settings::site_base()), waker, {}});
      },
  };
}

void hide_overlay(OverlayFrame& frame) {
  events::overlays_shown().store(false);
  if (frame.native) overlay::hide_overlay_frame(*frame.native);
  if (frame.webview_host) frame.webview_host->hide_webview_overlay();
  frame.game_rect.reset();
}

namespace {

// Makes the page host on the first frame with a page, or says once why not.
void open_page_host(OverlayFrame& frame, const std::function<void(std::string)>& push_line) {
  auto notice = [&](std::string line) {
    if (frame.overlay_notice_shown) return;
    frame.overlay_notice_shown = true;
    push_line(std::move(line));
  };
  // This answer is not remembered in the frame, so once the flag turns true a later frame with a
  // page goes on to make the host.
  if (!events::webview_runtime_found().load()) {
    return notice("[Core] Overlays need the WebView2 runtime, which is missing. Restart Vostel to install it.");
  }
  // Set for the rest of the run, so the compositing manager is not asked again on every frame with
  // a page.
  if (frame.page_window_absent) return;
  if (!frame.desktop.compositing_manager_running || !frame.desktop.compositing_manager_running()) {
    // Without a compositing manager the page window's clear parts would cover the game.
    frame.page_window_absent = true;
    return notice("[Core] No overlay window on this machine, plugin overlays are off.");
  }
  if (frame.desktop.open_webview) frame.webview_host = frame.desktop.open_webview();
}

void report_overlay_webview_failure(OverlayFrame& frame, const std::function<void(std::string)>& push_line) {
  if (!frame.webview_host) return;
  if (auto message = frame.webview_host->take_webview_console_message()) {
    push_line(fmt::format("[Core] Overlay webview failed: {}", *message));
  }
}

// Both windows hidden, the page host told its view is hidden.
void hide_all(OverlayFrame& frame, const std::function<void(std::string)>& push_line) {
  hide_overlay(frame);
  if (frame.webview_host) {
    frame.webview_host->set_overlay_mouse_hook(false);
    frame.webview_host->show_overlay_webview(1, 1, false);
    report_overlay_webview_failure(frame, push_line);
  }
}

}  // namespace

void overlay_frame_step(OverlayFrame& frame, plugins::PluginManager& plugins, const config::Config& config,
                        bool rl_running, const std::function<void(std::string)>& push_line) {
  // Returns before open_page_host can be reached, so no page host is started until the game runs.
  if (!rl_running) return hide_all(frame, push_line);

  plugins::OverlayStack stack = plugins::overlay_stack(plugins, config.overlay_order);
  bool any_page = std::any_of(stack.layers.begin(), stack.layers.end(),
                              [](const plugins::OverlayLayer& layer) { return layer.overlay_page.has_value(); });
  if (!frame.webview_host && any_page) open_page_host(frame, push_line);
  webview::WebViewHost* host = frame.webview_host.get();
  // Sent before the focus test, so the host knows the current layers even on frames that stay
  // hidden. A host made earlier also gets the list when no layer has a page any more.
  if (host) host->push_overlay_layers(stack.layers);
  const bool pages_ready = host && host->pages_ready();

  events::overlay_draw_on_own_focus().store(config.settings.allow_draw_on_vostel_focus);
  bool focused = frame.desktop.game_focused() ||
                 (config.settings.allow_draw_on_vostel_focus && frame.desktop.this_program_focused());
  if (host) host->set_overlay_mouse_hook(focused && host->clickable_ready());
  // Either kind of content is enough: drawing plugins alone or ready pages alone. With neither,
  // hide_all still calls show_overlay_webview with false, the call from which the host asks for
  // its page window.
  if (!focused || (stack.drawing.empty() && !pages_ready)) return hide_all(frame, push_line);

  // A forgotten rectangle stays absent until the next read is due.
  auto now = frame.desktop.now();
  // The time is stored even when the read finds no window, so a missing window is not searched for
  // every frame. A rectangle read at 1000 ms serves up to 1250 ms; the first frame after that
  // reads again.
  if (!frame.game_rect_read_at || now - *frame.game_rect_read_at > kRectInterval) {
    frame.game_rect_read_at = now;
    frame.game_rect = frame.desktop.game_window_rect();
    // A rectangle without area counts as no window: left 100 and right 100 would give width 0.
    if (frame.game_rect &&
        (frame.game_rect->right <= frame.game_rect->left || frame.game_rect->bottom <= frame.game_rect->top)) {
      frame.game_rect.reset();
    }
  }
  if (!frame.game_rect) {
    if (frame.native) overlay::hide_overlay_frame(*frame.native);
    if (host) host->hide_webview_overlay();
    return;
  }
  const overlay::ScreenRect rect = *frame.game_rect;
  // Pages and on_overlay get a size, not a position: a rectangle from (100, 50) to (1380, 770)
  // gives 1280 by 720. The position reaches the windows through rect.
  const int w = std::max(rect.right - rect.left, 1);
  const int h = std::max(rect.bottom - rect.top, 1);

  if (host && pages_ready) {
    host->show_overlay_webview(w, h, true);
    report_overlay_webview_failure(frame, push_line);
    if (host->set_webview_overlay_bounds(rect)) {
      events::overlays_shown().store(true);
    } else {
      host->hide_webview_overlay();
    }
  } else if (host) {
    // The host asks for its page window only from this call: without it a
    // frame that draws would keep the pages from ever getting ready.
    host->show_overlay_webview(w, h, false);
    report_overlay_webview_failure(frame, push_line);
    host->hide_webview_overlay();
  }

  // Without a native window the pages can still show, but no on_overlay is called.
  if (!frame.native) return;
  overlay::NativeOverlay& native = *frame.native;
  if (stack.drawing.empty()) return overlay::hide_overlay_frame(native);

  // Commands a plugin pushed before its error stay; the others still draw.
  std::vector<std::string> errors;
  // Started before the first plugin and taken after the last, so the commands of all drawing
  // plugins gather in one list in stack order.
  overlay::overlay_draw_list_start();
  for (const auto& slug : stack.drawing) {
    auto error = plugins::call_on_overlay_draw(plugins, slug, static_cast<float>(w), static_cast<float>(h));
    if (plugins::report_callback_error(plugins, slug, "on_overlay", error)) {
      errors.push_back(fmt::format("[Core] Overlay error in '{}': {}", slug, *error));
    }
  }
  overlay::present_overlay_frame(native, rect, overlay::overlay_draw_list_take());
  events::overlays_shown().store(true);
  for (auto& line : errors) push_line(std::move(line));
}

}  // namespace vk::shell
