#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "golden_image.h"
#include "overlay/painter.h"
#include "overlay/text_face.h"
#include "support/test_support.h"

namespace vk::overlay {
namespace {

using test::frame_words;
using test::matches_golden;
using test::pixel_at;

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 200, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kYellow{255, 220, 0, 255};
constexpr Rgba kHalfRed{255, 0, 0, 128};  // "#FF000080" as the draw functions read it
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 16 x 16 PNG: opaque red on the left half, half-transparent blue on the
// right, with a white 4 x 4 square in the top-left corner.
void write_test_png(const std::filesystem::path& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  cairo_rectangle(cr, 0, 0, 8, 16);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
  cairo_rectangle(cr, 8, 0, 8, 16);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_rectangle(cr, 0, 0, 4, 4);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

std::shared_ptr<const CaptureFrame> test_capture_frame() {
  // 4 x 2 BGRA: a row of red, green, blue, white, then a row of grey.
  auto f = std::make_shared<CaptureFrame>();
  f->width = 4;
  f->height = 2;
  f->seq = 7;
  f->pixels = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255,
               128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255};
  return f;
}

struct Scene {
  const char* name;
  int width, height;
  std::vector<OverlayDrawCommand> (*commands)(const std::filesystem::path& image);
};

cmd::Text text(std::string s, float x, float y, Rgba color, float size, std::string halign = "", bool bold = false) {
  cmd::Text t;
  t.text = std::move(s);
  t.x = x;
  t.y = y;
  t.color = color;
  t.size = size;
  t.halign = std::move(halign);
  t.bold = bold;
  return t;
}

const Scene kScenes[] = {
    {"lines", 64, 48,
     [](const auto&) -> std::vector<OverlayDrawCommand> {
       return {cmd::Line{4, 4, 60, 44, kRed, 1}, cmd::Line{4, 40, 60, 8, kGreen, 5},
               cmd::Line{10, 24, 54, 24, Rgba{0, 128, 255, 128}, 3}};
     }},
    {"rects", 64, 48,
     [](const auto&) -> std::vector<OverlayDrawCommand> {
       return {cmd::Rect{4, 4, 24, 16, kOpaqueWhite, kOpaqueWhite, 1, 0, false},
               cmd::Rect{34, 4, 26, 16, kRed, kYellow, 2, 0, true},
               cmd::Rect{4, 26, 40, 18, kGreen, kOpaqueWhite, 0, 50, true},
               cmd::Rect{48, 26, 12, 18, kRed, kBlue, 0, 0, false}};
     }},
    {"gradients", 64, 48,
     [](const auto&) -> std::vector<OverlayDrawCommand> {
       return {cmd::Gradient{2, 2, 28, 44, kRed, kBlue, 0, 90},
               cmd::Gradient{34, 2, 28, 44, kYellow, Rgba{0, 200, 0, 0}, 8, 135}};
     }},
    {"circles", 64, 48,
     [](const auto&) -> std::vector<OverlayDrawCommand> {
       return {cmd::Circle{16, 16, 12, kRed, 1, true}, cmd::Circle{46, 16, 12, kOpaqueWhite, 3, false},
               cmd::Circle{32, 34, 12, Rgba{0, 0, 255, 160}, 1, true}};
     }},
    {"text", 96, 56,
     [](const auto&) -> std::vector<OverlayDrawCommand> {
       return {text("Kova 42", 2, 2, kOpaqueWhite, 14), text("Bold", 94, 18, kYellow, 14, "right", true),
               text("centre", 48, 36, kGreen, 12, "center")};
     }},
    {"text_clip", 96, 24,
     [](const auto&) -> std::vector<OverlayDrawCommand> {
       cmd::Text t = text("clipped text", 2, 4, kOpaqueWhite, 14);
       t.clip = cmd::TextClip{10, 50};
       return {cmd::Line{10, 0, 10, 24, kRed, 1}, cmd::Line{60, 0, 60, 24, kRed, 1}, t};
     }},
    {"polygons", 64, 48,
     [](const auto&) -> std::vector<OverlayDrawCommand> {
       std::vector<Point> star;
       for (int i = 0; i < 5; ++i) {
         double a = -M_PI / 2 + i * 4 * M_PI / 5;
         star.push_back(Point{static_cast<float>(22 + 20 * std::cos(a)), static_cast<float>(24 + 20 * std::sin(a))});
       }
       return {cmd::Polygon{star, kYellow}, cmd::Polygon{{{44, 6}, {62, 42}, {40, 42}}, Rgba{0, 200, 0, 128}}};
     }},
    {"images", 64, 32,
     [](const auto& png) -> std::vector<OverlayDrawCommand> {
       return {cmd::Image{png.string(), 2, 2, 28, 28, 1, 0}, cmd::Image{png.string(), 34, 2, 28, 28, 0.5f, 10}};
     }},
    {"capture", 48, 32,
     [](const auto&) -> std::vector<OverlayDrawCommand> {
       auto f = test_capture_frame();
       return {cmd::CaptureImage{f, 1, f->seq, 4, 4, 40, 24, 0.75f}};
     }},
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

class GoldenTest : public ::testing::TestWithParam<std::tuple<Scene, PaintMode>> {};

TEST_P(GoldenTest, MatchesTheGoldenImage) {
  const auto& [scene, mode] = GetParam();
  vk::test::TempDir dir;
  write_test_png(dir / "picture.png");
  OverlayPainter painter(mode);
  painter.begin_frame(scene.width, scene.height);
  for (const auto& c : scene.commands(dir / "picture.png")) EXPECT_TRUE(painter.paint(c));
  EXPECT_TRUE(matches_golden(painter, std::string(scene.name) + (mode == PaintMode::smooth ? "_smooth" : "_key")));
}

INSTANTIATE_TEST_SUITE_P(Scenes, GoldenTest,
                         ::testing::Combine(::testing::ValuesIn(kScenes),
                                            ::testing::Values(PaintMode::smooth, PaintMode::color_key)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == PaintMode::smooth ? "_smooth" : "_key");
                         });

// Paints commands on a fresh frame.
OverlayPainter& paint(OverlayPainter& p, int w, int h, std::vector<OverlayDrawCommand> commands) {
  p.begin_frame(w, h);
  for (const auto& c : commands) p.paint(c);
  return p;
}

TEST(PainterTest, HalfTransparentColourPaintsHalfTransparentPureRed) {
  OverlayPainter smooth(PaintMode::smooth);
  paint(smooth, 8, 8, {cmd::Rect{0, 0, 8, 8, kHalfRed, kHalfRed, 0, 0, true}});
  EXPECT_EQ(pixel_at(smooth, 4, 4), kHalfRed);
  // The colour-key window has no partial transparency: the alpha is dropped.
  OverlayPainter key(PaintMode::color_key);
  paint(key, 8, 8, {cmd::Rect{0, 0, 8, 8, kHalfRed, kHalfRed, 0, 0, true}});
  EXPECT_EQ(pixel_at(key, 4, 4), kRed);
  EXPECT_EQ(pixel_at(key, 0, 0), kRed);
}

TEST(PainterTest, RunsOfPixelsBlendAsSinglePixelsDo) {
  // A wide rectangle is painted in runs, many pixels at a time; a rectangle
  // one pixel wide pixel by pixel. Over the same varied pixels, each column
  // of the wide one must equal the narrow one at that column, word for word.
  constexpr int kW = 37, kH = 3;
  const std::vector<OverlayDrawCommand> under = {
      cmd::Gradient{0, 0, kW, kH, Rgba{0, 40, 255, 30}, Rgba{255, 255, 0, 255}, 0, 0}};
  for (Rgba colour : {kHalfRed, Rgba{40, 200, 90, 180}, kBlue, Rgba{255, 255, 255, 1}}) {
    SCOPED_TRACE(testing::Message() << int(colour.a));
    auto over = under;
    over.emplace_back(cmd::Rect{0, 0, kW, kH, colour, colour, 0, 0, true});
    OverlayPainter wide(PaintMode::smooth);
    const auto wide_words = frame_words(paint(wide, kW, kH, over));
    for (int x = 0; x < kW; ++x) {
      over.back() = cmd::Rect{static_cast<float>(x), 0, 1, kH, colour, colour, 0, 0, true};
      OverlayPainter narrow(PaintMode::smooth);
      const auto narrow_words = frame_words(paint(narrow, kW, kH, over));
      for (int y = 0; y < kH; ++y) EXPECT_EQ(wide_words[y * kW + x], narrow_words[y * kW + x]) << x << "," << y;
    }
  }
}

TEST(PainterTest, EmptyFramesAreTransparentOrBlack) {
  OverlayPainter smooth(PaintMode::smooth), key(PaintMode::color_key);
  paint(smooth, 4, 4, {cmd::Rect{0, 0, 4, 4, kRed, kRed, 0, 0, true}});
  paint(smooth, 4, 4, {});  // the next frame starts clear again
  EXPECT_EQ(pixel_at(smooth, 2, 2), (Rgba{0, 0, 0, 0}));
  paint(key, 4, 4, {});
  EXPECT_EQ(pixel_at(key, 2, 2), (Rgba{0, 0, 0, 255}));
}

TEST(PainterTest, RoundedCornersAreClampedToHalfTheShorterSide) {
  // 100 x 40 with radius 50: the corners are rounded by 20, so the middle of
  // the left edge is filled and the very corner is not.
  OverlayPainter p(PaintMode::smooth);
  paint(p, 100, 40, {cmd::Rect{0, 0, 100, 40, kRed, kRed, 0, 50, true}});
  EXPECT_EQ(pixel_at(p, 1, 1).a, 0);
  EXPECT_EQ(pixel_at(p, 1, 20), kRed);
  EXPECT_EQ(pixel_at(p, 50, 1), kRed);
  EXPECT_EQ(pixel_at(p, 4, 4).a, 0);     // outside a 20-pixel corner arc
  EXPECT_EQ(pixel_at(p, 10, 10), kRed);  // inside it
}

TEST(PainterTest, BordersOfRectanglesFollowTheirWidth) {
  struct Case {
    PaintMode mode;
    bool filled;
    float width;
    bool border;
  } cases[] = {
      {PaintMode::smooth, false, 0, true},      {PaintMode::color_key, false, 0, true},
      {PaintMode::smooth, true, 0.5f, true},    {PaintMode::color_key, true, 0.5f, false},
      {PaintMode::smooth, true, 0, false},      {PaintMode::color_key, true, 0, false},
  };
  for (const auto& c : cases) {
    OverlayPainter p(c.mode);
    // At half pixels a 1-pixel smooth border covers exactly the row of pixels 2.
    paint(p, 20, 20, {cmd::Rect{2.5f, 2.5f, 15, 15, kRed, kBlue, c.width, 0, c.filled}});
    SCOPED_TRACE(::testing::Message() << "mode " << int(c.mode) << " filled " << c.filled << " width " << c.width);
    Rgba edge = pixel_at(p, 10, 2);
    EXPECT_EQ(edge.b, c.border ? 255 : 0);
    if (c.border) {
      EXPECT_EQ(edge, kBlue);
    }
    const Rgba empty{0, 0, 0, static_cast<uint8_t>(c.mode == PaintMode::smooth ? 0 : 255)};
    EXPECT_EQ(pixel_at(p, 10, 10), c.filled ? kRed : empty);
  }
}

// The largest difference of any channel between two frames of one size.
int largest_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = a.size() == b.size() ? 0 : 256;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    for (int c = 0; c < 32; c += 8) worst = std::max(worst, std::abs(int((a[i] >> c) & 0xFF) - int((b[i] >> c) & 0xFF)));
  }
  return worst;
}

