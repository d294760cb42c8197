// A plugin's drawing over a stand-in game on a real desktop: Xvfb with a
// window manager, with and without a compositing manager, and the game's
// window from a process named like the game. What shows is read back from
// the screen; clicks are checked at the game's side.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "events/process_values.h"
#include "game/game_window.h"
#include "overlay/draw_list.h"
#include "shell/overlay_frame.h"
#include "support/child_process.h"
#include "support/plugin_harness.h"
#include "support/screen_pixels.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vk::shell {
namespace {

using test::eventually;
using namespace std::chrono_literals;

constexpr unsigned long kGameColour = 0x203040;  // the stand-in window's background
// The fill of the plugin's rounded rectangle, which the tests probe at 120, 90, well inside it and
// clear of the rounded corners.
constexpr unsigned long kGreen = 0x00C800;

class OverlayOverGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_window::use_window_queries(nullptr);
    // The cache is reached through free functions and not owned by the fixture, so it is emptied
    // at both ends to keep one test's drawing out of the next.
    overlay::overlay_frame_cache_clear();
    h.add_plugin("hud", R"(return { on_overlay = function(draw, w, h)
      draw.rect(40, 40, 160, 100, {filled = true, color = '00C800', radius = 12})
      draw.text(40, 150, 'Vostel Kova', {size = 22, color = 'FFFFFF'})
      draw.circle(w - 60, 80, 30, {filled = true, color = '#FF000080'})
    end })");
    h.load({"hud"});
  }
  void TearDown() override { overlay::overlay_frame_cache_clear(); }

  void start_game() {
    game = test::start_window_program(dir / "RocketLeague.exe", x.display(), "Rocket League", {}, clicks);
    // The window has to be found and then focused before rect is read. rect is read only once, so
    // a test that moved the game's window would have to read it again. A failed ASSERT leaves just
    // this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(eventually([&] { return game_window::focus_state().running && game_window::rocket_league_window_rect(); }));
    ASSERT_TRUE(eventually([] { return game_window::rocket_league_is_focused(); }));
    rect = *game_window::rocket_league_window_rect();
  }

  // Runs frames until the condition holds at a point of the game window.
  bool shows(OverlayFrame& frame, int x, int y, unsigned long colour) {
    // Each poll runs a whole frame before reading the pixel, so the overlay can catch up with a
    // change of focus or stacking. Lines the frame reports are dropped here.
    return eventually([&] {
      overlay_frame_step(frame, h.manager, h.config, true, [](std::string) {});
      return test::colours_near(test::screen_pixel(rect.left + x, rect.top + y), colour);
    });
  }

  void screenshot(const std::string& name) {
    // The result is ignored: the picture is for people to look at, and no check depends on it.
    x.run({"import", "-window", "root", ::testing::TempDir() + name + ".png"});
  }

  bool clicked_at(int x, int y) {
    // The file is read from the start on each poll, as the click may be recorded late. One pixel
    // of difference is accepted. An earlier click at the same point would match too, so use a new
    // point for each click checked.
    return eventually([&] {
      std::ifstream in(clicks);
      int cx, cy;
      while (in >> cx >> cy) {
        if (std::abs(cx - x) <= 1 && std::abs(cy - y) <= 1) return true;
      }
      return false;
    });
  }

  void click(int x_in_game, int y_in_game) {
    auto r = x.run({"xdotool", "mousemove", std::to_string(rect.left + x_in_game),
                    std::to_string(rect.top + y_in_game), "click", "1"});
    ASSERT_EQ(r.status, 0) << r.errors;
  }

  test::XServer x{test::XServer::Options{.window_manager = true}};
  test::TempDir dir;
  std::filesystem::path clicks = dir / "clicks";
  test::PluginHarness h;
  std::unique_ptr<test::StandInProcess> game;
  overlay::ScreenRect rect;
};

TEST_F(OverlayOverGameTest, CompositedOverlayShowsOverTheFocusedGameAndLetsClicksThrough) {
  test::ChildProcess compositor({"xcompmgr"});
  // Owning this selection is how a compositing manager announces itself on screen 0. The wait
  // comes before create_native_overlay because the backend is already chosen, and logged, when
  // that call returns.
  ASSERT_TRUE(eventually([] {
    Display* d = XOpenDisplay(nullptr);
    bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0;
    XCloseDisplay(d);
    return owned;
  }));
  ASSERT_NO_FATAL_FAILURE(start_game());
  test::LogCapture log;
  OverlayFrame frame;
  frame.native = overlay::create_native_overlay();
  EXPECT_TRUE(log.contains("game overlay: DirectComposition backend"));

  EXPECT_TRUE(shows(frame, 120, 90, kGreen));
  // Half-transparent red over the game's colour.
  int w = rect.right - rect.left;
  // Alpha 0x80 is about half: red 255 * 0.5 + 32 * 0.5 gives 0x90, green 48 * 0.5 gives 0x18, blue
  // 64 * 0.5 gives 0x20. This is a single read without a frame, so it relies on the shows call
  // above having drawn everything.
  EXPECT_TRUE(test::colours_near(test::screen_pixel(rect.left + w - 60, rect.top + 80), 0x901820));
  EXPECT_TRUE(test::colours_near(test::screen_pixel(rect.left + 400, rect.top + 300), kGameColour));
  screenshot("overlay_over_game_composited");

  // The point lies on painted pixels, so its arrival at the game proves that even the paint lets
  // clicks through.
  click(120, 90);
  EXPECT_TRUE(clicked_at(120, 90));
  // The click may have raised the game's window: the next frames keep the overlay on top.
  EXPECT_TRUE(shows(frame, 120, 90, kGreen));

  // Another program in front: nothing shows.
  test::ChildProcess other({"xmessage", "-geometry", "+1000+650", "another program"});
  ASSERT_TRUE(eventually([] { return !game_window::rocket_league_is_focused(); }));
  EXPECT_TRUE(shows(frame, 120, 90, kGameColour));
  EXPECT_FALSE(frame.native->is_visible());
}

