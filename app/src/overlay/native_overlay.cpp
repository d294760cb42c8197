#include "overlay/native_overlay.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "overlay/changed_areas.h"
#include "overlay/painter.h"
#include "vk/platform/compositor_watch.h"
#include "vk/platform/overlay_window.h"

namespace vk::overlay {
namespace {

// Paints the frame with the executor and hands the image to the platform's
// overlay window. With a compositor watch it has two forms and follows the
// watch: the composited window while a compositing manager runs, the shaped
// one while none does, as the composited window's clear parts would then
// cover the game in black. Without a watch it keeps the form it was given.
class PlatformOverlay final : public NativeOverlay {
 public:
  PlatformOverlay(std::unique_ptr<platform::CompositorWatch> watch,
                  std::unique_ptr<platform::OverlayWindow> composited)
      : watch_(std::move(watch)), compositor_seen_(composited != nullptr) {
    composited_.window = std::move(composited);
  }

  void present(const ScreenRect& rect, const std::vector<OverlayDrawCommand>& commands, bool& all_ready) override {
    Form& form = form_for_now();
    if (shown_ && shown_ != &form) {
      shown_->window->hide();
      shown_->last_complete = false;
    }
    shown_ = &form;
    if (!form.window) form.window = platform::OverlayWindow::open_shaped();
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (form.mode == PaintMode::smooth) {
      width = std::max(width, 1);
      height = std::max(height, 1);
    }
    const bool was_complete = std::exchange(form.last_complete, false);
    if (!form.window->make_window()) {
      all_ready = false;  // no window: retried by the next present
      return;
    }
    if (width <= 0 || height <= 0) {
      all_ready = false;  // nothing can be painted over a degenerate rectangle
      return;
    }
    if (!form.painter) form.painter = std::make_unique<OverlayPainter>(form.mode);
    OverlayPainter& painter = *form.painter;
    painter.begin_frame(width, height);
    for (const auto& command : commands) all_ready = painter.paint(command) && all_ready;
    const platform::OverlayImage image{painter.pixels(), width, height, painter.stride()};
    // The window shows the frame cache's commands when this form's last
    // frame was them, painted completely over the same rectangle: then only
    // what changed since goes out.
    const auto* shown = overlay_frame_cache_shown(rect);
    bool sent;
    if (shown && was_complete && form.last_rect == rect) {
      std::vector<platform::OverlayArea> areas;
      for (const PixelBox& b : overlay_changed_areas(*shown, painter.previous_command_boxes(), commands,
                                                     painter.command_boxes(), width, height)) {
        areas.push_back({b.left, b.top, b.right - b.left, b.bottom - b.top});
      }
      sent = form.window->present(rect, image, areas);
    } else {
      sent = form.window->present(rect, image);
    }
    if (!sent) all_ready = false;
    form.last_complete = all_ready;
    form.last_rect = rect;
  }

  void hide() override {
    for (Form* form : {&composited_, &shaped_}) {
      if (form->window) form->window->hide();
      form->last_complete = false;
    }
    shown_ = nullptr;
  }

  // Not visible when the form has to change: the caller's next present then
  // paints the other one.
  bool is_visible() override {
    if (!shown_) return false;
    if (shown_ != &form_for_now()) {
      shown_->window->hide();
      shown_->last_complete = false;
      shown_ = nullptr;
      return false;
    }
    return shown_->window->is_visible();
  }

 private:
  struct Form {
    PaintMode mode;
    std::unique_ptr<platform::OverlayWindow> window;
    std::unique_ptr<OverlayPainter> painter;  // made by the form's first frame
    bool last_complete = false;  // its painter's last frame was presented with every command
    ScreenRect last_rect{};
  };

  Form& form_for_now() {
    if (!watch_) return composited_.window ? composited_ : shaped_;
    const bool running = watch_->running();
    // A compositing manager that starts later brings the composited window
    // with it; one try each time one appears.
    if (running && !compositor_seen_ && !composited_.window) {
      if (auto window = platform::OverlayWindow::open_composited()) {
        composited_.window = std::move(*window);
      } else {
        spdlog::warn("DirectComposition overlay unavailable ({}); using GDI fallback", window.error());
      }
    }
    compositor_seen_ = running;
    return running && composited_.window ? composited_ : shaped_;
  }

  std::unique_ptr<platform::CompositorWatch> watch_;
  bool compositor_seen_;
  Form composited_{PaintMode::smooth, nullptr, nullptr};
  Form shaped_{PaintMode::color_key, nullptr, nullptr};  // its window made by its first present
  Form* shown_ = nullptr;                                // the form presented last, until hidden
};

}  // namespace

Result<std::unique_ptr<NativeOverlay>> create_composited_overlay() {
  auto window = platform::OverlayWindow::open_composited();
  if (!window) return fail(window.error());
  return std::make_unique<PlatformOverlay>(platform::CompositorWatch::open(), std::move(*window));
}

std::unique_ptr<NativeOverlay> create_shaped_overlay() { return std::make_unique<PlatformOverlay>(nullptr, nullptr); }

std::unique_ptr<NativeOverlay> create_native_overlay() {
  auto composited = create_composited_overlay();
  if (composited) {
    spdlog::info("game overlay: DirectComposition backend");
    return std::move(*composited);
  }
  spdlog::warn("DirectComposition overlay unavailable ({}); using GDI fallback", composited.error().message);
  return std::make_unique<PlatformOverlay>(platform::CompositorWatch::open(), nullptr);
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