TEST(PainterTest, LinesReachingFarBeyondTheFrameKeepTheirEdges) {
  // Each pair shows the same edges within the frame: one line ends just
  // beyond it, the other a million pixels away. Working out the far one's
  // edges must lose no precision near the frame.
  constexpr int kW = 120, kH = 90;
  struct Case {
    const char* name;
    OverlayDrawCommand near_shape, far_shape;
  } cases[] = {
      {"line across the frame", cmd::Line{-60, 20, 180, 94, kHalfRed, 2.5f},
       cmd::Line{-982980, -303047, 983100, 303161, kHalfRed, 2.5f}},
      {"line ending in the frame", cmd::Line{50.25f, 40.75f, 290.25f, 114.75f, kGreen, 3},
       cmd::Line{50.25f, 40.75f, 983090.25f, 303144.75f, kGreen, 3}},
      {"steep line ending in the frame", cmd::Line{70.5f, 60.25f, 33.5f, -59.75f, kBlue, 1.5f},
       cmd::Line{70.5f, 60.25f, -303033.5f, -982979.75f, kBlue, 1.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayPainter near_painter(PaintMode::smooth), far_painter(PaintMode::smooth);
    const auto near_words = frame_words(paint(near_painter, kW, kH, {c.near_shape}));
    EXPECT_NE(near_words, std::vector<uint32_t>(near_words.size(), 0u));
    EXPECT_LE(largest_difference(near_words, frame_words(paint(far_painter, kW, kH, {c.far_shape}))), 1);
  }
}

TEST(PainterTest, GradientRunsAlongItsAngle) {
  struct Case {
    float angle;
    int sx, sy, ex, ey;  // where the start and end colours show
  } cases[] = {{0, 1, 20, 38, 20}, {90, 20, 1, 20, 38}, {135, 38, 1, 1, 38}, {180, 38, 20, 1, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    OverlayPainter p(PaintMode::smooth);
    paint(p, 40, 40, {cmd::Gradient{0, 0, 40, 40, kRed, kBlue, 0, c.angle}});
    Rgba start = pixel_at(p, c.sx, c.sy), end = pixel_at(p, c.ex, c.ey);
    EXPECT_GT(start.r, 220);
    EXPECT_LT(start.b, 35);
    EXPECT_GT(end.b, 220);
    EXPECT_LT(end.r, 35);
  }
  // The colour-key mode has no gradients: a flat fill of the first colour.
  OverlayPainter key(PaintMode::color_key);
  paint(key, 40, 40, {cmd::Gradient{0, 0, 40, 40, kRed, kBlue, 0, 90}});
  EXPECT_EQ(pixel_at(key, 20, 1), kRed);
  EXPECT_EQ(pixel_at(key, 20, 38), kRed);
}

TEST(PainterTest, TextRules) {
  auto frame = [](PaintMode mode, cmd::Text t) {
    OverlayPainter p(mode);
    paint(p, 80, 30, {std::move(t)});
    return frame_words(p);
  };
  for (PaintMode mode : {PaintMode::smooth, PaintMode::color_key}) {
    SCOPED_TRACE(int(mode));
    // Below 6 pixels text is painted at 6.
    EXPECT_EQ(frame(mode, text("Tiny", 2, 2, kOpaqueWhite, 2)), frame(mode, text("Tiny", 2, 2, kOpaqueWhite, 6)));
    // Alignment words are exact: "Center" aligns left.
    EXPECT_EQ(frame(mode, text("Kova", 40, 2, kOpaqueWhite, 14, "Center")),
              frame(mode, text("Kova", 40, 2, kOpaqueWhite, 14)));
    EXPECT_NE(frame(mode, text("Kova", 40, 2, kOpaqueWhite, 14, "center")),
              frame(mode, text("Kova", 40, 2, kOpaqueWhite, 14)));
  }
  // The colour-key mode paints neither bold nor the clip.
  cmd::Text clipped = text("Kova", 2, 2, kOpaqueWhite, 14, "", true);
  clipped.clip = cmd::TextClip{0, 5};
  EXPECT_EQ(frame(PaintMode::color_key, clipped), frame(PaintMode::color_key, text("Kova", 2, 2, kOpaqueWhite, 14)));
}

TEST(PainterTest, ShapesAndTextsKeepTheirOrderWhereverTheFrameIsRead) {
  // Texts interleaved with shapes over the same rows, across the row bands
  // the painter works in, and over the frame's top and bottom edges. Reading
  // the frame after every command paints each one before the next: the
  // frame painted in one go must be the same, word for word.
  std::vector<Point> diamond{{60, 10}, {110, 45}, {60, 80}, {10, 45}};
  cmd::Text clipped = text("clipped over", 4, 60, kBlue, 16);
  clipped.clip = cmd::TextClip{10, 60};
  const std::vector<OverlayDrawCommand> commands = {
      cmd::Rect{0, 20, 120, 30, kRed, kRed, 0, 0, true},
      text("Band 32", 4, 22, kOpaqueWhite, 22, "", true),
      cmd::Line{0, 30, 120, 36, Rgba{0, 200, 0, 160}, 3},
      cmd::Polygon{diamond, Rgba{255, 220, 0, 120}},
      text("top", 30, -9, kYellow, 20),
      cmd::Circle{60, 45, 20, kHalfRed, 4, false},
      text("centre", 60, 38, kGreen, 14, "center"),
      cmd::Gradient{70, 55, 50, 40, kBlue, kRed, 6, 45},
      clipped,
      cmd::Rect{20, 62, 60, 8, kHalfRed, kHalfRed, 0, 0, true},
      text("bottom", 116, 90, kOpaqueWhite, 18, "right"),
      cmd::Line{0, 99, 120, 60, kOpaqueWhite, 2},
  };
  for (PaintMode mode : {PaintMode::smooth, PaintMode::color_key}) {
    SCOPED_TRACE(int(mode));
    OverlayPainter at_once(mode), one_by_one(mode);
    for (int frame = 0; frame < 2; ++frame) {  // the second with the texts' layouts kept
      paint(at_once, 120, 100, commands);
      one_by_one.begin_frame(120, 100);
      for (const auto& c : commands) {
        one_by_one.paint(c);
        one_by_one.pixels();
      }
      EXPECT_EQ(frame_words(at_once), frame_words(one_by_one));
    }
  }
}

// A frame from a seed: every kind of shape and texts of many sizes,
// shuffled, across the painter's bands of rows and over the frame's edges.
std::vector<OverlayDrawCommand> busy_scene(uint32_t seed, int width, int height, int count) {
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>((seed >> 8) % static_cast<uint32_t>(range));
  };
  auto x = [&] { return next(width + 40) - 20; };
  auto y = [&] { return next(height + 40) - 20; };
  const Rgba colours[] = {kRed, kHalfRed, kGreen, Rgba{0, 0, 255, 100}, kOpaqueWhite, kYellow};
  auto colour = [&] { return colours[static_cast<int>(next(6))]; };
  std::vector<OverlayDrawCommand> out;
  for (int i = 0; i < count; ++i) {
    switch (static_cast<int>(next(6))) {
      case 0:
        out.emplace_back(cmd::Rect{x(), y(), 4 + next(80), 4 + next(50), colour(), colour(), next(4), next(2) * 6,
                                   next(2) == 0});
        break;
      case 1:
        out.emplace_back(cmd::Line{x(), y(), x(), y(), colour(), 1 + next(4)});
        break;
      case 2:
        out.emplace_back(cmd::Circle{x(), y(), 2 + next(40), colour(), 1 + next(3), next(2) == 0});
        break;
      case 3: {
        const float cx = x(), cy = y(), r = 5 + next(40);
        out.emplace_back(cmd::Polygon{{{cx, cy - r}, {cx + r, cy + r / 2}, {cx - r, cy + r}, {cx + r / 3, cy}}, colour()});
        break;
      }
      case 4: {
        cmd::Text t = text("Busy " + std::to_string(i), x(), y(), colour(), 8 + next(40),
                           next(3) == 0 ? "center" : "", next(4) == 0);
        if (next(5) == 0) t.clip = cmd::TextClip{t.x + 5, 30};
        out.emplace_back(std::move(t));
        break;
      }
      default:
        out.emplace_back(cmd::Gradient{x(), y(), 10 + next(90), 10 + next(60), colour(), colour(), next(2) * 8, next(360)});
    }
  }
  return out;
}

TEST(PainterTest, FramesAreTheSameHoweverTheyWerePainted) {
  // The painter works late, band by band, and clears only what its last
  // frame painted. A frame painted in one go must equal the same commands
  // painted one at a time with the frame read after each, and a fresh
  // painter's frame, whatever came before: another frame, or frames never
  // read. Busy frames cover nearly everything; sparse ones leave most of
  // the frame as it was.
  constexpr int kW = 300, kH = 170;
  for (int count : {160, 12}) {
    SCOPED_TRACE(count);
    const auto first = busy_scene(1, kW, kH, count), second = busy_scene(2, kW, kH, count);
    OverlayPainter fresh(PaintMode::smooth);
    const auto expected = frame_words(paint(fresh, kW, kH, second));
    EXPECT_NE(expected, frame_words(paint(fresh, kW, kH, first)));

    OverlayPainter one_by_one(PaintMode::smooth);
    one_by_one.begin_frame(kW, kH);
    for (const auto& c : second) {
      one_by_one.paint(c);
      one_by_one.pixels();
    }
    EXPECT_EQ(frame_words(one_by_one), expected);

    OverlayPainter reused(PaintMode::smooth);
    paint(reused, kW, kH, first).pixels();
    EXPECT_EQ(frame_words(paint(reused, kW, kH, second)), expected);
    paint(reused, kW, kH, first);  // never read
    paint(reused, kW, kH, {});     // nor this
    EXPECT_EQ(frame_words(paint(reused, kW, kH, second)), expected);
    // The same frame again, and then with its polygons moved or recoloured.
    EXPECT_EQ(frame_words(paint(reused, kW, kH, second)), expected);
    for (int change = 0; change < 2; ++change) {
      auto changed = second;
      for (auto& c : changed) {
        if (auto* p = std::get_if<cmd::Polygon>(&c)) {
          if (change == 0) p->color = kBlue;
          if (change == 1) p->points[1].x += 0.5f;
        }
      }
      OverlayPainter fresh_changed(PaintMode::smooth);
      EXPECT_EQ(frame_words(paint(reused, kW, kH, changed)), frame_words(paint(fresh_changed, kW, kH, changed)));
      EXPECT_EQ(frame_words(paint(reused, kW, kH, second)), expected);
    }
    paint(reused, kW, kH, first).pixels();
    const auto empty = frame_words(paint(reused, kW, kH, {}));
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint32_t w) { return w == 0; }));
  }
}

