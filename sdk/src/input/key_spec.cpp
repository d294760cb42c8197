/*
 * Turns the text of a binding into a KeySpec and back, and sorts pads into families. The spec's
 * device decides what its code means: a bit mask for "xinput", an index into DINPUT_BUTTON_NAMES
 * for "dinput", the number itself for "dinput_raw". parse_key_spec tries raw codes, XInput names
 * and then position names, and takes whatever is left as a keyboard key. Position names are the
 * common ground by which a button of one kind of pad is looked up on the other.
 */
#include "input/key_spec.h"

#include <bit>
#include <cstdio>

#include "utils/text.h"

namespace vk::input {
namespace {

struct MaskRow {
  std::string_view name;
  uint16_t mask;
};

struct IndexRow {
  std::string_view name;
  uint32_t index;
};

// Spelled as in DINPUT_BUTTON_NAMES, which lets is_spec_pressed cross from one kind of pad to the
// other; a different spelling would break that. "l2", "r2" and "mode" have no bit here.
constexpr MaskRow kXInputPositionNames[] = {
    {"dpad_up", 0x1}, {"dpad_down", 0x2}, {"dpad_left", 0x4}, {"dpad_right", 0x8}, {"start", 0x10},
    {"select", 0x20}, {"l3", 0x40},       {"r3", 0x80},       {"l1", 0x100},       {"r1", 0x200},
    {"south", 0x1000}, {"east", 0x2000},  {"west", 0x4000},   {"north", 0x8000},
};

// The names gamepad_button_name writes. Each must also stand in kXInputButtonNames with the same
// mask, or the written name would not read back.
constexpr MaskRow kXInputShortNames[] = {
    {"dpad_up", 0x1}, {"dpad_down", 0x2}, {"dpad_left", 0x4}, {"dpad_right", 0x8}, {"start", 0x10},
    {"select", 0x20}, {"ls", 0x40},       {"rs", 0x80},       {"lb", 0x100},       {"rb", 0x200},
    {"a", 0x1000},    {"b", 0x2000},      {"x", 0x4000},      {"y", 0x8000},
};

constexpr MaskRow kXInputButtonNames[] = {
    {"a", 0x1000},       {"b", 0x2000},         {"x", 0x4000},         {"y", 0x8000},
    {"lb", 0x100},       {"rb", 0x200},         {"ls", 0x40},          {"rs", 0x80},
    {"start", 0x10},     {"select", 0x20},      {"back", 0x20},        {"dpad_up", 0x1},
    {"dpad_down", 0x2},  {"dpad_left", 0x4},    {"dpad_right", 0x8},   {"lstick", 0x40},
};

constexpr MaskRow kXInputDisplayNames[] = {
    {"D-Pad Up", 0x1}, {"D-Pad Down", 0x2}, {"D-Pad Left", 0x4}, {"D-Pad Right", 0x8}, {"Start", 0x10},
    {"Select", 0x20},  {"L-Stick", 0x40},   {"R-Stick", 0x80},   {"LB", 0x100},        {"RB", 0x200},
    {"A", 0x1000},     {"B", 0x2000},       {"X", 0x4000},       {"Y", 0x8000},
};

constexpr IndexRow kDInputAliases[] = {
    {"south", 0},   {"cross", 0},   {"b", 0},        {"east", 1},    {"circle", 1},  {"a", 1},
    {"north", 2},   {"triangle", 2}, {"x", 2},       {"west", 3},    {"square", 3},  {"y", 3},
    {"l1", 4},      {"lb", 4},      {"r1", 5},       {"rb", 5},      {"l2", 6},      {"lt", 6},
    {"zl", 6},      {"r2", 7},      {"rt", 7},       {"zr", 7},      {"l3", 8},      {"r3", 9},
    {"select", 10}, {"back", 10},   {"share", 10},   {"create", 10}, {"minus", 10},  {"start", 11},
    {"options", 11}, {"plus", 11},  {"mode", 12},
};

std::string without_underscores(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '_') out += c;
  }
  return out;
}

// An optional '+' then digits only, within 32 bits.
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so the next multiplication cannot overflow 64 bits; 4294967296 is
    // refused.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// 0 fails for having no bit, 0x300 for having two.
bool is_single_known_bit(uint32_t mask) {
  return mask <= 0xFFFF && std::has_single_bit(mask) && (mask & kXInputKnownBits) != 0;
}

KeySpec pad(std::string device, uint32_t code) { return KeySpec{"", std::move(device), code, true}; }

// Lower case with blanks and '-' as '_', underscores not yet collapsed.
std::string spaced_name(std::string_view name) {
  std::string spaced;
  for (char c : text::lower_for_ascii_match(text::trim(name))) spaced += (c == ' ' || c == '-') ? '_' : c;
  return spaced;
}

}  // namespace

// The position in this list is the code of a "dinput" spec, and kDInputAliases repeats the same
// numbers, so moving a name changes what existing codes mean.
const std::array<std::string_view, 17> DINPUT_BUTTON_NAMES = {
    "south", "east", "north",  "west",  "l1",   "r1",      "l2",        "r2",        "l3",
    "r3",    "select", "start", "mode", "dpad_up", "dpad_down", "dpad_left", "dpad_right",
};