TEST_F(OverlayOverGameTest, WithoutCompositorTheShapedFallbackShowsIt) {
  ASSERT_NO_FATAL_FAILURE(start_game());
  test::LogCapture log;
  OverlayFrame frame;
  frame.native = overlay::create_native_overlay();
  EXPECT_TRUE(log.contains("using GDI fallback"));

  EXPECT_TRUE(shows(frame, 120, 90, kGreen));
  // The same circle that blends to 0x901820 under a compositing manager is expected here as solid
  // red.
  int w = rect.right - rect.left;
  // No partial transparency.
  EXPECT_TRUE(test::colours_near(test::screen_pixel(rect.left + w - 60, rect.top + 80), 0xFF0000));
  EXPECT_TRUE(test::colours_near(test::screen_pixel(rect.left + 400, rect.top + 300), kGameColour));
  screenshot("overlay_over_game_shaped");
  click(120, 90);
  EXPECT_TRUE(clicked_at(120, 90));
}

// A plugin page beside a drawing, both over the game; the page host is the
// real one.
class PageOverGameTest : public OverlayOverGameTest {
 protected:
  void SetUp() override {
    OverlayOverGameTest::SetUp();
    h.add_plugin("page", "return { overlay_page = 'index.html' }");
    test::write_file(h.plugins_dir() / "page" / "assets" / "index.html",
                     "<html><body style='margin:0; background:transparent'>"
                     "<div style='position:absolute; left:300px; top:40px; width:120px; height:80px; "
                     "background:#0000ff'></div></body></html>");
    // The base SetUp loaded only the drawing plugin; this second load names both.
    h.load({"hud", "page"});
    events::webview_runtime_found().store(true);
    // Made before a test body can start a compositing manager, unlike in the composited test
    // above.
    frame.native = overlay::create_native_overlay();
    frame.desktop.open_webview = [this] {
      return webview::WebViewHost::open_webview_environment(webview::HostSetup{
          std::filesystem::path(VK_BINARY_DIR) / "bin" / "vostel-webview-host", dir / "data", "", nullptr, {}});
    };
  }
  void TearDown() override {
    events::webview_runtime_found().store(false);
    OverlayOverGameTest::TearDown();
  }
  // Returns the lines reported by the frames it ran, even when the colour never came; that case is
  // recorded as a failure. The long limit leaves time for the real page host to start and paint.
  std::vector<std::string> frames_until(int x, int y, unsigned long colour) {
    std::vector<std::string> lines;
    EXPECT_TRUE(eventually([&] {
      overlay_frame_step(frame, h.manager, h.config, true, [&](std::string l) { lines.push_back(l); });
      return test::colours_near(test::screen_pixel(rect.left + x, rect.top + y), colour);
    }, std::chrono::seconds(60))) << std::hex << test::screen_pixel(rect.left + x, rect.top + y);
    return lines;
  }

  OverlayFrame frame;
};

TEST_F(PageOverGameTest, APageShowsBesideTheDrawingsAndHidesWhenAnotherProgramIsInFront) {
  test::ChildProcess compositor({"xcompmgr"});
  ASSERT_TRUE(eventually([] {
    Display* d = XOpenDisplay(nullptr);
    bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0;
    XCloseDisplay(d);
    return owned;
  }));
  ASSERT_NO_FATAL_FAILURE(start_game());
  // The middle of the page's box: 300 + 120 / 2 and 40 + 80 / 2. The empty result also proves that
  // no frame on the way reported a problem.
  EXPECT_TRUE(frames_until(360, 80, 0x0000FF).empty());
  EXPECT_TRUE(shows(frame, 120, 90, kGreen));
  EXPECT_TRUE(test::colours_near(test::screen_pixel(rect.left + 400, rect.top + 300), kGameColour));
  screenshot("page_over_game");

  click(360, 80);
  EXPECT_TRUE(clicked_at(360, 80));  // every page lets clicks through
  EXPECT_TRUE(frames_until(360, 80, 0x0000FF).empty());

  test::ChildProcess other({"xmessage", "-geometry", "+1000+650", "another program"});
  ASSERT_TRUE(eventually([] { return !game_window::rocket_league_is_focused(); }));
  // The page and the drawing are probed separately, so one staying behind would be noticed.
  EXPECT_TRUE(frames_until(360, 80, kGameColour).empty());
  EXPECT_TRUE(shows(frame, 120, 90, kGameColour));
}

TEST_F(PageOverGameTest, WithoutCompositorTheNoOverlayLineComesOnceAndTheDrawingsGoOn) {
  ASSERT_NO_FATAL_FAILURE(start_game());
  std::vector<std::string> lines = frames_until(120, 90, kGreen);
  // The extra frames give the line a chance to repeat; comparing the whole list then fails on a
  // second copy or any other line.
  for (int i = 0; i < 5; ++i) {
    overlay_frame_step(frame, h.manager, h.config, true, [&](std::string l) { lines.push_back(l); });
  }
  EXPECT_EQ(lines, std::vector<std::string>{"[Core] No overlay window on this machine, plugin overlays are off."});
  EXPECT_FALSE(frame.webview_host);
}

}  // namespace
}  // namespace vk::shell
