// vostel.measure_text and vostel.image_palette as a plugin calls them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include "plugins/manager.h"
#include "support/plugin_harness.h"

namespace vk::lua_api {
namespace {

using test::PluginHarness;
using ::testing::ElementsAre;

// The body becomes the plugin's on_load, so it has run to its end by the time h.load returns and
// h.lines() holds its whole output. The "T" passed here is what shows up as the "[T] " prefix in
// the expected lines.
std::vector<std::string> run_in_plugin(PluginHarness& h, std::string_view body) {
  h.add_plugin("t", "{ on_load = function()\n" + std::string(body) + "\nend }", "T");
  h.load({"t"});
  EXPECT_TRUE(plugins::find_plugin(h.manager, "t")->enabled) << "plugin did not start";
  return h.lines();
}

TEST(VostelMeasureText, SizesWeightsAndArguments) {
  PluginHarness h;
  // Each log call packs related checks into one line. Sizes 2 and 6 must measure alike, a trailing
  // space must add width, and the number 12 with the string "20" must measure like "12" at 20. The
  // call without a size goes through pcall, so its error becomes a logged value and does not end
  // on_load.
  auto lines = run_in_plugin(h, R"(
    local m = vostel.measure_text
    vostel.log(m("", 20))
    vostel.log(m("Hello", 2) == m("Hello", 6), m("Hello", 6) > 0)
    vostel.log(m("Wide words", 20, true) > m("Wide words", 20), m("Wide words", 20, false) == m("Wide words", 20))
    vostel.log(m("x ", 20) > m("x", 20), m(12, "20") == m("12", 20))
    vostel.log(pcall(m, "Hello"))
  )");
  EXPECT_THAT(lines, ElementsAre("[T] Number(0.0)", "[T] Boolean(true) Boolean(true)",
                                 "[T] Boolean(true) Boolean(true)", "[T] Boolean(true) Boolean(true)",
                                 "[T] Boolean(false) bad argument #2: error converting Lua nil to number (expected "
                                 "number or string coercible to number)"));
}

TEST(VostelImagePalette, AssetsOnlyAndTenColours) {
  PluginHarness h;
  // IMG_SavePNG does not create folders, so the asset folder has to exist before the pictures are
  // written.
  std::filesystem::create_directories(h.plugins_dir() / "t" / "assets");
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(s, nullptr);
  // One opaque colour over the whole surface makes the average exact: 10, 200, 30 is 0a, c8, 1e in
  // hex, hence #0ac81e below.
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 10, 200, 30, 255));
  ASSERT_EQ(IMG_SavePNG(s, (h.plugins_dir() / "t" / "assets" / "cover.png").c_str()), 0);
  // The same valid picture outside assets, so a nil for it comes from where it lies and not from
  // its content.
  ASSERT_EQ(IMG_SavePNG(s, (h.plugins_dir() / "t" / "outside.png").c_str()), 0);
  SDL_FreeSurface(s);
  test::write_file(h.plugins_dir() / "t" / "assets" / "words.png", "not a picture");

  auto lines = run_in_plugin(h, R"(
    local p = vostel.image_palette("cover.png")
    local n, shaped = 0, 0
    for k, v in pairs(p) do
      n = n + 1
      if v:match("^#[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$") then shaped = shaped + 1 end
    end
    vostel.log(n, shaped, p.average, p.accent ~= nil, p.text ~= nil)
    vostel.log(vostel.image_palette("../outside.png"), vostel.image_palette("/etc/passwd"),
               vostel.image_palette("words.png"), vostel.image_palette("none.png"))
  )");
  // Ten entries and ten of them well shaped means that no value misses the lower-case #rrggbb
  // form. The four refused paths give nil without raising, or the second line would not be logged.
  EXPECT_THAT(lines,
              ElementsAre("[T] Integer(10) Integer(10) #0ac81e Boolean(true) Boolean(true)", "[T] Nil Nil Nil Nil"));
}

}  // namespace
}  // namespace vk::lua_api
