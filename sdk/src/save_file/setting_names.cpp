/*
 * Turns raw property names, class names and float values into text for display. The functions are
 * independent of one another, and their results depend only on the argument.
 */
#include "save_file/setting_names.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "utils/text.h"

namespace vk::save_file {
namespace {

// Upper case by Unicode's Uppercase property: the Lu letters and the few
// "Other_Uppercase" symbols (Roman numerals, circled and squared letters).
bool is_unicode_upper(std::string_view one_char) {
  static const re2::RE2 kUpper(
      R"([\p{Lu}\x{2160}-\x{216F}\x{24B6}-\x{24CF}\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189}])");
  return re2::RE2::FullMatch(one_char, kUpper);
}

bool is_upper(char32_t c, std::string_view encoded) {
  if (c >= 'A' && c <= 'Z') return true;
  // There are no upper-case letters between "Z" and U+00C0, so the costlier pattern is tried only
  // from there on.
  return c >= 0xC0 && is_unicode_upper(encoded);
}

}  // namespace

std::string humanize_property_name(std::string_view name) {
  // Drops a leading "b" only before an ASCII capital: "bInvert" becomes "Invert", while "ballCam"
  // keeps its "b".
  if (name.size() >= 2 && name[0] == 'b' && name[1] >= 'A' && name[1] <= 'Z') name.remove_prefix(1);
  std::string out;
  bool prev_upper = false;
  for (size_t i = 0; i < name.size();) {
    size_t start = i;
    // utf8_next moves i past the character, so the bytes from start to i are its encoded form,
    // copied unchanged.
    char32_t c = text::utf8_next(name, i);
    std::string_view encoded = name.substr(start, i - start);
    bool upper = is_upper(c, encoded);
    // Only the start of an upper-case run gets a space: "CameraFOV" gives "Camera FOV", but
    // "FOVScale" stays whole.
    if (upper && !out.empty() && !prev_upper) out += ' ';
    out += encoded;
    prev_upper = upper;
  }
  return out;
}

std::optional<std::string_view> save_settings_category(std::string_view class_name) {
  struct Entry {
    std::string_view class_name;
    std::string_view category;
  };
  static constexpr Entry kCategories[] = {
      {"TAGame.ProfileCameraSave_TA", "Camera"},
      {"TAGame.SoundSettingsSave_TA", "Audio"},
      {"TAGame.VideoSettingsSave_TA", "Video"},
      {"TAGame.VideoSettingsSavePC_TA", "Video"},
      {"TAGame.ProfileGamepadSave_TA", "Controller"},
      {"TAGame.GameplaySettingsSave_TA", "Gameplay / Interface"},
      {"TAGame.MatchmakingSettingsSave_TA", "Matchmaking"},
  };
  // Exact match on the full class name; a class that is not listed has no category.
  for (const auto& e : kCategories)
    if (e.class_name == class_name) return e.category;
  return std::nullopt;
}

std::string save_float_text(float value) {
  // NaN and infinity have no exponent to split at, so they must leave before the layout below.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest digits from the scientific form, then laid out without exponent.
  char buf[64];
  // fabs keeps the type float, so the digits are the shortest that restore the float: 0.1f gives
  // "1e-01". The sign is added later through signbit, so negative zero becomes "-0".
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  // The copy supplies the terminating zero that atoi needs, since sci is only a view into buf.
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = std::signbit(value) ? "-" : "";
  // The point goes after `point` digits; negative means leading zeros after "0.".
  int point = exponent + 1;
  // 0.05 has digits "5" and point -1, giving "0.05". 1500 has "15" and point 4, so two zeros
  // follow. 12.5 has "125" and point 2, so the point falls inside.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

}  // namespace vk::save_file
