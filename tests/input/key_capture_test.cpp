#include "input/key_capture.h"

#include <gtest/gtest.h>

#include "fake_input.h"

namespace vk::input {
namespace {

using namespace std::chrono_literals;
using test::FakeInput;
using test::pad_with;

TEST(KeyCapture, AKeyHeldAtTheStartIsWaitedOut) {
  FakeInput in;
  // Q is held until 100 ms, then W is pressed from 200 ms.
  in.keys = [](uint32_t vk, auto at) { return (vk == 'Q' && at < 100ms) || (vk == 'W' && at >= 200ms); };
  EXPECT_EQ(capture_key_press(std::nullopt, in), "w");
  EXPECT_GE(in.elapsed, 200ms);
}

TEST(KeyCapture, ZeroTimeOutGivesNoneAfterOneScan) {
  FakeInput in;
  EXPECT_EQ(capture_key_press(0ns, in), std::nullopt);
  EXPECT_EQ(in.sleeps, 1);
}

TEST(KeyCapture, TimeOutWhileAKeyStaysHeld) {
  FakeInput in;
  in.keys = [](uint32_t vk, auto) { return vk == 'Q'; };
  EXPECT_EQ(capture_key_press(100ms, in), std::nullopt);
}

TEST(KeyCapture, GenericCodesAreScannedFirst) {
  FakeInput in;
  // Right Ctrl sets both the generic and the right-hand code.
  in.keys = [](uint32_t vk, auto at) { return at >= 30ms && (vk == 17 || vk == 163); };
  EXPECT_EQ(capture_key_press(std::nullopt, in), "ctrl");
}

TEST(KeyCapture, KeyHeldByName) {
  FakeInput in;
  in.keys = [](uint32_t vk, auto) { return vk == 32 || vk == 5; };
  EXPECT_TRUE(is_key_down(" Space", in));
  EXPECT_TRUE(is_key_name_pressed("mouse_x1", in));
  EXPECT_FALSE(is_key_down("enter", in));
  EXPECT_FALSE(is_key_down("nokey", in));
  EXPECT_FALSE(is_key_name_pressed("", in));
}

TEST(PadCapture, XInputButtonHeldAtTheStartReturnsAtOnceLowestBitFirst) {
  FakeInput in;
  in.pads = [](uint32_t slot, auto) { return slot == 1 ? std::optional(pad_with(0x3000)) : std::nullopt; };
  EXPECT_EQ(capture_gamepad_button(1s, in), (KeySpec{"", "xinput", 0x1000, true}));
  EXPECT_EQ(in.sleeps, 0);
}

TEST(PadCapture, UnknownXInputBitsAloneAreIgnored) {
  FakeInput in;
  in.pads = [](uint32_t slot, auto) { return slot == 0 ? std::optional(pad_with(0x0C00)) : std::nullopt; };
  EXPECT_EQ(capture_gamepad_button(100ms, in), std::nullopt);
}

TEST(PadCapture, OtherPadButtonsHeldAtTheStartNeverCount) {
  FakeInput in;
  // south is held, released at 100 ms, pressed again at 200 ms; east comes at 400 ms.
  in.dinput = [](auto at) {
    std::vector<std::string> held;
    if (at < 100ms || at >= 200ms) held.push_back("south");
    if (at >= 400ms) held.push_back("east");
    return held;
  };
  EXPECT_EQ(capture_gamepad_button(std::nullopt, in), (KeySpec{"", "dinput", 1, true}));
  EXPECT_GE(in.elapsed, 400ms);

  FakeInput only_south;
  only_south.dinput = [](auto) { return std::vector<std::string>{"south"}; };
  EXPECT_EQ(capture_gamepad_button(1s, only_south), std::nullopt);
}

TEST(PadCapture, RawCodesAgainstTheBaseline) {
  FakeInput in;
  in.raw = [](auto at) {
    std::vector<uint32_t> held{65540};
    if (at >= 60ms) held.push_back(65541);
    return held;
  };
  EXPECT_EQ(capture_gamepad_button(std::nullopt, in), (KeySpec{"", "dinput_raw", 65541, true}));
}

TEST(PadCapture, KeyHeldAtTheStartCountsAfterTheGuard) {
  FakeInput in;
  in.keys = [](uint32_t vk, auto) { return vk == 'K'; };
  EXPECT_EQ(capture_gamepad_button(std::nullopt, in), (KeySpec{"k", "", 0, false}));
  EXPECT_GT(in.elapsed, 250ms);

  FakeInput other;
  // L is held from the start; K comes at 40 ms, inside the guard, and counts.
  other.keys = [](uint32_t vk, auto at) { return vk == 'L' || (vk == 'K' && at >= 40ms); };
  EXPECT_EQ(capture_gamepad_button(std::nullopt, other), (KeySpec{"k", "", 0, false}));
  EXPECT_LT(other.elapsed, 250ms);
}

TEST(PadPressed, PositionsMatchAcrossPadKinds) {
  FakeInput xbox;
  xbox.pads = [](uint32_t slot, auto) { return slot == 3 ? std::optional(pad_with(0x1000 | 0x100)) : std::nullopt; };
  FakeInput other;
  other.dinput = [](auto) { return std::vector<std::string>{"dpad_up", "south"}; };
  struct Case {
    std::string_view name;
    bool on_xbox, on_other;
  } cases[] = {
      {"controller_a", true, true}, {"south", true, true},   {"cross", true, true},  {"lb", true, false},
      {"l1", true, false},          {"b", false, false},       {"dpad_up", false, true}, {"controller_b", false, false},
      {"l2", false, false},         {"dinput_raw_5", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_key_name_pressed(c.name, xbox), c.on_xbox) << c.name;
    EXPECT_EQ(is_key_name_pressed(c.name, other), c.on_other) << c.name;
  }
  EXPECT_FALSE(is_spec_pressed(KeySpec{"", "dinput", 17, true}, other));
  EXPECT_FALSE(is_spec_pressed(KeySpec{"", "xinput", 0x1100, true}, other));  // two bits: XInput only
  EXPECT_TRUE(is_spec_pressed(KeySpec{"", "xinput", 0x1100, true}, xbox));
}

}  // namespace
}  // namespace vk::input
