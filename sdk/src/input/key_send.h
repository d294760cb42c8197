// Key taps and typed text sent to whichever window has the keyboard focus.
// Each call uses the calling thread's own display connection; without a
// display nothing is sent and one warning is logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace vk::platform {
class KeyInjector;
}

namespace vk::input {

// The calling thread's injector; null without a display.
platform::KeyInjector* system_injector();

// Key down, 1 ms, key up, 1 ms. False (nothing sent) for a name without a code.
bool send_key_tap(std::string_view name, platform::KeyInjector* out = system_injector());
void send_key_tap_code(uint16_t code, platform::KeyInjector* out = system_injector());

// Types UTF-8 text one UTF-16 unit at a time; units no key types are
// skipped, keys needing Shift are wrapped in Shift down and up. False at
// once when focused() answers false before a unit.
bool type_text_into_game(std::string_view text, const std::function<bool()>& focused,
                         platform::KeyInjector* out = system_injector());

}  // namespace vk::input
