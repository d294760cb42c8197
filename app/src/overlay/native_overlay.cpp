#include "overlay/native_overlay.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace vk::overlay {

std::unique_ptr<NativeOverlay> create_native_overlay() {
  auto composited = create_composited_overlay();
  if (composited) {
    spdlog::info("game overlay: DirectComposition backend");
    return std::move(*composited);
  }
  spdlog::warn("DirectComposition overlay unavailable ({}); using GDI fallback", composited.error().message);
  return create_shaped_overlay();
}

bool present_overlay_frame(NativeOverlay& overlay, const ScreenRect& rect, std::vector<OverlayDrawCommand> commands) {
  if (commands.empty()) {
    hide_overlay_frame(overlay);
    return false;
  }
  if (overlay_frame_cache_matches(rect, commands) && overlay.is_visible()) return false;
  bool all_ready = true;
  overlay.present(rect, commands, all_ready);
  if (all_ready) {
    overlay_frame_cache_store(std::move(commands), true, rect);
  } else {
    overlay_frame_cache_store({}, false, rect);
  }
  return true;
}

void hide_overlay_frame(NativeOverlay& overlay) {
  overlay.hide();
  overlay_frame_cache_clear();
}

}  // namespace vk::overlay
