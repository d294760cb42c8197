// Scripted keys, pads and a clock that moves only when the code under test
// sleeps, so captures run without real time passing.
#pragma once

#include <functional>
#include <map>

#include "input/input_sources.h"

namespace vk::input::test {

class FakeInput final : public InputSources {
 public:
  using Ms = std::chrono::milliseconds;
  // Each reading gets the time since the start.
  std::function<bool(uint32_t vk, Ms at)> keys = [](uint32_t, Ms) { return false; };
  std::function<std::optional<XInputPadState>(uint32_t slot, Ms at)> pads = [](uint32_t, Ms) {
    return std::optional<XInputPadState>{};
  };
  std::function<std::vector<std::string>(Ms at)> dinput = [](Ms) { return std::vector<std::string>{}; };
  std::function<std::vector<uint32_t>(Ms at)> raw = [](Ms) { return std::vector<uint32_t>{}; };
  uint8_t family = 3;
  uint8_t generation = 2;
  Ms elapsed{0};
  int sleeps = 0;

  bool key_down(uint32_t vk) override { return keys(vk, elapsed); }
  std::optional<XInputPadState> xinput_state(uint32_t slot) override { return pads(slot, elapsed); }
  std::vector<std::string> pressed_dinput_buttons() override { return dinput(elapsed); }
  std::vector<uint32_t> pressed_raw_codes() override { return raw(elapsed); }
  uint8_t active_controller_family() override { return family; }
  uint8_t active_playstation_generation() override { return generation; }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point{} + elapsed; }
  void sleep(Ms period) override {
    elapsed += period;
    ++sleeps;
  }
};

inline XInputPadState pad_with(uint16_t buttons) {
  XInputPadState s;
  s.buttons = buttons;
  return s;
}

}  // namespace vk::input::test
