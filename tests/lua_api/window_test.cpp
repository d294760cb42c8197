// vostel.window as a plugin sees it: what each call leaves in the plugin's
// window state for the plugin window to show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/manager.h"
#include "support/plugin_harness.h"

namespace vk::lua_api {
namespace {

using test::PluginHarness;
using K = WindowSizeSpec::Kind;
using Position = std::optional<std::pair<float, float>>;

// Loads a plugin whose on_load runs the body, with the settings given.
PluginWindowState run(PluginHarness& h, std::string_view body, std::string_view settings = "") {
  // Has to be on disk before the load, since on_load runs during it and opens the window from
  // these values.
  if (!settings.empty()) test::write_file(h.plugins_dir() / "config" / "w" / "settings.toml", settings);
  h.add_plugin("w", "return { on_load = function()\n" + std::string(body) + "\nend }", "Demo");
  h.load({"w"});
  // Returned by value, so a test can keep the state apart from the harness.
  return h.context("w").window;
}

// The defaults are 260 by 160 pixels at an opacity of 0.9. The title is the plugin's name, and the
// fraction in the stored 20.5 is kept.
TEST(VostelWindow, OpenWithoutOptionsTakesTheNameAndTheStoredPlace) {
  PluginHarness h;
  PluginWindowState w = run(h, "vostel.window.open()", "__win_x = 10\n__win_y = 20.5\n");
  EXPECT_TRUE(w.open);
  EXPECT_EQ(w.title, "Demo");
  EXPECT_EQ(w.width, (WindowSizeSpec{K::Pixels, 260}));
  EXPECT_EQ(w.height, (WindowSizeSpec{K::Pixels, 160}));
  EXPECT_FLOAT_EQ(w.opacity, 0.9f);
  EXPECT_EQ(w.initial_position, (Position{{10.0f, 20.5f}}));
  // Opening also makes the stored place the current one, before any window has been drawn.
  EXPECT_EQ(w.position, w.initial_position);
}

TEST(VostelWindow, StoredPlacesThatAreNotOnScreenLeaveTheWindowUnplaced) {
  // In turn: a negative value, a missing x, a missing y, a text and an infinite value. One bad
  // half is enough to drop the whole place.
  for (std::string_view settings : {"__win_x = -1\n__win_y = 5\n", "__win_y = 5\n", "__win_x = 5\n",
                                    "__win_x = 5\n__win_y = 'top'\n", "__win_x = inf\n__win_y = 5\n"}) {
    PluginHarness h;
    PluginWindowState w = run(h, "vostel.window.open()", settings);
    EXPECT_FALSE(w.initial_position) << settings;
  }
}

TEST(VostelWindow, OptionsAreReadOneByOne) {
  struct Case {
    std::string_view options;
    WindowSizeSpec width;
    float opacity;
  };
  // Finite opacities are clamped to 0 and 1, so 1.7 becomes 1 and -3 becomes 0. Infinity is not
  // clamped but ignored, which leaves 0.9. A bad option does not stop the others or the call.
  for (const Case& c : std::initializer_list<Case>{
           {"{ width = '50%', opacity = 1.7 }", {K::Percent, 50}, 1.0f},
           {"{ width = '640', opacity = -3 }", {K::Pixels, 640}, 0.0f},
           {"{ width = 'wide', opacity = 'x' }", {K::Pixels, 260}, 0.9f},
           // Numbers a window cannot take leave the old values.
           {"{ width = 0/0, opacity = 0/0 }", {K::Pixels, 260}, 0.9f},
           {"{ width = 'inf%', opacity = math.huge }", {K::Pixels, 260}, 0.9f},
       }) {
    // A new harness for each case, so that no width or opacity carries over from the one before.
    PluginHarness h;
    PluginWindowState w = run(h, "vostel.window.open(" + std::string(c.options) + ")");
    EXPECT_EQ(w.width, c.width) << c.options;
    EXPECT_FLOAT_EQ(w.opacity, c.opacity) << c.options;
  }
}

TEST(VostelWindow, TheOtherFunctions) {
  PluginHarness h;
  run(h, R"(
    vostel.log(vostel.window.get_position(), vostel.window.is_open())
    vostel.window.open({ title = 12, close_button = 1, always_on_top = true })
    vostel.log(vostel.window.is_open())
    -- A table without the flags clears them; the second open keeps the place.
    vostel.window.open({})
    vostel.window.set_title("")
    vostel.window.open()
    vostel.window.set_always_on_top(0)
    vostel.log(pcall(vostel.window.set_title))
    vostel.log(pcall(vostel.window.open, "x"))
    vostel.window.close()
    vostel.log(vostel.window.is_open())
  )", "__win_x = 1\n__win_y = 2\n");
  // The first line has no position although one is stored: it is taken up only when the window
  // opens. The calls under pcall fail on their argument and give the error as text.
  EXPECT_THAT(h.lines(), ::testing::ElementsAre(
                             "[Demo] Nil Boolean(false)", "[Demo] Boolean(true)",
                             "[Demo] Boolean(false) bad argument #1: error converting Lua nil to string (expected "
                             "string or number)",
                             "[Demo] Boolean(false) bad argument #1: error converting Lua string to table (expected "
                             "table)",
                             "[Demo] Boolean(false)"));
  const PluginWindowState& w = h.context("w").window;
  // The empty title set in between does not last: the open() after it brings the plugin's name
  // back.
  EXPECT_EQ(w.title, "Demo");
  // The first open set it with 1, then open({}) cleared it.
  EXPECT_FALSE(w.close_button);
  // open({}) cleared this one too, but set_always_on_top(0) came later, and 0 is true in Lua.
  EXPECT_TRUE(w.always_on_top);
  // Closing the window does not forget its place.
  EXPECT_EQ(w.position, (Position{{1.0f, 2.0f}}));
}

}  // namespace
}  // namespace vk::lua_api
