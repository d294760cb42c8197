// Where key, pad and clock readings come from. The program reads the real
// keyboard, mouse and pads (system_input()); tests hand in their own sources.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vk::input {

// One XInput-form pad: buttons as XInput bits, triggers 0..255, thumbs
// -32768..32767 with y up.
struct XInputPadState {
  uint32_t packet = 0;
  uint16_t buttons = 0;
  uint8_t left_trigger = 0;
  uint8_t right_trigger = 0;
  int16_t thumb_lx = 0;
  int16_t thumb_ly = 0;
  int16_t thumb_rx = 0;
  int16_t thumb_ry = 0;
};

class InputSources {
 public:
  virtual ~InputSources() = default;
  // The key or mouse button with this virtual-key code is held now.
  virtual bool key_down(uint32_t virtual_key) = 0;
  // The pad in XInput slot 0..3; none when the slot is empty.
  virtual std::optional<XInputPadState> xinput_state(uint32_t slot) = 0;
  // Position names held on the active other pad, ascending.
  virtual std::vector<std::string> pressed_dinput_buttons() = 0;
  // Raw codes held on the active other pad, ascending.
  virtual std::vector<uint32_t> pressed_raw_codes() = 0;
  // The family of the active other pad: 0 other, 1 PlayStation, 2 Nintendo,
  // 3 no such pad.
  virtual uint8_t active_controller_family() = 0;
  // The active PlayStation pad's kind: 0 PS4, 1 PS5, 2 no PlayStation pad.
  virtual uint8_t active_playstation_generation() = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds period) = 0;
};

// The real keyboard, mouse and pads of this thread (each thread keeps its
// own display connection); a steady clock and real sleeps.
InputSources& system_input();

}  // namespace vk::input
