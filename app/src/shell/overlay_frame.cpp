#include "shell/overlay_frame.h"

#include <fmt/format.h>

#include <algorithm>

#include "game/game_window.h"
#include "overlay/draw_list.h"
#include "plugins/dispatch.h"
#include "plugins/overlay_order.h"

namespace vk::shell {

namespace {

// The game window's rectangle is asked for at most this often.
constexpr auto kRectInterval = std::chrono::milliseconds(250);

}  // namespace

OverlayDesktop desktop_of_this_session() {
  return OverlayDesktop{
      [] { return game_window::rocket_league_is_focused(); },
      [] { return game_window::this_process_is_focused(); },
      [] { return game_window::rocket_league_window_rect(); },
      [] { return std::chrono::steady_clock::now(); },
  };
}

void hide_overlay(OverlayFrame& frame) {
  if (frame.native) overlay::hide_overlay_frame(*frame.native);
  frame.game_rect.reset();
}

void overlay_frame_step(OverlayFrame& frame, plugins::PluginManager& plugins, const config::Config& config,
                        bool rl_running, const std::function<void(std::string)>& push_line) {
  if (!frame.native) return;
  overlay::NativeOverlay& native = *frame.native;
  // Hidden for want of the game or its focus: the stored rectangle goes too.
  auto hide_and_forget = [&] {
    overlay::hide_overlay_frame(native);
    frame.game_rect.reset();
  };
  if (!rl_running) return hide_and_forget();
  bool focused = frame.desktop.game_focused() ||
                 (config.settings.allow_draw_on_vostel_focus && frame.desktop.this_program_focused());
  if (!focused) return hide_and_forget();

  // A forgotten rectangle stays absent until the next read is due.
  auto now = frame.desktop.now();
  if (!frame.game_rect_read_at || now - *frame.game_rect_read_at > kRectInterval) {
    frame.game_rect_read_at = now;
    frame.game_rect = frame.desktop.game_window_rect();
    if (frame.game_rect &&
        (frame.game_rect->right <= frame.game_rect->left || frame.game_rect->bottom <= frame.game_rect->top)) {
      frame.game_rect.reset();
    }
  }
  if (!frame.game_rect) return overlay::hide_overlay_frame(native);
  const overlay::ScreenRect rect = *frame.game_rect;
  const float width = static_cast<float>(std::max(rect.right - rect.left, 1));
  const float height = static_cast<float>(std::max(rect.bottom - rect.top, 1));

  std::vector<std::string> drawing = plugins::overlay_stack(plugins, config.overlay_order).drawing;
  if (drawing.empty()) return overlay::hide_overlay_frame(native);

  // Commands a plugin pushed before its error stay; the others still draw.
  std::vector<std::string> errors;
  overlay::overlay_draw_list_start();
  for (const auto& slug : drawing) {
    auto error = plugins::call_on_overlay_draw(plugins, slug, width, height);
    if (plugins::report_callback_error(plugins, slug, "on_overlay", error)) {
      errors.push_back(fmt::format("[Core] Overlay error in '{}': {}", slug, *error));
    }
  }
  overlay::present_overlay_frame(native, rect, overlay::overlay_draw_list_take());
  for (auto& line : errors) push_line(std::move(line));
}

}  // namespace vk::shell
