// A click-through window laid over another program's window (the game's),
// showing an image. Two kinds:
// - composited: per-pixel transparency, for when a compositing manager runs
//   (it owns _NET_WM_CM_S<screen>);
// - shaped: opaque, cut to the image's pixels that are not black (the colour
//   key), for when none runs.
// Both are left alone by the window manager, take no input and never take
// the focus. Each window has a display connection of its own; one thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "vk/platform/window_queries.h"

namespace vk::platform {

enum class OverlayWindowKind { composited, shaped };

// Premultiplied ARGB, one native-endian 32-bit word a pixel (0xAARRGGBB),
// `stride` bytes a row.
struct OverlayImage {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

// Pixels [x, x + width) x [y, y + height) of an image.
struct OverlayArea {
  int x = 0, y = 0, width = 0, height = 0;
};

// A compositing manager owns _NET_WM_CM_S<screen> of the default display.
bool compositing_manager_running();

class OverlayWindow {
 public:
  // The composited kind with its window made, or why there is none (no
  // display, no compositing manager, no XFixes, no 32-bit visual, a refused
  // window).
  static std::expected<std::unique_ptr<OverlayWindow>, std::string> open_composited();
  // The shaped kind, without a window yet (make_window makes it).
  static std::unique_ptr<OverlayWindow> open_shaped();
  ~OverlayWindow();
  OverlayWindow(const OverlayWindow&) = delete;
  OverlayWindow& operator=(const OverlayWindow&) = delete;

  OverlayWindowKind kind() const;

  // Makes the window unless there is one (a lost window is made again).
  std::expected<void, std::string> make_window();

  // Lays the window over the rectangle's top-left corner at the image's
  // size, shows the image in it and raises it. False when that failed (a
  // lost window, which the next make_window makes again, or a refused image).
  bool present(const ScreenRect& rect, const OverlayImage& image);
  // The same, sending only the areas of the image that changed since the
  // last present; the rest of the window keeps what that one showed. The
  // whole image goes out when the window is new, its size changed or the
  // last present failed.
  bool present(const ScreenRect& rect, const OverlayImage& image, std::span<const OverlayArea> changed);

  void hide();

  // The window is shown. Lifts it back above a window that was raised over
  // it since, so an unchanged image stays on top without a present.
  bool is_visible();

 private:
  struct Impl;
  explicit OverlayWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vk::platform