// Pango's own drawing of texts over a frame, laid out as the smooth mode
// lays them out: the pixels the painter's texts must come out as.
class PangoTexts {
 public:
  PangoTexts() : context_(pango_font_map_create_context(overlay_font_map())) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
  }
  ~PangoTexts() { g_object_unref(context_); }

  void draw(std::vector<uint32_t>& frame, int w, int h, const cmd::Text& t) {
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(frame.data()),
                                                             CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(s);
    pango_cairo_update_context(cr, context_);
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* desc = overlay_font(t.size, t.bold);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    const PangoAlignment align = t.halign == "right" ? PANGO_ALIGN_RIGHT
                                 : t.halign == "center" ? PANGO_ALIGN_CENTER
                                                        : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout, align);
    pango_layout_set_text(layout, t.text.data(), static_cast<int>(t.text.size()));
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double width = static_cast<double>(logical.width) / PANGO_SCALE;
    const double left = align == PANGO_ALIGN_RIGHT ? t.x - width : align == PANGO_ALIGN_CENTER ? t.x - width / 2 : t.x;
    cairo_set_source_rgba(cr, t.color.r / 255.0, t.color.g / 255.0, t.color.b / 255.0, t.color.a / 255.0);
    cairo_move_to(cr, left, t.y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }

 private:
  PangoContext* context_;
};

