#include "input/key_spec.h"

#include <gtest/gtest.h>

namespace vk::input {
namespace {

KeySpec xi(uint32_t code) { return {"", "xinput", code, true}; }
KeySpec di(uint32_t code) { return {"", "dinput", code, true}; }
KeySpec raw(uint32_t code) { return {"", "dinput_raw", code, true}; }
KeySpec key(std::string name) { return {std::move(name), "", 0, false}; }

TEST(KeySpec, Parse) {
  struct Case {
    std::string_view text;
    KeySpec want;
  } cases[] = {
      {"controller_a", xi(0x1000)},
      {"a", xi(0x1000)},
      {"A", xi(0x1000)},
      {"Controller A", xi(0x1000)},
      {"R Stick", xi(0x80)},
      {"r-stick", xi(0x80)},
      {"RStick", xi(0x80)},
      {"D-Pad Left", xi(0x4)},
      {"controller_dpad_up", xi(0x1)},
      {"lstick", xi(0x40)},
      {"back", xi(0x20)},
      {"cross", di(0)},
      {"CROSS", di(0)},
      {"south", di(0)},
      {"lt", di(6)},
      {"zl", di(6)},
      {"mode", di(12)},
      {"options", di(11)},
      {"dinput_raw_42", raw(42)},
      {"dinput_raw_+42", raw(42)},
      {"dinput_raw_4294967295", raw(4294967295u)},
      {"dinput_raw_-1", key("dinput_raw_-1")},
      {"dinput_raw_4294967296", key("dinput_raw_4294967296")},
      {"dinput_raw_", key("dinput_raw_")},
      {"  left stick click ", key("left stick click")},
      {"Space", key("Space")},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_key_spec(c.text), c.want) << c.text;
  EXPECT_EQ(parse_key_spec(""), std::nullopt);
  EXPECT_EQ(parse_key_spec(" \t "), std::nullopt);
}

TEST(KeySpec, NormalizeCollapsesUnderscorePairsOnce) {
  EXPECT_EQ(normalize_button_name(" D-Pad  Up "), "d_pad_up");
  EXPECT_EQ(normalize_button_name("a___b"), "a__b");
  EXPECT_EQ(normalize_button_name("a____b"), "a__b");
}

TEST(KeySpec, Names) {
  struct Case {
    KeySpec spec;
    std::string_view want;
  } cases[] = {
      {xi(0x1000), "controller_a"}, {xi(0x0400), "controller_0x0400"}, {xi(0x3000), "controller_0x3000"},
      {xi(0x40), "controller_ls"},  {xi(0x1), "controller_dpad_up"},   {di(3), "west"},
      {di(17), "din_17"},           {raw(7), "dinput_raw_7"},          {key("Left Shift"), "Left Shift"},
  };
  for (const auto& c : cases) EXPECT_EQ(gamepad_button_name(c.spec), c.want) << c.want;
}

// Every name the namer gives for a button reads back as that button, or as
// the same position on the other kind of pad.
TEST(KeySpec, ProducedNamesParseBack) {
  for (uint16_t bit = 1; bit != 0; bit <<= 1) {
    if (!(bit & kXInputKnownBits)) continue;
    EXPECT_EQ(parse_key_spec(gamepad_button_name(xi(bit))), xi(bit)) << bit;
  }
  for (uint32_t i = 0; i < DINPUT_BUTTON_NAMES.size(); ++i) {
    auto back = parse_key_spec(gamepad_button_name(di(i)));
    ASSERT_TRUE(back) << i;
    if (back->device == "xinput") {
      EXPECT_EQ(xinput_button_name(static_cast<uint16_t>(back->code)), DINPUT_BUTTON_NAMES[i]);
    } else {
      EXPECT_EQ(*back, di(i));
    }
  }
  for (uint32_t code : {0u, 65540u, 4294967295u}) EXPECT_EQ(parse_key_spec(gamepad_button_name(raw(code))), raw(code));
}

TEST(KeySpec, XInputPositionNames) {
  EXPECT_EQ(xinput_button_name(0x1000), "south");
  EXPECT_EQ(xinput_button_name(0x100), "l1");
  EXPECT_EQ(xinput_button_name(0x0400), std::nullopt);
  EXPECT_EQ(xinput_button_name(0x3000), std::nullopt);
  EXPECT_EQ(xinput_button_name(0), std::nullopt);
  for (uint16_t bit = 1; bit != 0; bit <<= 1) {
    if (auto name = xinput_button_name(bit)) {
      EXPECT_EQ(parse_xinput_position_name(*name), bit);
    }
  }
  EXPECT_EQ(parse_xinput_position_name("South"), std::nullopt);
  EXPECT_EQ(parse_xinput_position_name("l2"), std::nullopt);
}

TEST(KeySpec, Families) {
  struct Case {
    std::string_view name;
    std::optional<uint16_t> vendor;
    ControllerFamily want;
  } cases[] = {
      {"Pro Controller", 0x057E, ControllerFamily::Nintendo},
      {"Sony Thing", 0x057E, ControllerFamily::Nintendo},  // the vendor decides first
      {"Joy-Con (L)", std::nullopt, ControllerFamily::Nintendo},
      {"DualSense Wireless Controller", std::nullopt, ControllerFamily::PlayStation},
      {"generic sony pad", 0x1234, ControllerFamily::PlayStation},
      {"Nintendo Switch Sony", std::nullopt, ControllerFamily::PlayStation},  // PlayStation words are tested first
      {"Xbox 360 Controller", 0x045E, ControllerFamily::Other},
      {"", std::nullopt, ControllerFamily::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(controller_family(c.name, c.vendor), c.want) << c.name;
  EXPECT_EQ(playstation_generation(std::nullopt), PlayStationGeneration::Ps5);
  EXPECT_EQ(playstation_generation(0x09CC), PlayStationGeneration::Ps4);
  EXPECT_EQ(playstation_generation(0x05C4), PlayStationGeneration::Ps4);
  EXPECT_EQ(playstation_generation(0x0CE6), PlayStationGeneration::Ps5);
  EXPECT_EQ(playstation_generation(0x1234), PlayStationGeneration::Ps5);
}

}  // namespace
}  // namespace vk::input
