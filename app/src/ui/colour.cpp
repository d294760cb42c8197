/*
 * Turns hexadecimal colour text into channels, all or nothing: hex_digit's -1 for a bad character
 * makes parse_hex_color return before a colour is built.
 */
#include "ui/colour.h"

#include "utils/text.h"

namespace vk::ui {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Rgba> parse_hex_color(std::string_view text) {
  std::string_view digits = text::trim(text);
  while (digits.starts_with('#')) digits.remove_prefix(1);
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  // Alpha stays 255 unless a fourth pair overwrites it: "#FF8000" gives {255, 128, 0, 255}.
  uint8_t channels[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < digits.size() / 2; ++i) {
    int hi = hex_digit(digits[2 * i]);
    int lo = hex_digit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  Rgba out{channels[0], channels[1], channels[2], channels[3]};
  return out;
}

}  // namespace vk::ui
