#include "overlay/native_overlay.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "overlay/painter.h"
#include "vk/platform/overlay_window.h"

namespace vk::overlay {
namespace {

// Paints the frame with the executor and hands the image to the platform's
// overlay window.
class PlatformOverlay final : public NativeOverlay {
 public:
  explicit PlatformOverlay(std::unique_ptr<platform::OverlayWindow> window)
      : window_(std::move(window)),
        painter_(window_->kind() == platform::OverlayWindowKind::composited ? PaintMode::smooth
                                                                            : PaintMode::color_key) {}

  void present(const ScreenRect& rect, const std::vector<OverlayDrawCommand>& commands, bool& all_ready) override {
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (window_->kind() == platform::OverlayWindowKind::composited) {
      width = std::max(width, 1);
      height = std::max(height, 1);
    }
    if (!window_->make_window()) {
      all_ready = false;  // no window: retried by the next present
      return;
    }
    if (width <= 0 || height <= 0) {
      all_ready = false;  // nothing can be painted over a degenerate rectangle
      return;
    }
    painter_.begin_frame(width, height);
    for (const auto& command : commands) all_ready = painter_.paint(command) && all_ready;
    if (!window_->present(rect, {painter_.pixels(), width, height, painter_.stride()})) all_ready = false;
  }

  void hide() override { window_->hide(); }

  bool is_visible() override { return window_->is_visible(); }

 private:
  std::unique_ptr<platform::OverlayWindow> window_;
  OverlayPainter painter_;
};

}  // namespace

Result<std::unique_ptr<NativeOverlay>> create_composited_overlay() {
  auto window = platform::OverlayWindow::open_composited();
  if (!window) return fail(window.error());
  return std::make_unique<PlatformOverlay>(std::move(*window));
}

std::unique_ptr<NativeOverlay> create_shaped_overlay() {
  return std::make_unique<PlatformOverlay>(platform::OverlayWindow::open_shaped());
}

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
