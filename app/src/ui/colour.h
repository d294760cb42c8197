// Colours as the program keeps them: four 8-bit channels, and the colour
// notation plugins and themes write ("#RRGGBB" or "#RRGGBBAA").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vk::ui {

// Red, green, blue, alpha.
using Rgba = std::array<uint8_t, 4>;

// "RRGGBB" or "RRGGBBAA" after optional white space and any number of "#";
// six digits give an alpha of 255. Anything else gives nothing.
std::optional<Rgba> parse_hex_color(std::string_view text);

}  // namespace vk::ui
