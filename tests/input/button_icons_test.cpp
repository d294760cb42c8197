#include "input/button_icons.h"

#include <gtest/gtest.h>

#include <set>

#include "fake_input.h"

namespace vk::input {
namespace {

using K = PreferredControllerKind;

KeySpec di(uint32_t code) { return {"", "dinput", code, true}; }
KeySpec xi(uint32_t code) { return {"", "xinput", code, true}; }

std::optional<std::string> icon_name(const KeySpec& spec, K kind) {
  auto icon = gamepad_icon(spec, kind);
  if (!icon) return std::nullopt;
  return icon->name;
}

TEST(ButtonIcons, NamesByFamily) {
  struct Case {
    KeySpec spec;
    K kind;
    std::optional<std::string> want;
  } cases[] = {
      {di(4), K::XInput, "xinput_lb"},     {di(4), K::Ps5, "ps5_l1"},          {di(4), K::Generic, "din_l1"},
      {di(9), K::XInput, "xinput_rs"},     {xi(0x1000), K::Ps4, "ps4_south"},  {xi(0x1000), K::XInput, "xinput_south"},
      {di(6), K::XInput, std::nullopt},    {di(7), K::XInput, std::nullopt},   {di(12), K::XInput, std::nullopt},
      {di(12), K::Ps4, std::nullopt},      {di(12), K::Generic, "din_mode"},   {di(17), K::Generic, std::nullopt},
      {xi(0x3000), K::XInput, std::nullopt}, {xi(0x0400), K::Generic, std::nullopt},
      {{"", "dinput_raw", 4, true}, K::Generic, std::nullopt},
      {{"space", "", 0, false}, K::XInput, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icon_name(c.spec, c.kind), c.want) << c.spec.device << c.spec.code << " " << static_cast<int>(c.kind);
  }
}

TEST(ButtonIcons, SixtyThreeIconsOfTheirSetsFill) {
  int count = 0;
  struct Set {
    K kind;
    // south, east, north, west
    std::array<std::string_view, 4> face_fills;
  } sets[] = {
      {K::XInput, {"#7DB700", "#EF4E29", "#FEB504", "#009FEB"}},
      {K::Ps4, {"#7C66E8", "#FF6666", "#40E2A0", "#FF69F8"}},
      {K::Ps5, {"#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF"}},
      {K::Generic, {"#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF"}},
  };
  for (const auto& set : sets) {
    std::set<std::string> names;
    for (uint32_t i = 0; i < DINPUT_BUTTON_NAMES.size(); ++i) {
      auto icon = gamepad_icon(di(i), set.kind);
      if (!icon) continue;
      names.insert(icon->name);
      EXPECT_NE(icon->svg.find("width=\"64\" height=\"64\""), std::string::npos) << icon->name;
      EXPECT_EQ(gamepad_icon_svg(icon->name), icon->svg) << icon->name;
      // Index 0..3 are south, east, north, west.
      const std::string_view fill = i < 4 ? set.face_fills[i] : "#FFFFFF";
      EXPECT_NE(icon->svg.find("fill=\"" + std::string(fill) + "\""), std::string::npos) << icon->name;
    }
    // The XInput set has no l2, r2 or mode; the PlayStation sets no mode.
    count += static_cast<int>(names.size());
  }
  EXPECT_EQ(count, 14 + 16 + 16 + 17);
  EXPECT_EQ(gamepad_icon_svg("xinput_l2"), std::nullopt);
  EXPECT_EQ(gamepad_icon_svg("din_"), std::nullopt);
}

TEST(ButtonIcons, PreferredKind) {
  test::FakeInput none;
  EXPECT_EQ(preferred_controller_kind(none), K::Generic);

  test::FakeInput xbox;
  xbox.pads = [](uint32_t slot, auto) { return slot == 2 ? std::optional(test::pad_with(0)) : std::nullopt; };
  xbox.family = 1;
  xbox.generation = 0;
  EXPECT_EQ(preferred_controller_kind(xbox), K::XInput);

  test::FakeInput ps;
  ps.family = 1;
  ps.generation = 0;
  EXPECT_EQ(preferred_controller_kind(ps), K::Ps4);
  ps.generation = 2;  // no kind reported
  EXPECT_EQ(preferred_controller_kind(ps), K::Ps5);
  ps.family = 2;
  EXPECT_EQ(preferred_controller_kind(ps), K::Generic);
}

}  // namespace
}  // namespace vk::input