TEST(PainterTest, TextsComeOutAsPangoDrawsThem) {
  // The smooth mode blends texts itself, a band of rows at a time: over
  // shapes, at fractional and negative positions, across band edges and the
  // frame's, with glyphs whose pixels meet (which cairo sums or blends one by
  // one, depending on their boxes), faint and opaque colours, lines, bold,
  // alignments and sizes up to those left to cairo, the frame must hold what
  // pango draws over the same shapes, to the byte, the first frame and the next.
  constexpr int kW = 260, kH = 150;
  const std::vector<OverlayDrawCommand> ground = {
      cmd::Gradient{0, 0, kW, kH, Rgba{255, 0, 0, 90}, Rgba{0, 80, 255, 230}, 0, 30},
      cmd::Circle{200, 40, 30, Rgba{255, 255, 0, 140}, 1, true},
      cmd::Rect{10, 90, 120, 40, Rgba{0, 200, 0, 255}, kOpaqueWhite, 0, 0, true},
  };
  const std::vector<cmd::Text> texts = {
      text("AVAWAT fjy 0123 Player 7: 345 pts", 3.5f, 2.25f, kOpaqueWhite, 13.4f),
      text("Wy 77 Tf,.", -2.5f, 20.75f, Rgba{40, 200, 90, 180}, 17.7f, "", true),
      text("across a band", 10.3f, 24.6f, Rgba{255, 80, 40, 220}, 21),
      text("centre", 130, 50.5f, Rgba{0, 0, 0, 255}, 16, "center"),
      text("right, off the edge", 270, 70.49f, Rgba{60, 120, 255, 255}, 15, "right"),
      text("two\nlines", 150, 95, Rgba{255, 255, 255, 12}, 12),
      text("AV", 200, 120, Rgba{255, 255, 255, 255}, 9.75f),
      // Runs whose glyphs' pixels meet: blended one by one, and summed.
      text("tyy71 Wp7qWA,5jel6TqTP", 3.87f, 109.61f, Rgba{22, 17, 175, 255}, 14.25f),
      text("Wrsr9", 108.06f, 100.71f, Rgba{64, 22, 239, 255}, 14.25f),
      text("e5y3lpylt!A r540j9", 128.86f, 127.5f, Rgba{30, 165, 12, 255}, 9.25f, "", true),
      text("bottom", 20, 140.5f, kYellow, 19, "", true),
      text("Big", -40, -200, kOpaqueWhite, 600),
      text("Big", 90, 60, Rgba{255, 0, 255, 200}, 90),
  };
  std::vector<uint32_t> expected;
  {
    OverlayPainter shapes(PaintMode::smooth);
    expected = frame_words(paint(shapes, kW, kH, ground));
    PangoTexts pango;
    for (const auto& t : texts) pango.draw(expected, kW, kH, t);
  }
  std::vector<OverlayDrawCommand> commands = ground;
  commands.insert(commands.end(), texts.begin(), texts.end());
  OverlayPainter p(PaintMode::smooth);
  EXPECT_TRUE(p.blends_glyphs());
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    const auto painted = frame_words(paint(p, kW, kH, commands));
    ASSERT_EQ(painted.size(), expected.size());
    int differ = 0, first = -1;
    for (size_t i = 0; i < painted.size(); ++i) {
      if (painted[i] != expected[i] && differ++ == 0) first = static_cast<int>(i);
    }
    EXPECT_EQ(differ, 0) << "first at " << first % kW << "," << first / kW;
  }
}

