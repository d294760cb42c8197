/*
 * Answers input queries with live state: keys through a keyboard handle kept per thread, pads from
 * the controller snapshot, time from the steady clock. The one shared object has no data members
 * of its own. Each pad getter asks for the snapshot anew, so values from two calls need not
 * describe the same moment.
 */
#include <thread>

#include "input/controller_monitor.h"
#include "input/input_sources.h"
#include "vk/platform/key_state.h"

namespace vk::input {
namespace {

class SystemInput final : public InputSources {
 public:
  bool key_down(uint32_t virtual_key) override {
    // One display connection per thread, opened on first use; without a
    // display nothing is held.
    thread_local std::unique_ptr<platform::KeyboardState> keyboard = platform::KeyboardState::open();
    return keyboard && keyboard->is_down(virtual_key);
  }
  std::optional<XInputPadState> xinput_state(uint32_t slot) override {
    // The range test comes before the index, so slot 4 gives none instead of reading past slots 0
    // to 3.
    return slot < 4 ? controller_snapshot()->xinput[slot] : std::nullopt;
  }
  std::vector<std::string> pressed_dinput_buttons() override { return controller_snapshot()->pressed_names; }
  std::vector<uint32_t> pressed_raw_codes() override { return controller_snapshot()->raw_codes; }
  uint8_t active_controller_family() override { return controller_snapshot()->family; }
  uint8_t active_playstation_generation() override { return controller_snapshot()->generation; }
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds period) override { std::this_thread::sleep_for(period); }
};

}  // namespace

InputSources& system_input() {
  static SystemInput input;
  return input;
}

}  // namespace vk::input
