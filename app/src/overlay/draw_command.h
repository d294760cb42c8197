// The overlay's drawing vocabulary: one OverlayDrawCommand per primitive a
// plugin drew, in physical pixels relative to the game window's top-left
// corner. The draw functions build them, the frame cache compares them and
// the executor paints them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/colour.h"

namespace vk::overlay {

// Commands carry straight alpha (not premultiplied); a colour left unset is
// opaque white.
using ui::kOpaqueWhite;
using ui::Rgba;

// One picture of a captured window: BGRA bytes with alpha 255, rows top to
// bottom, width * 4 bytes a row. Immutable once published; shared by
// reference between the capture session and the commands that draw it.
struct CaptureFrame {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t seq = 0;
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Floats compare with ==, so a NaN field never equals anything, itself
// included: such a command is painted every frame.
namespace cmd {

struct Line {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Rgba color;
  float width = 1;
  bool operator==(const Line&) const = default;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  Rgba color;  // fill
  Rgba border_color;
  float width = 1;  // border stroke width
  float radius = 0;
  bool filled = false;
  bool operator==(const Rect&) const = default;
};

struct Gradient {
  float x = 0, y = 0, w = 0, h = 0;
  Rgba color;   // at the start
  Rgba color2;  // at the end
  float radius = 0;
  float angle = 135;  // degrees: 0 runs left to right, 90 top to bottom
  bool operator==(const Gradient&) const = default;
};

struct Circle {
  float x = 0, y = 0;  // centre
  float r = 0;
  Rgba color;
  float width = 1;  // outline width
  bool filled = false;
  bool operator==(const Circle&) const = default;
};

struct TextClip {
  float clip_x = 0, clip_w = 0;
  bool operator==(const TextClip&) const = default;
};

struct Text {
  std::string text;
  std::string halign;  // "right" or "center"; anything else is left
  std::string font;    // kept and compared; every text is painted in the overlay's own face
  std::optional<TextClip> clip;
  float x = 0, y = 0;  // left, right or centre by halign; top
  Rgba color;
  float size = 14;
  bool bold = false;
  bool operator==(const Text&) const = default;
};

struct Polygon {
  std::vector<Point> points;
  Rgba color;
  bool operator==(const Polygon&) const = default;
};

struct Image {
  std::string path;
  float x = 0, y = 0, w = 0, h = 0;
  float opacity = 1;
  float radius = 0;
  bool operator==(const Image&) const = default;
};

struct CaptureImage {
  std::shared_ptr<const CaptureFrame> frame;
  uint64_t capture_id = 0;
  uint64_t frame_seq = 0;  // the frame's seq when the command was made
  float x = 0, y = 0, w = 0, h = 0;
  float opacity = 1;
  // The shared frame compares by its sequence number, never by its pixels.
  bool operator==(const CaptureImage& o) const;
};

}  // namespace cmd

// The variant order is part of the model: Line 0 ... CaptureImage 7.
using OverlayDrawCommand = std::variant<cmd::Line, cmd::Rect, cmd::Gradient, cmd::Circle, cmd::Text, cmd::Polygon,
                                        cmd::Image, cmd::CaptureImage>;

bool overlay_draw_lists_equal(const std::vector<OverlayDrawCommand>& a, const std::vector<OverlayDrawCommand>& b);

// An Image whose path ends in ".gif" in any letter case: animated, so a
// frame holding one is painted every time.
bool draw_command_is_gif(const OverlayDrawCommand& command);

}  // namespace vk::overlay
