#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>

#include "input/controller_monitor.h"
#include "support/test_support.h"
#include "vk/platform/device_watch.h"

namespace vk::input {
namespace {

// Virtual pads on the game-controller library, without a display.
class Controllers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(start_controller_library()); }
  void TearDown() override {
    for (SDL_Joystick* j : opened_) SDL_JoystickClose(j);
    for (int id : attached_) {
      for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
      }
    }
  }

  // A pad with the standard buttons of the mask, plus extra buttons the
  // mapping leaves unnamed; returns a handle to set its state.
  SDL_Joystick* attach(uint16_t vendor, uint16_t product, const char* name, uint32_t button_mask, int extra_buttons) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = static_cast<Uint16>(__builtin_popcount(button_mask) + extra_buttons);
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.button_mask = button_mask;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_TRUE(j) << SDL_GetError();
    attached_.push_back(SDL_JoystickInstanceID(j));
    opened_.push_back(j);
    return j;
  }

  // Sets the pad's axis that its mapping reads as the controller axis: the
  // library's own mappings may order a known pad's axes differently.
  static void set_axis(SDL_Joystick* j, SDL_GameControllerAxis axis, int16_t value) {
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(j));
    ASSERT_TRUE(pad);
    const auto bind = SDL_GameControllerGetBindForAxis(pad, axis);
    ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_AXIS);
    SDL_JoystickSetVirtualAxis(j, bind.value.axis, value);
  }

  std::vector<SDL_Joystick*> opened_;
  std::vector<int> attached_;
};

constexpr uint32_t kStandardButtons = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;

TEST_F(Controllers, XboxPadTakesSlotZeroInXInputForm) {
  SDL_Joystick* xbox = attach(0x045E, 0x028E, "Xbox 360 Controller", kStandardButtons, 0);
  ControllerMonitor monitor;
  auto snap = monitor.update();
  ASSERT_TRUE(snap.xinput[0]);
  EXPECT_FALSE(snap.xinput[1]);
  EXPECT_TRUE(snap.library.empty());
  EXPECT_EQ(snap.family, 3);

  SDL_JoystickSetVirtualButton(xbox, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  set_axis(xbox, SDL_CONTROLLER_AXIS_LEFTY, 20000);  // down on the stick
  set_axis(xbox, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
  set_axis(xbox, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  snap = monitor.update();
  ASSERT_TRUE(snap.xinput[0]);
  EXPECT_EQ(snap.xinput[0]->buttons, 0x1000);
  EXPECT_EQ(snap.xinput[0]->thumb_ly, -20000);
  EXPECT_EQ(snap.xinput[0]->thumb_ry, 32767);  // clamped
  EXPECT_EQ(snap.xinput[0]->left_trigger, 255);
  EXPECT_EQ(snap.xinput[0]->right_trigger, 0);
}

TEST_F(Controllers, PlayStationPadIsActiveWithPositionsAndRawCodes) {
  SDL_Joystick* ps = attach(0x054C, 0x09CC, "Wireless Controller", kStandardButtons, 2);
  ControllerMonitor monitor;
  auto snap = monitor.update();
  ASSERT_EQ(snap.library.size(), 1u);
  EXPECT_FALSE(snap.xinput[0]);
  EXPECT_EQ(snap.library[0].id, SDL_JoystickInstanceID(ps));
  EXPECT_EQ(snap.family, 1);
  EXPECT_EQ(snap.generation, 0);

  const int extra = __builtin_popcount(kStandardButtons) + 1;  // the second button no mapping names
  SDL_JoystickSetVirtualButton(ps, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(ps, extra, SDL_PRESSED);
  set_axis(ps, SDL_CONTROLLER_AXIS_LEFTY, -32768);
  snap = monitor.update();
  EXPECT_EQ(snap.pressed_names, std::vector<std::string>{"south"});
  EXPECT_EQ(snap.raw_codes, std::vector<uint32_t>{(1u << 16) | static_cast<uint32_t>(extra)});
  ASSERT_EQ(snap.library.size(), 1u);
  EXPECT_TRUE(snap.library[0].south);
  EXPECT_FLOAT_EQ(snap.library[0].ly, 1.0f);  // y up
}

TEST_F(Controllers, ActivePadStaysUntilItGoes) {
  attach(0x057E, 0x2009, "Pro Controller", kStandardButtons, 0);
  ControllerMonitor monitor;
  EXPECT_EQ(monitor.update().family, 2);
  attach(0x054C, 0x0CE6, "DualSense Wireless Controller", kStandardButtons, 0);
  auto snap = monitor.update();
  EXPECT_EQ(snap.library.size(), 2u);
  EXPECT_EQ(snap.family, 2);  // the first pad stays active

  SDL_JoystickClose(opened_[0]);
  opened_.erase(opened_.begin());
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == attached_[0]) SDL_JoystickDetachVirtual(i);
  }
  snap = monitor.update();
  EXPECT_EQ(snap.library.size(), 1u);
  EXPECT_EQ(snap.family, 1);
  EXPECT_EQ(snap.generation, 1);
}

// The monitor loop with no pad sleeps until a device notice: a pad plugged
// in then is seen, and one unplugged leaves it sleeping again.
TEST_F(Controllers, PadArrivingWhileTheMonitorSleepsIsSeen) {
  test::TempDir dev;
  auto watch = platform::DeviceWatch::open({dev.path()});
  ASSERT_TRUE(watch);
  std::mutex mutex;
  std::vector<PadSnapshot> published;
  auto count = [&] {
    std::lock_guard lock(mutex);
    return published.size();
  };
  auto last = [&] {
    std::lock_guard lock(mutex);
    return published.back();
  };
  // No second look after a notice, and no look without one: only the watch
  // can wake the loop.
  const MonitorPacing pacing{std::chrono::milliseconds(0), std::nullopt};
  ControllerMonitor monitor;
  std::stop_source stop;
  std::thread loop([&] {
    run_controller_monitor(
        monitor, watch.get(), pacing,
        [&](PadSnapshot s) {
          std::lock_guard lock(mutex);
          published.push_back(std::move(s));
        },
        stop.get_token());
    SDL_TLSCleanup();  // the library's per-thread error text, kept for threads it did not start
  });
  ASSERT_TRUE(test::eventually([&] { return count() >= 1; }));
  EXPECT_EQ(last().family, 3);

  SDL_Joystick* pad = attach(0x054C, 0x0CE6, "DualSense Wireless Controller", kStandardButtons, 0);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  std::filesystem::create_directory(dev / "input");
  std::ofstream(dev / "input" / "event5").put('x');
  EXPECT_TRUE(test::eventually([&] { return last().pressed_names == std::vector<std::string>{"south"}; }));
  EXPECT_EQ(last().family, 1);

  // While the pad is open the loop keeps reading it without any notice.
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
  SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
  EXPECT_TRUE(test::eventually([&] { return last().pressed_names == std::vector<std::string>{"east"}; }));

  TearDown();
  opened_.clear();
  attached_.clear();
  EXPECT_TRUE(test::eventually([&] { return last().family == 3 && last().library.empty(); }));

  stop.request_stop();
  std::ofstream(dev / "input" / "event6").put('x');  // wakes the loop to see the stop
  loop.join();
}

}  // namespace
}  // namespace vk::input
