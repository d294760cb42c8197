/*
 * Checks parse_hex_color on a table of texts: outer white space and leading # signs are dropped,
 * and six or eight hex digits must remain.
 */
#include "ui/colour.h"

#include <gtest/gtest.h>

namespace vk::ui {
namespace {

TEST(Colour, HexNotation) {
  struct Case {
    std::string_view text;
    // The fourth pair is alpha, 80 giving 128; without it alpha is 255.
    std::optional<Rgba> want;
  } cases[] = {
      {"#FF8000", Rgba{255, 128, 0, 255}},
      {"ff800080", Rgba{255, 128, 0, 128}},
      {"  ##ff8000\t", Rgba{255, 128, 0, 255}},
      {"0a0B0c", Rgba{10, 11, 12, 255}},
      {"#fff", std::nullopt},
      {"#ff80000", std::nullopt},
      {"#gg0000", std::nullopt},
      {"#ff80é0", std::nullopt},  // as many bytes as eight digits
      {"#+f+f+f", std::nullopt},
      {"# ff8000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace vk::ui
