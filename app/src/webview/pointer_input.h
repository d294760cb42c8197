// Which part of the page window takes the mouse. The pages report where they
// have painted something and what lies under the pointer; from that, and from
// whether a button went to a page and is still down, the page host process
// shapes its window's input area before the next click comes. Plain C++ with
// no window system, so the program's tests check the same rule the page host
// runs.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vk::webview {

// Window pixels; left and top inclusive, right and bottom exclusive.
struct ShapeRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const ShapeRect&) const = default;
};

// A page lists at most this many painted rectangles; the largest come first.
inline constexpr size_t kMaxPaintedRects = 256;

// What the pages last reported. One state for all pages: each report
// replaces what the one before it said.
struct PointerHitState {
  bool hit = false;  // the pointer is over something a page painted
  ShapeRect region;  // the largest painted rectangle, when region_valid
  bool region_valid = false;
  std::vector<ShapeRect> painted;  // every painted rectangle, largest first
};

// The field as a signed 32-bit integer: fractions rounded half away from
// zero, then clamped; none unless the field is a JSON number.
std::optional<int32_t> json_int_field(const nlohmann::json& object, std::string_view key);

// Applies one message of the host page when it is a "pointer-hit" message;
// anything else (not JSON, another kind) changes nothing. True when applied.
bool parse_pointer_hit(std::string_view message, PointerHitState& state);

struct OverlayInput {
  bool interactive = false;  // a clickable page shows and the game is in front
  bool held = false;         // a button went to a page and is still down
  PointerHitState hits;
};

// The point (window pixels) is over painted content.
bool over_painted(const OverlayInput& input, int32_t x, int32_t y);

// Off forgets the hit, the region and a held button; the painted rectangles
// stay, so the pages take clicks again as soon as it is back on.
void set_interactive(OverlayInput& input, bool interactive);

// A button went down at the point inside the window's input area.
void press(OverlayInput& input, int32_t x, int32_t y);

// A button came up at the point (it may lie outside the window: the page
// keeps the pointer until the release). The pointer is over paint only if the
// point is.
void release(OverlayInput& input, int32_t x, int32_t y);

// The pointer left the window; while a button is held the page keeps it.
void pointer_left(OverlayInput& input);

// The window hid: no hit, no region, nothing held.
void window_hidden(OverlayInput& input);

// The input area of a window of this size: empty while not interactive, the
// whole window while a hit or a held button says the page has the pointer,
// else the painted rectangles (clipped to the window).
std::vector<ShapeRect> input_shape(const OverlayInput& input, int32_t width, int32_t height);

}  // namespace vk::webview