// One pass from the left turns each pair of underscores into one: "page", two blanks, "up" gives
// "page_up", while three in a row leave two.
std::string normalize_button_name(std::string_view name) {
  const std::string spaced = spaced_name(name);
  std::string out;
  for (size_t i = 0; i < spaced.size(); ++i) {
    out += spaced[i];
    if (spaced[i] == '_' && i + 1 < spaced.size() && spaced[i + 1] == '_') ++i;
  }
  return out;
}

std::optional<KeySpec> parse_key_spec(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  const std::string n = normalize_button_name(trimmed);
  constexpr std::string_view kRaw = "dinput_raw_";
  // The number is read before underscores collapse: "-1" would otherwise
  // lose its sign and read as raw code 1.
  if (const std::string spaced = spaced_name(trimmed); n.size() > 10 && n.starts_with(kRaw) && spaced.starts_with(kRaw)) {
    // "dinput_raw_-1" leaves "_1" here, which parse_u32 refuses, so the text ends up as a keyboard
    // name.
    if (auto code = parse_u32(std::string_view(spaced).substr(kRaw.size()))) return pad("dinput_raw", *code);
  }
  constexpr std::string_view kController = "controller_";
  // Without the prefix, "controller_lb" as written by gamepad_button_name is found as "lb".
  const std::string s = n.size() > 10 && n.starts_with(kController) ? n.substr(kController.size()) : n;
  const std::string us = without_underscores(s);
  for (const auto& row : kXInputButtonNames) {
    if (s == row.name || us == without_underscores(row.name)) return pad("xinput", row.mask);
  }
  for (const auto& row : kXInputDisplayNames) {
    // "R-Stick" is normalized to "r_stick" and compared as "rstick", so "r stick" and "RStick"
    // both give 0x80.
    if (us == without_underscores(normalize_button_name(row.name))) return pad("xinput", row.mask);
  }
  // Reached only by names the XInput tables lack: "cross" gives index 0, but "start" has already
  // become XInput 0x10.
  for (const auto& row : kDInputAliases) {
    if (s == row.name) return pad("dinput", row.index);
  }
  // The key is not checked here; is_key_down finds out whether the name has a code. The text keeps
  // its blanks because key_name_to_vk knows "left shift" but not "left_shift".
  return KeySpec{std::string(trimmed), "", 0, false};
}

// Reading a name back can change the device: dinput 11 is written "start", which parses as XInput
// 0x10. is_spec_pressed tests both kinds of pad, so the button is still found.
std::string gamepad_button_name(const KeySpec& spec) {
  if (!spec.is_controller) return spec.name;
  if (spec.device == "dinput_raw") return "dinput_raw_" + std::to_string(spec.code);
  if (spec.device == "dinput") {
    if (spec.code < DINPUT_BUTTON_NAMES.size()) return std::string(DINPUT_BUTTON_NAMES[spec.code]);
    return "din_" + std::to_string(spec.code);
  }
  if (is_single_known_bit(spec.code)) {
    for (const auto& row : kXInputShortNames) {
      if (row.mask == spec.code) return "controller_" + std::string(row.name);
    }
  }
  char hex[16];
  // Four digits are the minimum: 0x300 gives "controller_0x0300". A full 32-bit code takes eight,
  // which still fits the buffer.
  std::snprintf(hex, sizeof hex, "%04x", spec.code);
  return "controller_0x" + std::string(hex);
}

std::optional<std::string_view> xinput_button_name(uint16_t mask) {
  // A combination has no position name, so is_spec_pressed looks for it in the XInput slots alone.
  if (!is_single_known_bit(mask)) return std::nullopt;
  for (const auto& row : kXInputPositionNames) {
    if (row.mask == mask) return row.name;
  }
  return std::nullopt;
}

std::optional<uint16_t> parse_xinput_position_name(std::string_view name) {
  for (const auto& row : kXInputPositionNames) {
    if (row.name == name) return row.mask;
  }
  return std::nullopt;
}

ControllerFamily controller_family(std::string_view name, std::optional<uint16_t> vendor_id) {
  // The vendor id decides before the name does. A missing id equals neither number and leaves the
  // choice to the words below.
  if (vendor_id == 0x054C) return ControllerFamily::PlayStation;
  if (vendor_id == 0x057E) return ControllerFamily::Nintendo;
  const std::string lower = text::ascii_lower(name);
  for (std::string_view word : {"dualshock", "dualsense", "playstation", "sony"}) {
    if (lower.find(word) != std::string::npos) return ControllerFamily::PlayStation;
  }
  for (std::string_view word : {"switch", "joy-con", "joycon", "nintendo"}) {
    if (lower.find(word) != std::string::npos) return ControllerFamily::Nintendo;
  }
  return ControllerFamily::Other;
}

// An unlisted or missing product id counts as Ps5. The family is not looked at, so the answer has
// meaning only for a pad already known to be a PlayStation one.
PlayStationGeneration playstation_generation(std::optional<uint16_t> product_id) {
  if (product_id == 0x05C4 || product_id == 0x09CC || product_id == 0x0BA0) return PlayStationGeneration::Ps4;
  return PlayStationGeneration::Ps5;
}

}  // namespace vk::input
