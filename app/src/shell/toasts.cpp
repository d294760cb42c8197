/*
 * Helpers for toast styling: a one-line debug text of a style, a length cap counted in characters,
 * and a colour parser that turns six or eight hex digits into four bytes.
 */
#include "shell/toasts.h"

#include <fmt/format.h>

#include "utils/text.h"
#include "utils/toml_writer.h"

namespace vk::shell {

namespace {

std::string colour_debug(const std::optional<Rgba>& c) {
  if (!c) return "None";
  return fmt::format("Some([{}, {}, {}, {}])", (*c)[0], (*c)[1], (*c)[2], (*c)[3]);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string toast_style_debug(const ToastStyle& s) {
  std::string duration = s.duration ? "Some(" + toml::format_f32(*s.duration) + ")" : "None";
  std::string image = "None";
  if (s.image) {
    auto quoted = toml::format_string(*s.image);
    // An image text that the TOML quoting refuses becomes a marker, so the debug line is still
    // produced.
    image = "Some(" + (quoted ? *quoted : std::string("<not UTF-8>")) + ")";
  }
  return fmt::format("ToastStyle {{ accent: {}, background: {}, text: {}, duration: {}, image: {} }}",
                     colour_debug(s.accent), colour_debug(s.background), colour_debug(s.text), duration, image);
}

std::string_view truncate_toast_text(std::string_view text) {
  return text::utf8_prefix_chars(text, kToastTextMaxChars);
}

std::optional<Rgba> parse_hex_color(std::string_view text) {
  std::string_view digits = text::trim(text);
  while (digits.starts_with('#')) digits.remove_prefix(1);
  if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
  // Alpha starts at 255, so six digits give an opaque colour: "#ff8000" becomes 255, 128, 0, 255,
  // while "#ff800080" overwrites the last byte with 128.
  Rgba out{0, 0, 0, 255};
  for (size_t i = 0; i < digits.size() / 2; ++i) {
    int hi = hex_digit(digits[2 * i]);
    int lo = hex_digit(digits[2 * i + 1]);
    // A single bad character (-1 from hex_digit) refuses the whole text, and no partly filled
    // colour gets out.
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

}  // namespace vk::shell
