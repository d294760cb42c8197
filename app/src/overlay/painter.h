// The draw-command executor: paints OverlayDrawCommands into an ARGB image
// with cairo and pango, in one of two modes.
// - smooth: antialiased, fractional coordinates, straight-alpha colours over
//   a transparent image (the composited overlay window shows it as is);
// - color_key: whole pixels, no antialiasing, colours opaque over a black
//   image, where black is the see-through colour (the shaped fallback window
//   shows only the pixels that are not black). Gradients are flat, text is
//   neither bold nor clipped, and images have square corners.
// The painter keeps its decoded images for its whole life.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "overlay/draw_command.h"

namespace vk::overlay {

enum class PaintMode { smooth, color_key };

// Pixels [left, right) x [top, bottom) of a frame.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  bool operator==(const PixelBox&) const = default;
};

class OverlayPainter {
 public:
  explicit OverlayPainter(PaintMode mode);
  ~OverlayPainter();
  OverlayPainter(const OverlayPainter&) = delete;
  OverlayPainter& operator=(const OverlayPainter&) = delete;

  PaintMode mode() const;

  // Starts a frame of width x height pixels (each at least 1): transparent in
  // smooth mode, black in color_key mode. The image is kept while the size stays.
  void begin_frame(int width, int height);

  // Paints one command over what is there. False only for an Image whose
  // file is not loaded (it is tried again next time); the frame is then not
  // complete.
  bool paint(const OverlayDrawCommand& command);

  // The frame: premultiplied ARGB, one native-endian 32-bit word a pixel
  // (0xAARRGGBB), `stride` bytes a row. Valid until the next begin_frame.
  const uint8_t* pixels();
  int width() const;
  int height() const;
  int stride() const;

  // Per command painted since begin_frame, in order: a box within the frame
  // holding every pixel the command may have touched (empty: none).
  const std::vector<PixelBox>& command_boxes() const;
  // The same for the frame before.
  const std::vector<PixelBox>& previous_command_boxes() const;

  // Whether the smooth mode blends texts' glyphs itself. It does once a
  // check has shown its glyphs come out as cairo draws them; else cairo
  // draws every text.
  bool blends_glyphs();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole pixels in the color_key mode: truncation toward zero, saturating at
// the ends of the 32-bit range, NaN as 0.
int32_t overlay_whole_pixels(float v);

}  // namespace vk::overlay
