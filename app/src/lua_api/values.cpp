/*
 * Turns colour and window size texts into values, giving none for text that does not parse.
 * Translucent colours have red, green and blue scaled through a lookup table shared by every call.
 * Sizes are told apart by a trailing percent sign, and both kinds end in the same float reader.
 */
#include "lua_api/values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "utils/text.h"

namespace vk::lua_api {

namespace {

struct PremultiplyTable {
  std::array<std::array<uint8_t, 256>, 256> by_alpha{};
  PremultiplyTable() {
    for (int a = 0; a < 256; ++a) {
      for (int v = 0; v < 256; ++v) {
        // Alpha 128 with value 101 gives about 50.7, stored as 51.
        float scaled = static_cast<float>(a) / 255.0f * static_cast<float>(v) + 0.5f;
        by_alpha[a][v] = static_cast<uint8_t>(std::clamp(std::floor(scaled), 0.0f, 255.0f));
      }
    }
  }
};

// A decimal float: an optional sign, digits with an optional fraction and
// exponent, or inf/infinity/nan.
std::optional<float> read_decimal_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // from_chars accepts a minus itself, so without this check "+-5" would read as -5.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // A number beyond a float's range sizes nothing: the old size stays.
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  // Infinity and nan pass through here; size_field in window.cpp drops them.
  return negative ? -value : value;
}

}  // namespace

uint8_t premultiply(uint8_t value, uint8_t alpha) {
  // Built on the first call, once even if threads race to it, and only read afterwards.
  static const PremultiplyTable table;
  return table.by_alpha[alpha][value];
}

std::optional<ui::Rgba> parse_lua_color(std::string_view text) {
  auto rgba = ui::parse_hex_color(text);
  if (!rgba) return std::nullopt;
  auto [r, g, b, a] = *rgba;
  if (a == 255) return ui::Rgba{r, g, b, a};
  return ui::Rgba{premultiply(r, a), premultiply(g, a), premultiply(b, a), a};
}

std::optional<WindowSizeSpec> parse_window_size_text(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.ends_with('%')) {
    // "50 %" gives 50 percent; a lone "%" leaves empty text and gives none.
    auto v = read_decimal_float(text::trim(t.substr(0, t.size() - 1)));
    if (!v) return std::nullopt;
    return WindowSizeSpec{WindowSizeSpec::Kind::Percent, *v};
  }
  auto v = read_decimal_float(t);
  if (!v) return std::nullopt;
  return WindowSizeSpec{WindowSizeSpec::Kind::Pixels, *v};
}

}  // namespace vk::lua_api