TEST(PainterTest, TextsStayRightWhileGlyphsAreForgottenAndFoundAgain) {
  // Large glyphs in many sizes fill the painter's store of glyphs more than
  // once a frame; what it forgets is found again, and every frame still
  // shows what pango draws.
  constexpr int kW = 400, kH = 300;
  std::vector<cmd::Text> texts;
  for (int i = 0; i < 80; ++i) {
    texts.push_back(text("ABCDEFGHIJKLMNOP", static_cast<float>(i % 7) * 10 - 30, static_cast<float>(i * 3) + 0.5f,
                         Rgba{static_cast<uint8_t>(i * 3), 200, 255, static_cast<uint8_t>(60 + i)}, 60.f + i, "",
                         i % 2 == 1));
  }
  std::vector<uint32_t> expected(kW * kH, 0);
  PangoTexts pango;
  for (const auto& t : texts) pango.draw(expected, kW, kH, t);
  std::vector<OverlayDrawCommand> commands(texts.begin(), texts.end());
  OverlayPainter p(PaintMode::smooth);
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_TRUE(frame_words(paint(p, kW, kH, commands)) == expected);
  }
}

TEST(PainterTest, TextShowsEveryLineAndBoxesForMissingGlyphs) {
  // A character the face has no glyph for shows as a box, and a second
  // line below the first.
  struct Case {
    const char* text;
    int rows_from, rows_to;  // rows that must hold some ink
  } cases[] = {{"\xEE\x80\x80", 4, 16}, {"Kova\nKova", 24, 36}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    OverlayPainter p(PaintMode::smooth);
    paint(p, 80, 48, {text(c.text, 2, 2, kOpaqueWhite, 14)});
    int inked = 0;
    for (int y = c.rows_from; y < c.rows_to; ++y) {
      for (int x = 0; x < 80; ++x) inked += pixel_at(p, x, y).a > 0;
    }
    EXPECT_GT(inked, 10);
  }
}

