// The player's game pads, read through the SDL game-controller library.
// Xbox-type pads take the XInput slots 0-3 (the lowest free slot, kept while
// connected) and read in XInput form; other pads are library pads, and the
// first of them stays the active pad (its family, held position names and
// unmapped buttons) until it goes. A monitor thread updates the pads every
// 16 ms and publishes one snapshot that every query reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/input_sources.h"

namespace vk::input {

// One library pad in the form plugins see: axes -1..1 with y up, triggers
// 0..1, and the digital buttons.
struct LibraryPad {
  int32_t id = 0;
  float lx = 0, ly = 0, rx = 0, ry = 0, lt = 0, rt = 0;
  bool south = false, east = false, west = false, north = false;
  bool dpad_up = false, dpad_down = false, dpad_left = false, dpad_right = false;
  bool bumper_l = false, bumper_r = false, trigger_l = false, trigger_r = false;
  bool stick_l = false, stick_r = false, select = false, start = false, touchpad = false;
};

struct PadSnapshot {
  std::array<std::optional<XInputPadState>, 4> xinput;
  // At most 8, in the library's order.
  std::vector<LibraryPad> library;
  // 0 other, 1 PlayStation, 2 Nintendo, 3 no active pad.
  uint8_t family = 3;
  // 0 PS4 kind, 1 PS5 kind, 2 no PlayStation pad.
  uint8_t generation = 2;
  std::vector<std::string> pressed_names;
  std::vector<uint32_t> raw_codes;
};

// Starts the game-controller library with its hints, on the UI thread, once;
// false (with one warning) when it cannot start: then there are no pads.
bool start_controller_library();

// One update of the library and the pads; the monitor thread calls it every
// 16 ms, tests call it directly.
class ControllerMonitor {
 public:
  ControllerMonitor();
  ~ControllerMonitor();
  ControllerMonitor(const ControllerMonitor&) = delete;
  ControllerMonitor& operator=(const ControllerMonitor&) = delete;

  PadSnapshot update();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Starts "dinput-controller-monitor" the first time; later calls do nothing.
void spawn_controller_monitor();

// The latest published pads; empty until the monitor has run.
std::shared_ptr<const PadSnapshot> controller_snapshot();
void publish_controller_snapshot(PadSnapshot snapshot);

}  // namespace vk::input
