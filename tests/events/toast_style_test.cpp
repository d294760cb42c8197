/*
 * Checks that toast text is cut by characters rather than bytes, that a style prints all its
 * fields in a fixed order, and that toast positions convert to names and back. The tests share no
 * state and can run in any order.
 */
#include "events/toast_style.h"

#include <gtest/gtest.h>

#include "config/config.h"

namespace vk::events {
namespace {

TEST(Toasts, TextIsCutAtTwoThousandCharacters) {
  std::string exact(2000, 'a');
  EXPECT_EQ(truncate_toast_text(exact), exact);
  EXPECT_EQ(truncate_toast_text(exact + "b"), exact);

  // The 2000th character takes four bytes: the cut falls after it.
  std::string wide = std::string(1999, 'a') + "\xF0\x9F\x98\x80" + "z";
  EXPECT_EQ(truncate_toast_text(wide), std::string(1999, 'a') + "\xF0\x9F\x98\x80");
  std::string multibyte;
  // Each "é" takes two bytes, so 2001 of them are 4002 bytes and the cut leaves 2000 characters,
  // or 4000 bytes.
  for (int i = 0; i < 2001; ++i) multibyte += "é";
  EXPECT_EQ(truncate_toast_text(multibyte).size(), 4000u);
}

TEST(Toasts, StyleDebugListsEveryFieldInOrder) {
  EXPECT_EQ(toast_style_debug({}),
            "ToastStyle { accent: None, background: None, text: None, duration: None, image: None }");
  // Only three fields are set; the unset ones must still print, as None, in their own places.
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
  // Lookup does not fold case, and the error lists the accepted names in a fixed order.
  auto bad = config::toast_pos_variant_from_name("Top_Right");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "unknown variant `Top_Right`, expected one of `top_left`, `top_right`, `mid_left`, `mid_right`, "
            "`bottom_left`, `bottom_right`");
}

}  // namespace
}  // namespace vk::events
