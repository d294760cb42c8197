/*
 * Checks the decisions made before the main window opens: whether safe rendering was asked for,
 * what size and visibility the window gets, and which icon it carries. The first tests compare
 * plain values in tables and need no display. The last one passes the same window description on
 * to SDL on a private X server and reads the real window back, so a rule is checked both as a
 * value and in its effect.
 */
#include "shell/start_up.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "embedded/assets.h"
#include "events/process_values.h"
#include "support/image_bytes.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk::shell {
namespace {

// The whole argument must match, case included, but its position does not matter. A longer
// argument that merely contains the text does not count.
TEST(SafeRendering, OnlyTheExactArgument) {
  struct Case {
    std::vector<std::string> args;
    bool on;
  };
  const Case cases[] = {
      {{"vostel-kova", "--safe-rendering"}, true},
      {{"vostel-kova", "x", "--safe-rendering", "y"}, true},
      {{"--safe-rendering"}, true},  // the program path counts too
      {{"vostel-kova", "--Safe-Rendering"}, false},
      {{"vostel-kova", "--SAFE-RENDERING"}, false},
      {{"vostel-kova", "--safe-rendering=1"}, false},
      {{"vostel-kova", "--safe-rendering "}, false},
      {{"vostel-kova", "\xff--safe-rendering"}, false},
      {{"vostel-kova"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(events::safe_rendering_in(c.args), c.on) << c.args.back();
}

TEST(MainWindow, DescriptionFollowsTheConfiguration) {
  struct Case {
    uint32_t width, height;
    bool start_in_tray, safe, compositing;
    float expect_w, expect_h;
    bool visible, see_through;
  };
  // Width and height are raised separately: 600x400 opens as 760x520, while 700x900 becomes
  // 760x900. A window is see-through when compositing is on and safe rendering is off.
  const Case cases[] = {
      {600, 400, false, false, false, 760, 520, true, false},
      {1250, 700, false, false, true, 1250, 700, true, true},
      {700, 900, false, false, false, 760, 900, true, false},
      {1250, 700, true, false, false, 1250, 700, false, false},
      // Safe rendering: shown and opaque, whatever else runs.
      {1250, 700, true, true, true, 1250, 700, true, false},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    cfg.window.width = c.width;
    cfg.window.height = c.height;
    cfg.settings.start_in_tray = c.start_in_tray;
    auto d = main_window_description(cfg, c.safe, c.compositing, nullptr);
    EXPECT_EQ(d.title, "Vostel Kova");
    EXPECT_EQ(d.inner_size, (bridge::Vec2{c.expect_w, c.expect_h})) << c.width << "x" << c.height;
    // The limit for later resizing is lower than the smallest opening size of 760x520.
    EXPECT_EQ(d.min_inner_size, (bridge::Vec2{520, 360}));
    EXPECT_EQ(d.visible, c.visible);
    EXPECT_EQ(d.transparent, c.see_through) << "safe " << c.safe << ", compositing " << c.compositing;
  }
}

TEST(MainWindow, IconFromTheContentElseTheBuiltInOne) {
  auto builtin = assets::find("icons/vostel.ico");
  ASSERT_TRUE(builtin);
  EXPECT_EQ(builtin->size(), 4286u);
  auto icon = decode_window_icon(*builtin);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  // Four bytes per pixel, so 4096 bytes with no padding between rows.
  EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);

  // A "vostel.ico" that holds a PNG is used; a text file of that name gives no icon.
  test::TempDir dir;
  // The fixture's picture is 8x6, so its size tells it apart from the built-in 32x32 icon.
  test::write_file(dir / "vostel.ico", test::read_file(test::fixture("icons/png-inside.ico")));
  icon = load_window_icon(dir.path());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 8u);
  EXPECT_EQ(icon->height, 6u);
  // Without the file, and in place of one that is no image, too large for
  // the tray or too large a file, the built-in icon is taken.
  const std::pair<const char*, std::string> replaced[] = {
      {"no image", "not an image\n"},
      {"an image wider than 1024", test::bmp_image(1025, 1)},
      {"an icon whose picture is larger than its directory says", test::read_file(test::fixture("icons/large-entry.ico"))},
      {"a file over 16 MiB", std::string(size_t{16} << 20, '\0') + "x"},
  };
  // The rows sit just past the limits: 1025 is one pixel too wide, and 16 MiB plus one byte is one
  // byte too long. A result of 32x32 shows that the built-in icon was taken.
  for (const auto& [what, bytes] : replaced) {
    SCOPED_TRACE(what);
    test::write_file(dir / "vostel.ico", bytes);
    icon = load_window_icon(dir.path());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
  }
  std::filesystem::remove(dir / "vostel.ico");
  icon = load_window_icon(dir.path());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  // An image the tray takes is used whatever its size.
  test::write_file(dir / "vostel.ico", test::bmp_image(1024, 2));
  icon = load_window_icon(dir.path());
  ASSERT_TRUE(icon);
  // Exactly 1024 is still accepted, the other side of the 1025 case above.
  EXPECT_EQ(icon->width, 1024u);
}

class MainWindowOnX : public ::testing::Test {
 protected:
  // One X server serves the whole suite. It must exist before SDL_Init, which connects to the
  // display.
  static void SetUpTestSuite() {
    x_ = new test::XServer();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  // SDL must close its connection while the server still runs; Xlib by default ends the process
  // when the connection is lost.
  static void TearDownTestSuite() {
    SDL_Quit();
    delete x_;
  }
  static test::XServer* x_;
};
test::XServer* MainWindowOnX::x_ = nullptr;

// start_in_tray creates the window unmapped unless safe rendering is on; the
// saved size is raised to the minimum opening size.
TEST_F(MainWindowOnX, StartInTrayCreatesTheWindowHidden) {
  // Both rounds ask for the tray, so safe rendering is the sole difference between them.
  for (bool safe : {false, true}) {
    config::Config cfg;
    cfg.settings.start_in_tray = true;
    cfg.window.width = 600;
    cfg.window.height = 400;
    auto created = bridge::create_native_window(main_window_description(cfg, safe, false, nullptr), 0);
    ASSERT_TRUE(created) << created.error();
    uint32_t flags = SDL_GetWindowFlags(*created);
    // The hidden flag must be set in the first round and clear in the second.
    EXPECT_EQ((flags & SDL_WINDOW_HIDDEN) != 0, !safe);
    int w = 0, h = 0;
    SDL_GetWindowSize(*created, &w, &h);
    EXPECT_EQ(w, 760);
    EXPECT_EQ(h, 520);
    EXPECT_STREQ(SDL_GetWindowTitle(*created), "Vostel Kova");
    // The test owns the window it was given and destroys it before the next round.
    SDL_DestroyWindow(*created);
  }
}

}  // namespace
}  // namespace vk::shell
