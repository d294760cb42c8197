// The draw table as a plugin's on_overlay sees it: each test runs Lua in a
// real plugin while the frame's draw list collects, and reads back the
// commands it appended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "overlay/draw_list.h"
#include "overlay/painter.h"
#include "plugins/dispatch.h"
#include "support/plugin_harness.h"

namespace vk::lua_api {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using test::PluginHarness;
namespace cmd = overlay::cmd;
using overlay::OverlayDrawCommand;
using overlay::Rgba;

constexpr Rgba kWhite{255, 255, 255, 255};

struct Drawn {
  std::vector<OverlayDrawCommand> commands;
  std::optional<std::string> error;
};

// Loads a plugin whose on_overlay runs the body, then runs one collecting frame.
Drawn draw_in(PluginHarness& h, std::string_view body) {
  h.add_plugin("d", "return { on_overlay = function(draw, w, h)\n" + std::string(body) + "\nend }");
  h.load({"d"});
  EXPECT_TRUE(plugins::find_plugin(h.manager, "d")->enabled) << ::testing::PrintToString(h.lines());
  overlay::overlay_draw_list_start();
  Drawn out;
  out.error = plugins::call_on_overlay_draw(h.manager, "d", 640, 360);
  out.commands = overlay::overlay_draw_list_take();
  return out;
}

template <class T>
T only(const Drawn& d) {
  EXPECT_FALSE(d.error) << *d.error;
  EXPECT_EQ(d.commands.size(), 1u);
  if (d.commands.size() != 1 || !std::holds_alternative<T>(d.commands[0])) {
    ADD_FAILURE() << "not the one command expected";
    return T{};
  }
  return std::get<T>(d.commands[0]);
}

TEST(DrawTable, LineArgumentsAndErrors) {
  PluginHarness h;
  auto line = only<cmd::Line>(draw_in(h, "draw.line(1, 2, '10', 4)"));
  EXPECT_EQ(line, (cmd::Line{1, 2, 10, 4, kWhite, 1}));

  PluginHarness h2;
  // Two commands, then an error: both stay in the list.
  auto d = draw_in(h2, "draw.line(0, 0, 5, 5, {color = '00FF00', width = 3}) draw.circle(1, 1, 1) "
                       "draw.line(0, 0, nil, 1)");
  ASSERT_TRUE(d.error);
  EXPECT_THAT(*d.error, EndsWith("bad argument #3: error converting Lua nil to number (expected number or string "
                                 "coercible to number)"));
  ASSERT_EQ(d.commands.size(), 2u);
  EXPECT_EQ(std::get<cmd::Line>(d.commands[0]), (cmd::Line{0, 0, 5, 5, Rgba{0, 255, 0, 255}, 3}));
}

TEST(DrawTable, RectOptions) {
  const Rgba red_half{255, 0, 0, 128}, green{0, 255, 0, 255};
  struct Case {
    const char* options;
    float width;
    float radius;
    bool filled;
    Rgba color, border;
  } cases[] = {
      {"", 1, 0, false, kWhite, kWhite},
      {", {filled = true}", 0, 0, true, kWhite, kWhite},
      {", {filled = true, border = 2}", 2, 0, true, kWhite, kWhite},
      {", {border = 'x', border_size = 3}", 3, 0, false, kWhite, kWhite},
      {", {width = 4}", 4, 0, false, kWhite, kWhite},
      {", {filled = 0, width = 4}", 0, 0, true, kWhite, kWhite},
      {", {radius = 5, border_radius = 9}", 1, 5, false, kWhite, kWhite},
      {", {border_radius = '9'}", 1, 9, false, kWhite, kWhite},
      // Colours are painted as asked: straight alpha.
      {", {color = '#FF000080'}", 1, 0, false, red_half, red_half},
      {", {color = 'zz'}", 1, 0, false, kWhite, kWhite},
      {", {color = ' ##00ff00 ', border_color = 'bad'}", 1, 0, false, green, green},
      {", {color = 112233, border_color = '00ff00'}", 1, 0, false, Rgba{0x11, 0x22, 0x33, 255}, green},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    PluginHarness h;
    auto rect = only<cmd::Rect>(draw_in(h, std::string("draw.rect(1, 2, 30, 40") + c.options + ")"));
    EXPECT_EQ(rect, (cmd::Rect{1, 2, 30, 40, c.color, c.border, c.width, c.radius, c.filled}));
  }
}

TEST(DrawTable, HalfTransparentRedIsPaintedAsAsked) {
  PluginHarness h;
  auto rect = only<cmd::Rect>(draw_in(h, "draw.rect(0, 0, 8, 8, {filled = true, color = '#FF000080'})"));
  overlay::OverlayPainter painter(overlay::PaintMode::smooth);
  painter.begin_frame(8, 8);
  painter.paint(rect);
  uint32_t word;
  std::memcpy(&word, painter.pixels() + 4 * painter.stride() + 16, 4);
  // Premultiplied: alpha 128 and red 128, so red is 255 once the alpha is taken out.
  EXPECT_EQ(word, 0x80800000u);
}

TEST(DrawTable, CircleGradientAndTextOptions) {
  PluginHarness h;
  auto d = draw_in(h, R"(
    draw.circle(5, 6, 7, {filled = 1})
    draw.circle(5, 6, 7, {filled = false, width = 2})
    draw.gradient(0, 0, 10, 10, {color = 'FF0000'})
    draw.gradient(0, 0, 10, 10, {color = 'nope', radius = 3, angle = 90})
    draw.text(1, 2, 42)
    draw.text(1, 2, 'x', {clip_x = 5})
    draw.text(1, 2, 'x', {clip_x = 5, clip_w = '20', halign = 'center', font = 7, size = 20, bold = 0,
                          color = '0000FF'})
  )");
  ASSERT_FALSE(d.error) << *d.error;
  ASSERT_EQ(d.commands.size(), 7u);
  EXPECT_EQ(std::get<cmd::Circle>(d.commands[0]), (cmd::Circle{5, 6, 7, kWhite, 1, true}));
  EXPECT_EQ(std::get<cmd::Circle>(d.commands[1]), (cmd::Circle{5, 6, 7, kWhite, 2, false}));
  const Rgba red{255, 0, 0, 255};
  EXPECT_EQ(std::get<cmd::Gradient>(d.commands[2]), (cmd::Gradient{0, 0, 10, 10, red, red, 0, 135}));
  EXPECT_EQ(std::get<cmd::Gradient>(d.commands[3]), (cmd::Gradient{0, 0, 10, 10, kWhite, kWhite, 3, 90}));
  const auto& plain = std::get<cmd::Text>(d.commands[4]);
  EXPECT_EQ(plain.text, "42");
  EXPECT_EQ(plain.size, 14);
  EXPECT_EQ(plain.halign, "");
  EXPECT_EQ(plain.font, "");
  EXPECT_FALSE(plain.clip);
  EXPECT_FALSE(plain.bold);
  EXPECT_FALSE(std::get<cmd::Text>(d.commands[5]).clip);  // clip_x alone is no clip
  const auto& full = std::get<cmd::Text>(d.commands[6]);
  EXPECT_EQ(full.clip, (cmd::TextClip{5, 20}));
  EXPECT_EQ(full.halign, "center");
  EXPECT_EQ(full.font, "7");
  EXPECT_EQ(full.size, 20);
  EXPECT_TRUE(full.bold);
  EXPECT_EQ(full.color, (Rgba{0, 0, 255, 255}));
}

TEST(DrawTable, PolygonPoints) {
  PluginHarness h;
  auto d = draw_in(h, R"(
    draw.polygon({{0, 0}, {5, 5}})
    draw.polygon({{0, 0}, {5, '5'}, {0, 5}}, {color = '00FF00'})
  )");
  ASSERT_FALSE(d.error) << *d.error;
  ASSERT_EQ(d.commands.size(), 1u);  // two points push nothing
  EXPECT_EQ(std::get<cmd::Polygon>(d.commands[0]),
            (cmd::Polygon{{{0, 0}, {5, 5}, {0, 5}}, Rgba{0, 255, 0, 255}}));

  struct Case {
    const char* call;
    const char* error;
  } errors[] = {
      {"draw.polygon({{0, 0}, {5, 'abc'}, {0, 5}})",
       "bad argument #1: error converting Lua string to number (expected number or string coercible to number)"},
      {"draw.polygon({{0, 0}, 7, {0, 5}})", "bad argument #1: error converting Lua number to table (expected table)"},
      {"draw.polygon({{0, 0}, nil, {0, 5}})", "bad argument #1: error converting Lua nil to table (expected table)"},
      {"draw.polygon()", "bad argument #1: error converting Lua nil to table (expected table)"},
      {"draw.polygon({{0, 0}, {1, 1}, {2, 0}}, 5)", "bad argument #2: error converting Lua number to table"},
  };
  for (const auto& c : errors) {
    SCOPED_TRACE(c.call);
    PluginHarness he;
    auto bad = draw_in(he, c.call);
    ASSERT_TRUE(bad.error);
    EXPECT_THAT(*bad.error, HasSubstr(c.error));
    EXPECT_TRUE(bad.commands.empty());
  }
}

TEST(DrawTable, ImagePathsAndCaptures) {
  PluginHarness h;
  auto d = draw_in(h, R"(
    draw.image('img/../a.png', 1, 2, 3, 4)
    draw.image('/x/./y/../z.GIF', 1, 2, 3, 4, {opacity = 0.5, radius = '6'})
    draw.capture_image(5, 0, 0, 10, 10, {opacity = 1})
  )");
  ASSERT_FALSE(d.error) << *d.error;
  ASSERT_EQ(d.commands.size(), 2u);  // no capture session has a frame
  auto plugin_dir = (h.plugins_dir() / "d").lexically_normal();
  EXPECT_EQ(std::get<cmd::Image>(d.commands[0]), (cmd::Image{(plugin_dir / "a.png").string(), 1, 2, 3, 4, 1, 0}));
  EXPECT_EQ(std::get<cmd::Image>(d.commands[1]), (cmd::Image{"/x/z.GIF", 1, 2, 3, 4, 0.5f, 6}));

  PluginHarness h2;
  auto bad = draw_in(h2, "draw.capture_image(-1, 0, 0, 10, 10)");
  ASSERT_TRUE(bad.error);
  EXPECT_THAT(*bad.error, HasSubstr("bad argument #1: error converting Lua number to u64"));
}

TEST(DrawTable, OutsideTheFrameNothingIsCollectedAndNothingRaised) {
  PluginHarness h;
  h.add_plugin("d", R"(
    local saved
    return {
      on_overlay = function(draw) saved = draw end,
      on_tick = function() saved.line(0, 0, 1, 1) vostel.log(tostring(draw)) end,
    })");
  h.load({"d"});
  // on_overlay outside a collecting frame: its commands are dropped.
  EXPECT_FALSE(plugins::call_on_overlay_draw(h.manager, "d", 10, 10));
  EXPECT_TRUE(overlay::overlay_draw_list_take().empty());
  // The table kept and used from on_tick: no error, nothing drawn; there is no global draw.
  plugins::run_plugin_ticks(h.manager, std::chrono::milliseconds(0));
  EXPECT_THAT(h.lines(), ::testing::Contains("[d] nil"));
  EXPECT_TRUE(plugins::find_plugin(h.manager, "d")->enabled);
  EXPECT_TRUE(overlay::overlay_draw_list_take().empty());
}

}  // namespace
}  // namespace vk::lua_api
