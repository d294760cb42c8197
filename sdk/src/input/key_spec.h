// One name for everything the player can press: keyboard keys and mouse
// buttons (key_names.h), XInput pad buttons ("controller_a"), position names
// of other pads ("south", "l2") and raw buttons no mapping names
// ("dinput_raw_65540"). Parsing, naming and the pad families. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vk::input {

struct KeySpec {
  // Keys: the name as given (trimmed, case kept); empty for pad buttons.
  std::string name;
  // "xinput", "dinput" or "dinput_raw" for pad buttons; empty for keys.
  std::string device;
  // An XInput bit, an index into DINPUT_BUTTON_NAMES or a raw button code.
  uint32_t code = 0;
  bool is_controller = false;

  bool operator==(const KeySpec&) const = default;
};

// Position names of other pads' buttons by index.
extern const std::array<std::string_view, 17> DINPUT_BUTTON_NAMES;

// The XInput button bits that name a button (0x0400 and 0x0800 do not).
inline constexpr uint16_t kXInputKnownBits = 0xF3FF;

// Trimmed, lower-cased, blanks and '-' as '_', pairs of '_' made one.
std::string normalize_button_name(std::string_view name);

// None for a name that is blank; a name that is no pad button is a key.
std::optional<KeySpec> parse_key_spec(std::string_view text);

// The name a spec parses back from: "controller_a", "controller_0x0400",
// "west", "din_17", "dinput_raw_7", or a key's own name.
std::string gamepad_button_name(const KeySpec& spec);

// Position name of one known XInput bit ("south" for A); none otherwise.
std::optional<std::string_view> xinput_button_name(uint16_t mask);
// The bit of a position name (exact, lower case).
std::optional<uint16_t> parse_xinput_position_name(std::string_view name);

enum class ControllerFamily : uint8_t { Other = 0, PlayStation = 1, Nintendo = 2 };

// By USB vendor first, then by words in the pad's name.
ControllerFamily controller_family(std::string_view name, std::optional<uint16_t> vendor_id);

enum class PlayStationGeneration : uint8_t { Ps4 = 0, Ps5 = 1 };

// The known PS4 product ids; every other id, and none, is a PS5 pad.
PlayStationGeneration playstation_generation(std::optional<uint16_t> product_id);

}  // namespace vk::input
