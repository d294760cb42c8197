/*
 * Turns a cvar's value into console text: the entry point picks a formatter by the variant's
 * active alternative, and strings go through an escaper so that control characters, invisible
 * characters and broken bytes show up as visible text.
 */
#include "plugin_host/cvar_value.h"

#include <fmt/format.h>

#include <charconv>

#include "utils/text.h"

namespace vk::plugin_host {

namespace {

// Characters that would hide or reorder what a console line shows.
bool is_hidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case 0xAD: case 0x061C: case 0x180E: case 0xFEFF: case 0x2028: case 0x2029:
      return true;
    default:
      // The mask matches the last two code points of every plane, such as 0xFFFE and 0x1FFFF.
      return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
             (c >= 0xFFF9 && c <= 0xFFFB) || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF) ||
             (c >= 0xE0000 && c <= 0xE0FFF);
  }
}

std::string quote(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t start = i;
    char32_t c = text::utf8_next(s, i);
    // A genuine U+FFFD takes three bytes in UTF-8, so a length of one marks a stray byte: a lone
    // 0xFF shows as \xff.
    if (c == 0xFFFD && (i - start) == 1 && static_cast<unsigned char>(s[start]) >= 0x80) {
      // A byte that is not part of any character.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[start]));
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (is_hidden(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else {
          out.append(s, start, i - start);
        }
    }
  }
  return out + "\"";
}

std::string number_text(double v) {
  // Fixed notation with no precision asks for the shortest text that reads back.
  char buf[1100];
  // Fixed notation can be long: 1e21 gives 22 digits and the smallest doubles need over 320
  // characters, which the buffer still holds.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) return fmt::format("{}", v);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string cvar_value_display(const CvarValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return quote(*s);
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  return number_text(std::get<double>(value));
}

}  // namespace vk::plugin_host
