/*
 * Answers whether a named key or pad button is held, and polls for the next press. Readings, clock
 * and sleeps all come from the InputSources passed in, and nothing is kept between calls. A name
 * goes through parse_key_spec to is_spec_pressed, which picks the keyboard, XInput or other-pad
 * test by the spec's device. Both captures loop over look, time-out test and sleep, and both use
 * current_pressed_key for keyboard and mouse.
 */
#include "input/key_capture.h"

#include <algorithm>
#include <array>
#include <set>

#include "input/key_names.h"

namespace vk::input {
namespace {

using namespace std::chrono_literals;

// Strictly later than the limit: with 100 ms, a wait of exactly 100 ms still goes on. An empty
// time-out never passes.
bool past(InputSources& in, std::chrono::steady_clock::time_point start, Timeout timeout) {
  return timeout && in.now() - start > *timeout;
}

// The whole mask must be down on one pad: 0x300 needs 0x100 and 0x200 in the same slot, not spread
// over two.
bool any_slot_holds(InputSources& in, uint32_t mask) {
  for (uint32_t slot = 0; slot < 4; ++slot) {
    if (auto state = in.xinput_state(slot); state && (mask & ~uint32_t{state->buttons}) == 0) return true;
  }
  return false;
}

bool dinput_holds(InputSources& in, std::string_view name) {
  const auto names = in.pressed_dinput_buttons();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Lowest first, so A wins over B when both are held.
constexpr std::array<uint16_t, 14> kCaptureBits = {0x1,  0x2,   0x4,   0x8,    0x10,   0x20,   0x40,
                                                   0x80, 0x100, 0x200, 0x1000, 0x2000, 0x4000, 0x8000};

}  // namespace

bool is_key_down(std::string_view name, InputSources& in) {
  auto code = key_name_to_vk(name);
  return code && in.key_down(*code);
}

std::optional<std::string> current_pressed_key(InputSources& in) {
  for (uint32_t code : key_capture_candidates()) {
    if (!in.key_down(code)) continue;
    if (auto name = vk_to_key_name(code)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> capture_key_press(Timeout timeout, InputSources& in) {
  const auto start = in.now();
  const auto& candidates = key_capture_candidates();
  // Wait until the keys held when the capture began are released.
  while (std::any_of(candidates.begin(), candidates.end(), [&](uint32_t c) { return in.key_down(c); })) {
    if (past(in, start, timeout)) return std::nullopt;
    in.sleep(20ms);
  }
  while (true) {
    // The look comes before the time-out test, so a key found in the last pass is still returned.
    if (auto name = current_pressed_key(in)) return name;
    if (past(in, start, timeout)) return std::nullopt;
    in.sleep(15ms);
  }
}

bool is_spec_pressed(const KeySpec& spec, InputSources& in) {
  if (!spec.is_controller) return is_key_down(spec.name, in);
  if (spec.device == "dinput_raw") {
    const auto codes = in.pressed_raw_codes();
    return std::find(codes.begin(), codes.end(), spec.code) != codes.end();
  }
  if (spec.device == "dinput") {
    if (spec.code >= DINPUT_BUTTON_NAMES.size()) return false;
    const std::string_view name = DINPUT_BUTTON_NAMES[spec.code];
    // Either kind of pad can hold a position: index 0 is "south", looked for on the active pad,
    // then as 0x1000 in the XInput slots. "l2" has no XInput mask, so only the first test can find
    // it.
    if (dinput_holds(in, name)) return true;
    auto mask = parse_xinput_position_name(name);
    return mask && any_slot_holds(in, *mask);
  }
  if (any_slot_holds(in, spec.code)) return true;
  // The cast below would cut a wider code: 0x11000 would become 0x1000 and match "south".
  if (spec.code > 0xFFFF) return false;
  auto name = xinput_button_name(static_cast<uint16_t>(spec.code));
  return name && dinput_holds(in, *name);
}

bool is_key_name_pressed(std::string_view name, InputSources& in) {
  auto spec = parse_key_spec(name);
  return spec && is_spec_pressed(*spec, in);
}

std::optional<KeySpec> capture_gamepad_button(Timeout timeout, InputSources& in) {
  const auto start = in.now();
  // Both baselines are taken once, so a button held now stays excluded even after it is released
  // and pressed again.
  const auto held_names = in.pressed_dinput_buttons();
  const std::set<std::string> baseline_names(held_names.begin(), held_names.end());
  const auto held_codes = in.pressed_raw_codes();
  const std::set<uint32_t> baseline_codes(held_codes.begin(), held_codes.end());
  const auto guard_end = start + 250ms;
  const auto start_key = current_pressed_key(in);
  while (true) {
    if (past(in, start, timeout)) return std::nullopt;
    if (auto key = current_pressed_key(in); key && (in.now() > guard_end || !start_key || *key != *start_key)) {
      return KeySpec{*key, "", 0, false};
    }
    for (uint32_t slot = 0; slot < 4; ++slot) {
      auto state = in.xinput_state(slot);
      if (!state || (state->buttons & kXInputKnownBits) == 0) continue;
      for (uint16_t bit : kCaptureBits) {
        if (state->buttons & bit) return KeySpec{"", "xinput", bit, true};
      }
    }
    // Names come before raw codes, so a new press that shows in both is reported by its position.
    for (const auto& name : in.pressed_dinput_buttons()) {
      if (baseline_names.contains(name)) continue;
      auto it = std::find(DINPUT_BUTTON_NAMES.begin(), DINPUT_BUTTON_NAMES.end(), name);
      const auto index = it == DINPUT_BUTTON_NAMES.end() ? 0u : static_cast<uint32_t>(it - DINPUT_BUTTON_NAMES.begin());
      return KeySpec{"", "dinput", index, true};
    }
    for (uint32_t code : in.pressed_raw_codes()) {
      if (!baseline_codes.contains(code)) return KeySpec{"", "dinput_raw", code, true};
    }
    in.sleep(20ms);
  }
}

}  // namespace vk::input
