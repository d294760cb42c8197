// Whether a named key or pad button is held now, and the captures that wait
// for the user to press one. Captures block: run them on a worker thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "input/input_sources.h"
#include "input/key_spec.h"

namespace vk::input {

using Timeout = std::optional<std::chrono::nanoseconds>;

bool is_key_down(std::string_view name, InputSources& in = system_input());

// The first capture candidate held now that has a name.
std::optional<std::string> current_pressed_key(InputSources& in = system_input());

// Waits until no key is held, then for a key press; none once the time-out
// (measured from the call) has passed.
std::optional<std::string> capture_key_press(Timeout timeout, InputSources& in = system_input());

bool is_spec_pressed(const KeySpec& spec, InputSources& in = system_input());
// Parsed, then tested; a blank name is never held.
bool is_key_name_pressed(std::string_view name, InputSources& in = system_input());

// The next key, mouse button or pad button pressed. A key held at the start
// counts only after 250 ms; other pads' buttons held at the start never
// count; XInput buttons count at once.
std::optional<KeySpec> capture_gamepad_button(Timeout timeout, InputSources& in = system_input());

}  // namespace vk::input