TEST(PainterTest, ClippedTextStaysInsideItsBand) {
  OverlayPainter p(PaintMode::smooth);
  cmd::Text t = text("WWWWWWWWWW", 0, 2, kOpaqueWhite, 14);
  t.clip = cmd::TextClip{10, 20};
  paint(p, 100, 24, {t});
  int inside = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (pixel_at(p, x, y).a == 0) continue;
      EXPECT_TRUE(x >= 10 && x < 30) << x << "," << y;
      ++inside;
    }
  }
  EXPECT_GT(inside, 20);
  // A clip without width shows nothing.
  t.clip = cmd::TextClip{10, -5};
  paint(p, 100, 24, {t});
  EXPECT_EQ(frame_words(p), std::vector<uint32_t>(100 * 24, 0));
}

TEST(PainterTest, ImagesTakeOpacityAndCornerMasks) {
  vk::test::TempDir dir;
  write_test_png(dir / "p.png");
  std::string path = (dir / "p.png").string();
  OverlayPainter p(PaintMode::smooth);
  // Drawn at its own size, with opacity 0.5 and rounded corners of 6.
  paint(p, 16, 16, {cmd::Image{path, 0, 0, 16, 16, 0.5f, 6}});
  Rgba red = pixel_at(p, 3, 12);
  EXPECT_EQ(red.r, 255);
  EXPECT_NEAR(red.a, 128, 2);
  EXPECT_NEAR(pixel_at(p, 12, 8).a, 64, 2);  // the half-transparent blue, halved again
  EXPECT_EQ(pixel_at(p, 0, 0).a, 0);         // the corner is cut away
  EXPECT_EQ(pixel_at(p, 15, 15).a, 0);
  // Opacities outside 0..1 are clamped.
  paint(p, 16, 16, {cmd::Image{path, 0, 0, 16, 16, 7, 0}});
  EXPECT_EQ(pixel_at(p, 0, 0), kOpaqueWhite);
  paint(p, 16, 16, {cmd::Image{path, 0, 0, 16, 16, -1, 0}});
  EXPECT_EQ(pixel_at(p, 3, 12).a, 0);
  // The colour-key mode blends onto black and ignores the radius.
  OverlayPainter key(PaintMode::color_key);
  paint(key, 16, 16, {cmd::Image{path, 0, 0, 16, 16, 1, 6}});
  EXPECT_EQ(pixel_at(key, 0, 0), kOpaqueWhite);
  EXPECT_EQ(pixel_at(key, 12, 8), (Rgba{0, 0, 128, 255}));
}

