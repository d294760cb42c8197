/*
 * Checks how texts become premultiplied colours and window sizes, with one table of accepted and
 * refused texts for each parser and direct calls for the rounding of the alpha step.
 */
#include "lua_api/values.h"

#include <gtest/gtest.h>

namespace vk::lua_api {
namespace {

TEST(LuaColor, TextsAndPremultipliedAlpha) {
  // An empty want means the text is refused. Alpha stands last: in 80ff4040 it is 64, so red
  // becomes 128 * 64 / 255 = 32.1, stored as 32.
  struct Case {
    std::string_view text;
    std::optional<ui::Rgba> want;
  } cases[] = {
      {"ff0000", ui::Rgba{255, 0, 0, 255}},
      {"##ff0000", ui::Rgba{255, 0, 0, 255}},
      {"  ff0000 ", ui::Rgba{255, 0, 0, 255}},
      {"#FF0000FF", ui::Rgba{255, 0, 0, 255}},
      {"ff000080", ui::Rgba{128, 0, 0, 128}},
      {"80ff4040", ui::Rgba{32, 64, 16, 64}},
      {"ff000000", ui::Rgba{0, 0, 0, 0}},
      {"fff", std::nullopt},
      {"ff00000", std::nullopt},
      {"ff+000", std::nullopt},
      {"gg0000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_lua_color(c.text), c.want) << c.text;
}

TEST(LuaColor, PremultiplyRoundsHalfUp) {
  EXPECT_EQ(premultiply(255, 128), 128);
  EXPECT_EQ(premultiply(1, 128), 1);   // 0.502 + 0.5
  EXPECT_EQ(premultiply(1, 127), 0);   // 0.498 + 0.5
  EXPECT_EQ(premultiply(200, 255), 200);
  EXPECT_EQ(premultiply(200, 0), 0);
}

TEST(WindowSize, PixelsPercentOrUnchanged) {
  using K = WindowSizeSpec::Kind;
  // Tabs and no-break spaces around the number are dropped like blanks. 1e999 is refused because
  // it is too large for a float.
  struct Case {
    std::string_view text;
    std::optional<WindowSizeSpec> want;
  } cases[] = {
      {"320", WindowSizeSpec{K::Pixels, 320}},
      {" 320.5 ", WindowSizeSpec{K::Pixels, 320.5f}},
      {"50 %", WindowSizeSpec{K::Percent, 50}},
      {"\t50%\u00a0", WindowSizeSpec{K::Percent, 50}},
      {"+1e2", WindowSizeSpec{K::Pixels, 100}},
      {"50%%", std::nullopt},
      {"%", std::nullopt},
      {"wide", std::nullopt},
      {"0x10", std::nullopt},
      {"1e999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_window_size_text(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vk::lua_api
