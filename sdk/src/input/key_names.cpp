/*
 * Translates between key names and virtual-key codes, and lists the codes a capture has to poll.
 * Both directions scan one table from the top, while letters and digits are computed, because
 * their codes equal the ASCII upper-case letter and digit. The candidate list is built from the
 * same table, so a key added there is also captured.
 */
#include "input/key_names.h"

#include <algorithm>

#include "utils/text.h"

namespace vk::input {

// Order matters where codes repeat: 13 reads back as "enter" because that row precedes "return",
// and 187 as "=" rather than "+". The size must equal the number of rows, since a leftover empty
// row would give a blank name the code 0.
const std::array<KeyNameRow, 65> KEY_NAMES = {{
    {"mouse_left", 1},     {"mouse_right", 2},   {"mouse_middle", 4},  {"mouse_x1", 5},
    {"mouse_x2", 6},       {"left mouse button", 1}, {"right mouse button", 2}, {"backspace", 8},
    {"tab", 9},            {"enter", 13},        {"return", 13},       {"shift", 16},
    {"ctrl", 17},          {"control", 17},      {"alt", 18},          {"pause", 19},
    {"caps lock", 20},     {"esc", 27},          {"escape", 27},       {"space", 32},
    {"page up", 33},       {"page down", 34},    {"end", 35},          {"home", 36},
    {"left", 37},          {"up", 38},           {"right", 39},        {"down", 40},
    {"print screen", 44},  {"insert", 45},       {"delete", 46},       {"f1", 112},
    {"f2", 113},           {"f3", 114},          {"f4", 115},          {"f5", 116},
    {"f6", 117},           {"f7", 118},          {"f8", 119},          {"f9", 120},
    {"f10", 121},          {"f11", 122},         {"f12", 123},         {"num lock", 144},
    {"scroll lock", 145},  {"left shift", 160},  {"right shift", 161}, {"left ctrl", 162},
    {"right ctrl", 163},   {"left alt", 164},    {"right alt", 165},   {"left windows", 91},
    {"right windows", 92}, {";", 186},           {"=", 187},           {",", 188},
    {"-", 189},            {".", 190},           {"/", 191},           {"`", 192},
    {"[", 219},            {"\\", 220},          {"]", 221},           {"'", 222},
    {"+", 187},
}};

std::optional<uint32_t> key_name_to_vk(std::string_view name) {
  const std::string key = text::lower_for_ascii_match(text::trim(name));
  for (const auto& row : KEY_NAMES) {
    if (row.name == key) return row.code;
  }
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c);
    // Codes use the upper-case letter: "a" gives 65, which vk_to_key_name turns back into "a".
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 'A');
  }
  return std::nullopt;
}

std::optional<std::string> vk_to_key_name(uint32_t code) {
  if (code >= 'A' && code <= 'Z') return std::string(1, static_cast<char>(code - 'A' + 'a'));
  if (code >= '0' && code <= '9') return std::string(1, static_cast<char>(code));
  for (const auto& row : KEY_NAMES) {
    if (row.code == code) return std::string(row.name);
  }
  return std::nullopt;
}

const std::vector<uint32_t>& key_capture_candidates() {
  // Built on the first call and kept for the whole run, so callers may hold the reference.
  static const std::vector<uint32_t> candidates = [] {
    std::vector<uint32_t> codes;
    for (uint32_t c = '0'; c <= '9'; ++c) codes.push_back(c);
    for (uint32_t c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
    for (const auto& row : KEY_NAMES) codes.push_back(row.code);
    // unique drops only neighbouring duplicates, so the sort must come first; 13 enters twice
    // through "enter" and "return".
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
  }();
  return candidates;
}

}  // namespace vk::input