TEST(PainterTest, MissingImageIsNotReadyAndLoadsOnceItExists) {
  vk::test::TempDir dir;
  cmd::Image image{(dir / "later.png").string(), 0, 0, 16, 16, 1, 0};
  OverlayPainter p(PaintMode::smooth);
  p.begin_frame(16, 16);
  EXPECT_FALSE(p.paint(image));
  EXPECT_EQ(pixel_at(p, 8, 8).a, 0);
  write_test_png(dir / "later.png");
  p.begin_frame(16, 16);
  EXPECT_TRUE(p.paint(image));
  EXPECT_EQ(pixel_at(p, 2, 12), kRed);
  // Not a picture at all: not ready either.
  vk::test::write_file(dir / "text.png", "not a picture");
  EXPECT_FALSE(p.paint(cmd::Image{(dir / "text.png").string(), 0, 0, 16, 16, 1, 0}));
}

TEST(PainterTest, FewerThanThreePolygonPointsDrawNothing) {
  for (PaintMode mode : {PaintMode::smooth, PaintMode::color_key}) {
    OverlayPainter p(mode), empty(mode);
    paint(p, 10, 10, {cmd::Polygon{{{0, 0}, {9, 9}}, kRed}});
    paint(empty, 10, 10, {});
    EXPECT_EQ(frame_words(p), frame_words(empty));
  }
}

