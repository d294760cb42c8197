/*
 * Checks how the overlay finds the parts of a frame that must be sent again. Two tests paint real
 * commands and look at the box the painter records for each; the third hands overlay_changed_areas
 * the commands and boxes of two frames and checks the areas it returns. Commands and boxes go
 * together by index. A box is half-open: left and top belong to it, right and bottom do not.
 */
#include "overlay/changed_areas.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>

#include "golden_image.h"
#include "overlay/painter.h"
#include "support/test_support.h"

namespace vk::overlay {
namespace {

using test::frame_words;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kHalfBlue{0, 0, 255, 128};

cmd::Text text(std::string s, float x, float y, float size, std::string halign = "", bool bold = false) {
  cmd::Text t;
  t.text = std::move(s);
  t.x = x;
  t.y = y;
  t.size = size;
  t.halign = std::move(halign);
  t.bold = bold;
  return t;
}

// A command's box must hold every pixel it paints: a pixel outside would be
// left stale on the screen when only the changed areas are sent.
TEST(CommandBoxesTest, HoldEveryPixelTheCommandPainted) {
  vk::test::TempDir dir;
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0, 1, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The Image command below names this file by path, so it has to be on disk before painting
    // starts.
    cairo_surface_write_to_png(s, (dir / "green.png").c_str());
    cairo_surface_destroy(s);
  }
  auto frame = std::make_shared<CaptureFrame>();
  frame->width = 2;
  frame->height = 2;
  // 2 x 2 pixels of 4 bytes make 16; the value 200 in every byte differs from the background of
  // both modes.
  frame->pixels.assign(16, 200);
  cmd::Text clipped = text("clipped", 10, 30, 16);
  clipped.clip = cmd::TextClip{12, 30};
  // Shapes that easily paint outside a box worked out too simply: wide strokes, fractional edges,
  // negative sides, text reaching left of its x, and shapes cut by the frame's edge.
  const std::vector<OverlayDrawCommand> commands = {
      cmd::Line{10, 10, 90, 60, kRed, 1},
      cmd::Line{50, 5, 50, 75, kRed, 9.5f},
      cmd::Line{-20, 40, 30, 41, kHalfBlue, 3},
      cmd::Rect{20, 20, 40, 30, kRed, kHalfBlue, 7, 0, false},
      cmd::Rect{70, 60, -30, -25, kRed, kRed, 0, 6, true},
      cmd::Rect{10.5f, 10.5f, 50, 20, kRed, kHalfBlue, 3.5f, 8, true},
      cmd::Gradient{5, 5, 60, 40, kRed, kHalfBlue, 10, 45},
      cmd::Circle{50, 40, 20, kRed, 6, false},
      cmd::Circle{10, 70, 15, kHalfBlue, 1, true},
      cmd::Polygon{{{20, 10}, {90, 30}, {15, 70}, {60, 75}}, kRed},
      text("Kova 42", 4, 4, 18),
      text("Wide right", 96, 40, 14, "right", true),
      text("centre", 50, 60, 12, "center"),
      text("Edge", 80, -6, 20),
      clipped,
      cmd::Image{(dir / "green.png").string(), 30, 30, 25, 17, 0.8f, 4},
      cmd::CaptureImage{frame, 1, 0, 60, 5, 30, 20, 1},
  };
  for (PaintMode mode : {PaintMode::smooth, PaintMode::color_key}) {
    const uint32_t background = mode == PaintMode::smooth ? 0 : 0xFF000000u;
    for (size_t i = 0; i < commands.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " command " << i);
      // A new painter for each command, so that each pixel off the background is this command's
      // and its box is at index 0.
      OverlayPainter p(mode);
      p.begin_frame(100, 80);
      p.paint(commands[i]);
      ASSERT_EQ(p.command_boxes().size(), 1u);
      const PixelBox box = p.command_boxes()[0];
      const auto words = frame_words(p);
      int painted = 0;
      for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 100; ++x) {
          if (words[static_cast<size_t>(y) * 100 + x] == background) continue;
          ++painted;
          EXPECT_TRUE(x >= box.left && x < box.right && y >= box.top && y < box.bottom) << x << "," << y;
        }
      }
      // Without this a command that painted nothing would pass the loop above unnoticed.
      EXPECT_GT(painted, 0);
    }
  }
}

TEST(CommandBoxesTest, NextFrameKeepsTheLastOnesAndNothingShownHasNoBox) {
  OverlayPainter p(PaintMode::smooth);
  p.begin_frame(50, 50);
  p.paint(cmd::Rect{10, 10, 5, 5, kRed, kRed, 0, 0, true});
  p.begin_frame(50, 50);
  p.paint(cmd::Rect{200, 10, 5, 5, kRed, kRed, 0, 0, true});  // beyond the frame
  p.paint(cmd::Polygon{{{1, 1}, {2, 2}}, kRed});              // fewer than three points
  ASSERT_EQ(p.previous_command_boxes().size(), 1u);
  EXPECT_FALSE(p.previous_command_boxes()[0].empty());
  // Commands that show nothing still get an entry, an empty box, which keeps the boxes in step
  // with the commands.
  ASSERT_EQ(p.command_boxes().size(), 2u);
  EXPECT_TRUE(p.command_boxes()[0].empty());
  EXPECT_TRUE(p.command_boxes()[1].empty());
}

