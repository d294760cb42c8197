// Value texts of the plugin API: colours ("#RRGGBB" or "#RRGGBBAA" after any
// number of "#") read into premultiplied 8-bit RGBA, and window sizes in
// pixels or percent.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/colour.h"

namespace vk::lua_api {

// White space at both ends and every leading "#" are ignored; the rest must be
// exactly six or eight hexadecimal digits. Anything else gives none. Unlike
// ui::parse_hex_color, red, green and blue come premultiplied by alpha.
std::optional<ui::Rgba> parse_lua_color(std::string_view text);

// v * alpha / 255, rounded half up; the 64 KiB table behind it is built once.
uint8_t premultiply(uint8_t value, uint8_t alpha);

struct WindowSizeSpec {
  enum class Kind { Pixels, Percent };
  Kind kind = Kind::Pixels;
  float value = 0;

  bool operator==(const WindowSizeSpec&) const = default;
};

// A size text, trimmed: "<number>%" (the number trimmed again) gives percent,
// "<number>" pixels. Anything else gives none: the old size stays.
std::optional<WindowSizeSpec> parse_window_size_text(std::string_view text);

}  // namespace vk::lua_api
