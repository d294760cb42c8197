// Colours as the program keeps them: four 8-bit channels, and the colour
// notation plugins and themes write ("#RRGGBB" or "#RRGGBBAA").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vk::ui {

// Red, green, blue, alpha. Channels are straight (not premultiplied by alpha)
// unless the code that makes the colour says otherwise. A colour nobody set is
// opaque white, the overlay's colour when a plugin names none.
struct Rgba {
  uint8_t r = 255, g = 255, b = 255, a = 255;

  bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba kOpaqueWhite{255, 255, 255, 255};

// "RRGGBB" or "RRGGBBAA" after optional white space and any number of "#";
// six digits give an alpha of 255. Anything else gives nothing.
std::optional<Rgba> parse_hex_color(std::string_view text);

}  // namespace vk::ui
