// A clickable plugin page over a stand-in game on Xvfb with a window manager
// and a compositing manager, shown by the real page host: clicks on what the
// page painted go to the page, every other click to the game. The program's
// frame runs here as it does in the program: ticks, the hand-over of
// overlay.send's messages, then the overlay step.
#include <gtest/gtest.h>

#include <fstream>

#include "events/process_values.h"
#include "game/game_window.h"
#include "plugins/dispatch.h"
#include "shell/overlay_frame.h"
#include "shell/overlay_messages.h"
#include "support/child_process.h"
#include "support/plugin_harness.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace vk::shell {
namespace {

using test::eventually;

constexpr unsigned long kGameColour = 0x203040;  // the stand-in window's background
constexpr unsigned long kPanel = 0x0000FF;
constexpr unsigned long kButton = 0x00C800;
constexpr unsigned long kPressed = 0xFF00FF;
constexpr unsigned long kDelivered = 0xFFFF00;

// A large panel, apart from it a small button that changes colour when
// clicked, and a box that takes the colour the plugin sends.
constexpr const char* kPage = R"(<!DOCTYPE html><html><body style="margin:0; background:transparent">
<div style="position:absolute; left:20px; top:20px; width:240px; height:160px; background:#0000ff"></div>
<button id="button" style="position:absolute; left:420px; top:260px; width:40px; height:30px; border:0;
  background:#00c800" onclick="this.style.background = '#ff00ff'"></button>
<div id="sent" style="position:absolute; left:300px; top:40px; width:60px; height:40px"></div>
<script>
  window.addEventListener('message', function (e) {
    document.getElementById('sent').style.background = e.data.colour;
  });
</script></body></html>)";

constexpr int kButtonX = 440, kButtonY = 275;
constexpr int kBesideX = 560, kBesideY = 120;

unsigned long screen_pixel(int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  XCloseDisplay(d);
  return p;
}

bool near(unsigned long a, unsigned long b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) return false;
  }
  return true;
}

bool compositor_runs() {
  Display* d = XOpenDisplay(nullptr);
  bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0;
  XCloseDisplay(d);
  return owned;
}

// Whether the page window takes a click at the point (game window pixels):
// the shown see-through override-redirect window laid over the game, and the
// point inside its input shape. The test draws nothing else, so no other
// window fits.
bool page_takes(const overlay::ScreenRect& game, int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  Window root_back, parent;
  Window* children = nullptr;
  unsigned count = 0;
  bool takes = false;
  if (XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, children[i], &a)) continue;
      if (!a.override_redirect || a.map_state != IsViewable || a.depth != 32 || a.x != game.left ||
          a.y != game.top || a.width != game.right - game.left || a.height != game.bottom - game.top) {
        continue;
      }
      int n = 0, ordering = 0;
      XRectangle* rects = XShapeGetRectangles(d, children[i], ShapeInput, &n, &ordering);
      for (int r = 0; r < n; ++r) {
        if (x >= rects[r].x && x < rects[r].x + rects[r].width && y >= rects[r].y && y < rects[r].y + rects[r].height) {
          takes = true;
        }
      }
      if (rects) XFree(rects);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return takes;
}

class ClickablePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_window::use_window_queries(nullptr);
    h.add_plugin("buttons", R"(return {
      overlay_page = 'index.html',
      clickable = true,
      on_tick = function() vostel.overlay.send({ colour = '#ffff00' }) end,
    })");
    test::write_file(h.plugins_dir() / "buttons" / "assets" / "index.html", kPage);
    h.load({"buttons"});
    events::webview_runtime_found().store(true);
    frame.desktop.open_webview = [this] {
      return webview::WebViewHost::open_webview_environment(webview::HostSetup{
          std::filesystem::path(VK_BINARY_DIR) / "bin" / "vostel-webview-host", dir / "data", "", nullptr, {}});
    };
  }
  void TearDown() override { events::webview_runtime_found().store(false); }

  // One frame as the program runs it.
  void run_frame() {
    plugins::run_plugin_ticks(h.manager, std::chrono::milliseconds(50));
    deliver_overlay_messages(*h.manager.shared, frame.webview_host.get());
    overlay_frame_step(frame, h.manager, h.config, true, [](std::string) {});
  }
  // Frames until the condition holds.
  bool frames_until(const std::function<bool()>& done) {
    return eventually(
        [&] {
          run_frame();
          return done();
        },
        std::chrono::seconds(60));
  }
  bool shows(int x, int y, unsigned long colour) {
    return frames_until([&] { return near(screen_pixel(rect.left + x, rect.top + y), colour); });
  }
  bool takes(int x, int y) { return frames_until([&] { return page_takes(rect, x, y); }); }
  bool lets_through(int x, int y) { return frames_until([&] { return !page_takes(rect, x, y); }); }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto r = x.run(args);
    ASSERT_EQ(r.status, 0) << r.errors;
  }
  void move_to(int x_in_game, int y_in_game) {
    xdotool({"mousemove", std::to_string(rect.left + x_in_game), std::to_string(rect.top + y_in_game)});
  }

  // The clicks the game got, as game window points.
  std::vector<std::pair<int, int>> game_clicks() {
    std::vector<std::pair<int, int>> out;
    std::ifstream in(clicks);
    int cx, cy;
    while (in >> cx >> cy) out.emplace_back(cx, cy);
    return out;
  }
  bool game_clicked_at(int x_in_game, int y_in_game) {
    return frames_until([&] {
      for (auto [cx, cy] : game_clicks()) {
        if (std::abs(cx - x_in_game) <= 1 && std::abs(cy - y_in_game) <= 1) return true;
      }
      return false;
    });
  }

  test::XServer x{test::XServer::Options{.window_manager = true}};
  test::TempDir dir;
  std::filesystem::path clicks = dir / "clicks";
  test::PluginHarness h;
  OverlayFrame frame;
  std::unique_ptr<test::StandInProcess> game;
  overlay::ScreenRect rect;
};