TEST(PainterTest, OddNumbersNeitherCrashNorSpoilTheFrame) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<OverlayDrawCommand> odd = {
      cmd::Line{kNaN, 0, 5, 5, kRed, kNaN},
      cmd::Rect{0, 0, inf, 3e38f, kRed, kRed, kNaN, kNaN, true},
      cmd::Gradient{0, 0, 0, 0, kRed, kBlue, 0, kNaN},
      cmd::Circle{5, 5, -3, kRed, 1, true},
      text("x", kNaN, 0, kRed, kNaN),
      cmd::Polygon{{{0, 0}, {kNaN, 1}, {3, 3}}, kRed},
      cmd::Image{"", 0, 0, kNaN, 5, kNaN, kNaN},
      cmd::CaptureImage{test_capture_frame(), 1, 7, 0, 0, 0, 0, 1},
      cmd::CaptureImage{nullptr, 1, 0, 0, 0, 5, 5, 1},
  };
  for (PaintMode mode : {PaintMode::smooth, PaintMode::color_key}) {
    OverlayPainter p(mode);
    p.begin_frame(10, 10);
    for (const auto& c : odd) p.paint(c);
    // Whatever they did, a later command still paints.
    p.paint(cmd::Rect{8, 8, 2, 2, kGreen, kGreen, 0, 0, true});
    EXPECT_EQ(pixel_at(p, 9, 9), kGreen);
  }
  // In the colour-key mode a NaN coordinate counts as 0.
  OverlayPainter a(PaintMode::color_key), b(PaintMode::color_key);
  paint(a, 10, 10, {cmd::Rect{kNaN, kNaN, 4, 4, kRed, kRed, 0, 0, true}});
  paint(b, 10, 10, {cmd::Rect{0, 0, 4, 4, kRed, kRed, 0, 0, true}});
  EXPECT_EQ(frame_words(a), frame_words(b));
}

TEST(PainterTest, WholePixelsSaturate) {
  EXPECT_EQ(overlay_whole_pixels(kNaN), 0);
  EXPECT_EQ(overlay_whole_pixels(-2.9f), -2);
  EXPECT_EQ(overlay_whole_pixels(2.9f), 2);
  EXPECT_EQ(overlay_whole_pixels(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(overlay_whole_pixels(-3e9f), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(overlay_whole_pixels(std::numeric_limits<float>::infinity()), std::numeric_limits<int32_t>::max());
}

TEST(TextMeasureTest, WidthsFollowTheFace) {
  EXPECT_EQ(measure_text_width("", 14, false), 0.f);
  float ab = measure_text_width("ab", 14, false);
  EXPECT_GT(ab, 5.f);
  EXPECT_LT(ab, 30.f);
  EXPECT_GT(measure_text_width("ab  ", 14, false), ab + 4);  // trailing spaces count
  EXPECT_EQ(measure_text_width("ab", 2, false), measure_text_width("ab", 6, false));
  EXPECT_GT(measure_text_width("ab", 14, true), ab);
  EXPECT_NEAR(measure_text_width("ab", 28, false), 2 * ab, 0.5);
  // Bytes that are not UTF-8 are measured as replacement characters, not dropped.
  EXPECT_GT(measure_text_width("a\xff", 14, false), measure_text_width("a", 14, false));
}

}  // namespace
}  // namespace vk::overlay
