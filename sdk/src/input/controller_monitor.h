// The player's game pads, read through the SDL game-controller library.
// Xbox-type pads take the XInput slots 0-3 (the lowest free slot, kept while
// connected) and read in XInput form; other pads are library pads, and the
// first of them stays the active pad (its family, held position names and
// unmapped buttons) until it goes. A monitor thread updates the pads every
// 16 ms and publishes one snapshot that every query reads; while no pad is
// open it sleeps until a device arrives.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "input/input_sources.h"

namespace vk::platform {
class DeviceWatch;
}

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
  // A pad was open after the last update.
  bool any_pad() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// How the monitor paces itself while no pad is open: it keeps looking every
// 16 ms for settle after it starts and after each device notice (the library
// learns of a new pad once the device manager has set it up, a moment after
// its node appears), then sleeps until the next notice, or at most recheck.
struct MonitorPacing {
  std::chrono::milliseconds settle{3000};
  std::optional<std::chrono::milliseconds> recheck = std::chrono::milliseconds{2000};
};

// The monitor thread's loop: updates the pads and publishes each snapshot
// until stop is asked (and the watch or a pass wakes it). Without a watch it
// looks every 16 ms.
void run_controller_monitor(ControllerMonitor& monitor, platform::DeviceWatch* watch, const MonitorPacing& pacing,
                            const std::function<void(PadSnapshot)>& publish, std::stop_token stop);

// Starts "dinput-controller-monitor" the first time; later calls do nothing.
void spawn_controller_monitor();

// The latest published pads; empty until the monitor has run.
std::shared_ptr<const PadSnapshot> controller_snapshot();
void publish_controller_snapshot(PadSnapshot snapshot);

}  // namespace vk::input