TEST_F(ClickablePageTest, ClicksOnThePaintGoToThePageAndEveryOtherToTheGame) {
  test::ChildProcess compositor({"xcompmgr"});
  ASSERT_TRUE(eventually(compositor_runs));
  game = test::start_window_program(dir / "RocketLeague.exe", x.display(), "Rocket League", {}, clicks);
  ASSERT_TRUE(eventually(
      [] { return game_window::focus_state().running && game_window::rocket_league_window_rect().has_value(); }));
  ASSERT_TRUE(eventually([] { return game_window::rocket_league_is_focused(); }));
  rect = *game_window::rocket_league_window_rect();

  ASSERT_TRUE(shows(100, 100, kPanel)) << std::hex << screen_pixel(rect.left + 100, rect.top + 100);
  ASSERT_TRUE(shows(kButtonX, kButtonY, kButton));
  // overlay.send from on_tick reaches the page.
  EXPECT_TRUE(shows(330, 60, kDelivered));
  EXPECT_TRUE(near(screen_pixel(rect.left + kBesideX, rect.top + kBesideY), kGameColour));

  // The small button takes its first click; the game gets none.
  ASSERT_TRUE(takes(kButtonX, kButtonY));
  ASSERT_FALSE(page_takes(rect, kBesideX, kBesideY));
  move_to(kButtonX, kButtonY);
  xdotool({"click", "1"});
  EXPECT_TRUE(shows(kButtonX, kButtonY, kPressed)) << std::hex << screen_pixel(rect.left + kButtonX, rect.top + kButtonY);
  x.run({"import", "-window", "root", ::testing::TempDir() + "clickable_page.png"});
  EXPECT_TRUE(game_clicks().empty());

  // Beside the paint the click goes through, once the page has seen the pointer leave it.
  move_to(kBesideX, kBesideY);
  ASSERT_TRUE(lets_through(kBesideX, kBesideY));
  xdotool({"click", "1"});
  EXPECT_TRUE(game_clicked_at(kBesideX, kBesideY));

  // Pressed on the button, dragged off the page and released there: nothing stays held.
  move_to(kButtonX, kButtonY);
  ASSERT_TRUE(takes(kButtonX, kButtonY));
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(takes(kBesideX, kBesideY));  // the page has the pointer while the button is down
  move_to(rect.right - rect.left + 60, 100);
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(lets_through(kBesideX, kBesideY));
  move_to(kBesideX + 20, kBesideY + 20);
  xdotool({"click", "1"});
  EXPECT_TRUE(game_clicked_at(kBesideX + 20, kBesideY + 20));
  EXPECT_EQ(game_clicks().size(), 2u);

  // Another program in front: the page goes and takes nothing.
  test::ChildProcess other({"xmessage", "-geometry", "+1000+650", "another program"});
  ASSERT_TRUE(eventually([] { return !game_window::rocket_league_is_focused(); }));
  ASSERT_TRUE(shows(100, 100, kGameColour));
  EXPECT_FALSE(page_takes(rect, kButtonX, kButtonY));
  move_to(kButtonX, kButtonY);
  xdotool({"click", "1"});
  EXPECT_TRUE(game_clicked_at(kButtonX, kButtonY));
}

}  // namespace
}  // namespace vk::shell