TEST(ChangedAreasTest, FollowTheCommandsThatDiffer) {
  const OverlayDrawCommand a = cmd::Rect{0, 0, 10, 10, kRed, kRed, 0, 0, true};
  const OverlayDrawCommand b = cmd::Rect{500, 0, 10, 10, kRed, kRed, 0, 0, true};
  const OverlayDrawCommand c = cmd::Rect{0, 500, 10, 10, kRed, kRed, 0, 0, true};
  const OverlayDrawCommand c2 = cmd::Rect{0, 500, 10, 10, kHalfBlue, kRed, 0, 0, true};
  // A GIF may show another picture in the next frame, so its box is expected even when the command
  // is equal.
  const OverlayDrawCommand gif = cmd::Image{"spin.GIF", 900, 900, 10, 10, 1, 0};
  // Each box is its rectangle with 2 pixels more on each side, cut at 0: x 500 and width 10 give
  // 498 to 512.
  const PixelBox box_a{0, 0, 12, 12}, box_b{498, 0, 512, 12}, box_c{0, 498, 12, 512}, box_gif{898, 898, 912, 912};
  using Boxes = std::vector<PixelBox>;
  // Expected areas are listed by top, then left. In "inserted", c moves from index 1 to 2 and
  // still must not count as changed; in "boxes missing" the old command has no box, so the whole
  // frame is expected.
  struct Case {
    const char* name;
    std::vector<OverlayDrawCommand> before;
    Boxes before_boxes;
    std::vector<OverlayDrawCommand> now;
    Boxes now_boxes;
    Boxes expected;
  } cases[] = {
      {"same", {a, b, c}, {box_a, box_b, box_c}, {a, b, c}, {box_a, box_b, box_c}, {}},
      {"middle changed", {a, b, c}, {box_a, box_b, box_c}, {a, c, c}, {box_a, box_c, box_c}, {box_b, box_c}},
      {"colour changed", {a, c}, {box_a, box_c}, {a, c2}, {box_a, box_c}, {box_c}},
      {"inserted", {a, c}, {box_a, box_c}, {a, b, c}, {box_a, box_b, box_c}, {box_b}},
      {"removed", {a, b, c}, {box_a, box_b, box_c}, {a, c}, {box_a, box_c}, {box_b}},
      {"gif", {a, gif}, {box_a, box_gif}, {a, gif}, {box_a, box_gif}, {box_gif}},
      {"boxes missing", {a}, {}, {a}, {box_a}, {PixelBox{0, 0, 1000, 1000}}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Boxes got = overlay_changed_areas(t.before, t.before_boxes, t.now, t.now_boxes, 1000, 1000);
    // The order of the returned areas is not part of the check, so they are sorted before
    // comparing.
    std::ranges::sort(got, {}, [](const PixelBox& p) { return std::pair(p.top, p.left); });
    EXPECT_EQ(got, t.expected);
  }
  // Near boxes go out as one; many far ones as a few that hold them all.
  EXPECT_EQ(overlay_changed_areas({a}, Boxes{box_a}, {b}, Boxes{PixelBox{4, 4, 20, 20}}, 1000, 1000),
            (Boxes{{0, 0, 20, 20}}));
  std::vector<OverlayDrawCommand> before, now;
  Boxes before_boxes, now_boxes;
  for (int i = 0; i < 49; ++i) {
    // A 7 x 7 grid in steps of 300: i = 10 gives x 900, y 300. Boxes are 150 wide, so 150 pixels
    // stay free between neighbours.
    const int x = i % 7 * 300, y = i / 7 * 300;
    before.push_back(cmd::Rect{float(x), float(y), 5, 5, kRed, kRed, 0, 0, true});
    now.push_back(cmd::Rect{float(x), float(y), 5, 5, kHalfBlue, kRed, 0, 0, true});
    before_boxes.push_back(PixelBox{x, y, x + 150, y + 150});
    now_boxes.push_back(before_boxes.back());
  }
  const Boxes areas = overlay_changed_areas(before, before_boxes, now, now_boxes, 2000, 2000);
  EXPECT_LE(areas.size(), 16u);
  // Each changed box must lie within one single area; being covered by several together is not
  // enough.
  for (const PixelBox& b : now_boxes) {
    EXPECT_TRUE(std::ranges::any_of(areas,
                                    [&](const PixelBox& a) {
                                      return a.left <= b.left && a.top <= b.top && a.right >= b.right &&
                                             a.bottom >= b.bottom;
                                    }))
        << b.left << "," << b.top;
  }
}

}  // namespace
}  // namespace vk::overlay
