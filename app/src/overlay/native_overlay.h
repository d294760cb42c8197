// The native overlay: a click-through window laid over the game window that
// shows the frame's draw commands painted by the executor. The window is the
// platform's overlay window (vk/platform/overlay_window.h), of two kinds:
// - composited: per-pixel transparency, used when a compositing manager runs
//   (it owns _NET_WM_CM_S<screen>), painted in the smooth mode;
// - shaped (the fallback): a window cut to the pixels that are not black,
//   made by its first present, painted in the colour-key mode.
// The composited back end takes its shaped form while no compositing manager
// runs (its clear parts would cover the game in black) and comes back when
// one does. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "overlay/draw_command.h"
#include "overlay/draw_list.h"
#include "utils/error.h"

namespace vk::overlay {

class NativeOverlay {
 public:
  virtual ~NativeOverlay() = default;

  // Lays the window over the rectangle, paints the commands in order and
  // shows the window. all_ready is ANDed with each command's result, and
  // cleared when the present itself fails (a lost window, a failed image
  // put or resize, a rectangle it cannot paint), so the frame is not
  // remembered as painted.
  virtual void present(const ScreenRect& rect, const std::vector<OverlayDrawCommand>& commands, bool& all_ready) = 0;
  virtual void hide() = 0;
  // The window is shown. Also lifts it back above a window that was raised
  // over it since, so an unchanged frame stays on top without repainting.
  virtual bool is_visible() = 0;
};

// The composited back end, or an error saying why there is none (no X
// display, no compositing manager, no 32-bit visual, a failed window).
// It follows the compositing manager from then on.
Result<std::unique_ptr<NativeOverlay>> create_composited_overlay();

// Only the shaped fallback; its window is made by the first present (and
// tried again by the next one when that fails).
std::unique_ptr<NativeOverlay> create_shaped_overlay();

// The composited back end when it can be made, else the shaped fallback
// that takes the composited form when a compositing manager starts; logs
// which one.
std::unique_ptr<NativeOverlay> create_native_overlay();

// One frame's present through the frame cache: skipped when the commands and
// the rectangle equal the last complete present and the window is shown;
// otherwise presented, and remembered only when every command was painted.
// An empty list hides the overlay and forgets the cache. True when it presented.
bool present_overlay_frame(NativeOverlay& overlay, const ScreenRect& rect, std::vector<OverlayDrawCommand> commands);

// Hides the overlay and forgets the cache, so the next shown frame paints.
void hide_overlay_frame(NativeOverlay& overlay);

}  // namespace vk::overlay
