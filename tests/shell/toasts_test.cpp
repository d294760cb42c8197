/*
 * Checks the value-level parts of toasts: colour text turned into Rgba, message text cut to
 * length, a style written out for debugging, and position names converted both ways. Each test
 * calls the functions directly and shares no state with the others, so they can run in any order.
 */
#include "shell/toasts.h"

#include <gtest/gtest.h>

#include "config/config.h"

namespace vk::shell {
namespace {

// Blanks around the text and leading # signs are dropped, then exactly six or eight hex digits
// must remain. Six digits get alpha 255; in ff800080 the last pair, 80, gives alpha 128. The
// +f+f+f row has the right length but is refused because a sign is not a digit.
TEST(Toasts, HexColours) {
  struct Case {
    std::string_view text;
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

TEST(Toasts, TextIsCutAtTwoThousandCharacters) {
  std::string exact(2000, 'a');
  EXPECT_EQ(truncate_toast_text(exact), exact);
  EXPECT_EQ(truncate_toast_text(exact + "b"), exact);

  // The 2000th character takes four bytes: the cut falls after it.
  std::string wide = std::string(1999, 'a') + "\xF0\x9F\x98\x80" + "z";
  // The limit counts characters, not bytes: 1999 letters and one four-byte character make 2000
  // characters in 2003 bytes, and only the z goes.
  EXPECT_EQ(truncate_toast_text(wide), std::string(1999, 'a') + "\xF0\x9F\x98\x80");
  std::string multibyte;
  for (int i = 0; i < 2001; ++i) multibyte += "é";
  // 2001 two-byte characters lose one, leaving 2000 characters in 4000 bytes.
  EXPECT_EQ(truncate_toast_text(multibyte).size(), 4000u);
}

TEST(Toasts, StyleDebugListsEveryFieldInOrder) {
  EXPECT_EQ(toast_style_debug({}),
            "ToastStyle { accent: None, background: None, text: None, duration: None, image: None }");
  ToastStyle s;
  s.accent = Rgba{255, 128, 0, 255};
  s.duration = 2.5f;
  s.image = "/p/assets/a.png";
  EXPECT_EQ(toast_style_debug(s),
            "ToastStyle { accent: Some([255, 128, 0, 255]), background: None, text: None, duration: Some(2.5), "
            "image: Some(\"/p/assets/a.png\") }");
}

TEST(Toasts, PositionNamesRoundTripAndAreCaseSensitive) {
  using config::ToastPos;
  for (auto pos : {ToastPos::TopLeft, ToastPos::TopRight, ToastPos::MidLeft, ToastPos::MidRight,
                   ToastPos::BottomLeft, ToastPos::BottomRight}) {
    auto back = config::toast_pos_variant_from_name(config::toast_pos_name(pos));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, pos);
  }
  EXPECT_EQ(config::toast_pos_name(ToastPos::MidLeft), "mid_left");
  // Names must match in case too, and the error lists the accepted ones.
  auto bad = config::toast_pos_variant_from_name("Top_Right");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "unknown variant `Top_Right`, expected one of `top_left`, `top_right`, `mid_left`, `mid_right`, "
            "`bottom_left`, `bottom_right`");
}

}  // namespace
}  // namespace vk::shell
