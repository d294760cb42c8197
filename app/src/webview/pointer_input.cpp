#include "webview/pointer_input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace vk::webview {
namespace {

using Json = nlohmann::json;

constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
// Reports come from page scripts: a message past this is not read.
constexpr size_t kMaxMessageBytes = 256u << 10;

std::optional<ShapeRect> rect_of(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  auto left = json_int_field(object, "left");
  auto top = json_int_field(object, "top");
  auto right = json_int_field(object, "right");
  auto bottom = json_int_field(object, "bottom");
  if (!left || !top || !right || !bottom) return std::nullopt;
  return ShapeRect{*left, *top, *right, *bottom};
}

bool is_empty(const ShapeRect& r) { return r.left >= r.right || r.top >= r.bottom; }

ShapeRect clipped(const ShapeRect& r, int32_t width, int32_t height) {
  return ShapeRect{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
}

}  // namespace

std::optional<int32_t> json_int_field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(std::string(key));
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    return static_cast<int32_t>(std::min<uint64_t>(it->get<uint64_t>(), static_cast<uint64_t>(kMax)));
  }
  if (it->is_number_integer()) return static_cast<int32_t>(std::clamp<int64_t>(it->get<int64_t>(), kMin, kMax));
  if (!it->is_number_float()) return std::nullopt;
  double value = it->get<double>();
  if (std::isnan(value)) return 0;
  // std::round takes halves away from zero.
  value = std::clamp(std::round(value), static_cast<double>(kMin), static_cast<double>(kMax));
  return static_cast<int32_t>(value);
}

bool parse_pointer_hit(std::string_view message, PointerHitState& state) {
  if (message.size() > kMaxMessageBytes) return false;
  Json json = Json::parse(message, nullptr, false);
  if (!json.is_object()) return false;
  auto kind = json.find("kind");
  if (kind == json.end() || !kind->is_string() || kind->get<std::string>() != "pointer-hit") return false;

  auto hit = json.find("hit");
  state.hit = hit != json.end() && hit->is_boolean() && hit->get<bool>();
  auto region = json.find("region");
  if (region != json.end() && region->is_object()) {
    // A region with a field missing or not a number leaves the stored one as it was.
    if (auto rect = rect_of(*region)) {
      state.region = *rect;
      state.region_valid = !is_empty(*rect);
    }
  } else if (!state.hit) {
    state.region_valid = false;
  }

  // Only the layout reports list rectangles; the reports of pointer moves keep the list.
  auto rects = json.find("rects");
  if (rects != json.end() && rects->is_array()) {
    state.painted.clear();
    for (const Json& entry : *rects) {
      if (state.painted.size() == kMaxPaintedRects) break;
      auto rect = rect_of(entry);
      if (rect && !is_empty(*rect)) state.painted.push_back(*rect);
    }
  }
  return true;
}

bool over_painted(const OverlayInput& input, int32_t x, int32_t y) {
  const PointerHitState& hits = input.hits;
  if (hits.hit) return true;
  if (hits.region_valid && hits.region.contains(x, y)) return true;
  return std::any_of(hits.painted.begin(), hits.painted.end(),
                     [&](const ShapeRect& r) { return r.contains(x, y); });
}

void set_interactive(OverlayInput& input, bool interactive) {
  input.interactive = interactive;
  if (interactive) return;
  input.held = false;
  input.hits.hit = false;
  input.hits.region_valid = false;
}

void press(OverlayInput& input, int32_t x, int32_t y) {
  if (input.interactive && over_painted(input, x, y)) input.held = true;
}

void release(OverlayInput& input, int32_t x, int32_t y) {
  input.held = false;
  // After a drag the pointer may be far from where the pages last saw it, and
  // they see no move outside their paint: a stale hit would keep the whole
  // window and take the game's next click.
  input.hits.hit = false;  // judged again where the button came up
  input.hits.hit = over_painted(input, x, y);
}

void pointer_left(OverlayInput& input) {
  if (!input.held) input.hits.hit = false;
}

void window_hidden(OverlayInput& input) {
  input.held = false;
  input.hits.hit = false;
  input.hits.region_valid = false;
}

std::vector<ShapeRect> input_shape(const OverlayInput& input, int32_t width, int32_t height) {
  std::vector<ShapeRect> shape;
  if (!input.interactive || width <= 0 || height <= 0) return shape;
  if (input.hits.hit || input.held) {
    shape.push_back(ShapeRect{0, 0, width, height});
    return shape;
  }
  auto add = [&](const ShapeRect& r) {
    ShapeRect c = clipped(r, width, height);
    if (!is_empty(c)) shape.push_back(c);
  };
  for (const ShapeRect& r : input.hits.painted) add(r);
  const auto& painted = input.hits.painted;
  if (input.hits.region_valid && std::find(painted.begin(), painted.end(), input.hits.region) == painted.end()) {
    add(input.hits.region);
  }
  return shape;
}

}  // namespace vk::webview
