// The program's names of keyboard keys and mouse buttons ("space",
// "left shift", "mouse_x1", "f5", "a") and their virtual-key codes (the
// Windows codes, which the platform layer maps to the window system's keys).
// Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::input {

struct KeyNameRow {
  std::string_view name;
  uint32_t code;
};

// Named keys in lookup order. Rows sharing a code are aliases; the first row
// of a code is its name. Letters and digits are not rows: their names are
// the lower-case letter and the digit.
extern const std::array<KeyNameRow, 65> KEY_NAMES;

// Trimmed and lower-cased, then an exact table name, a single letter or a
// single digit; none otherwise ("left_shift" and doubled blanks included).
std::optional<uint32_t> key_name_to_vk(std::string_view name);

// The letter, the digit or the first table name of the code.
std::optional<std::string> vk_to_key_name(uint32_t code);

// Every code a key capture watches: digits, letters and the table's codes,
// ascending and without duplicates.
const std::vector<uint32_t>& key_capture_candidates();

}  // namespace vk::input
