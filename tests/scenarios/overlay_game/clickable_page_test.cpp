// A clickable plugin page over a stand-in game on Xvfb with a window manager
// and a compositing manager, shown by the real page host: clicks on what the
// page painted go to the page, every other click to the game. First with the
// program's frame run here step by step (ticks, the hand-over of
// overlay.send's messages, the overlay step), then in the program itself.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "events/process_values.h"
#include "game/game_window.h"
#include "plugins/dispatch.h"
#include "shell/overlay_frame.h"
#include "shell/overlay_messages.h"
#include "support/child_process.h"
#include "support/plugin_harness.h"
#include "support/screen_pixels.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace vk::shell {
namespace {

using test::eventually;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
<div style="position:absolute; left:300px; top:300px; width:100px; height:30px; color:#ffffff">plain text</div>
<script>
  window.addEventListener('message', function (e) {
    document.getElementById('sent').style.background = e.data.colour;
  });
</script></body></html>)";

constexpr int kButtonX = 440, kButtonY = 275;
constexpr int kTextX = 340, kTextY = 315;
// A second plugin's page, stacked above the first: one small box.
constexpr const char* kOtherPage = R"(<!DOCTYPE html><html><body style="margin:0; background:transparent">
<div style="position:absolute; left:560px; top:20px; width:30px; height:30px; background:#ff8000"></div>
</body></html>)";
constexpr int kOtherX = 575, kOtherY = 35;
constexpr int kBesideX = 560, kBesideY = 120;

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

constexpr const char* kPlugin = R"(return {
  overlay_page = 'index.html',
  clickable = true,
  on_tick = function() vostel.overlay.send({ colour = '#ffff00' }) end,
})";

// The clicks a stand-in game got, as points of its window.
std::vector<std::pair<int, int>> clicks_in(const fs::path& clicks) {
  std::vector<std::pair<int, int>> out;
  std::ifstream in(clicks);
  int cx, cy;
  while (in >> cx >> cy) out.emplace_back(cx, cy);
  return out;
}

bool has_click(const fs::path& clicks, int x, int y) {
  for (auto [cx, cy] : clicks_in(clicks)) {
    if (std::abs(cx - x) <= 1 && std::abs(cy - y) <= 1) return true;
  }
  return false;
}

class ClickablePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    game_window::use_window_queries(nullptr);
    h.add_plugin("buttons", kPlugin);
    test::write_file(h.plugins_dir() / "buttons" / "assets" / "index.html", kPage);
    h.add_plugin("corner", "return { overlay_page = 'index.html' }");
    test::write_file(h.plugins_dir() / "corner" / "assets" / "index.html", kOtherPage);
    h.load({"buttons", "corner"});
    events::webview_runtime_found().store(true);
    frame.desktop.open_webview = [this] {
      return webview::WebViewHost::open_webview_environment(webview::HostSetup{
          std::filesystem::path(VK_BINARY_DIR) / "bin" / "vostel-webview-host", dir / "data", "", nullptr, {}});
    };
  }
  void TearDown() override { events::webview_runtime_found().store(false); }

  // Our stand-in, asked about by its process id: another test's process named
  // like the game may run on the machine at the same time.
  void start_game() {
    game = test::start_window_program(dir / "RocketLeague.exe", x.display(), "Rocket League", {}, clicks);
    frame.desktop.game_focused = [this] { return game_focused(); };
    frame.desktop.game_window_rect = [this] {
      return game_window::game_window_rect(game_window::FocusState{true, game->pid()}, *game_window::window_queries());
    };
    ASSERT_TRUE(eventually([&] { return frame.desktop.game_window_rect().has_value(); }));
    ASSERT_TRUE(eventually([&] { return game_focused(); }));
    rect = *frame.desktop.game_window_rect();
  }
  bool game_focused() {
    return game_window::game_is_focused(game_window::FocusState{true, game->pid()}, *game_window::window_queries());
  }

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
    return frames_until([&] { return test::colours_near(test::screen_pixel(rect.left + x, rect.top + y), colour); });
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

  std::vector<std::pair<int, int>> game_clicks() { return clicks_in(clicks); }
  bool game_clicked_at(int x_in_game, int y_in_game) {
    return frames_until([&] { return has_click(clicks, x_in_game, y_in_game); });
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
  ASSERT_NO_FATAL_FAILURE(start_game());

  ASSERT_TRUE(shows(100, 100, kPanel)) << std::hex << test::screen_pixel(rect.left + 100, rect.top + 100);
  ASSERT_TRUE(shows(kButtonX, kButtonY, kButton));
  // overlay.send from on_tick reaches the page.
  EXPECT_TRUE(shows(330, 60, kDelivered));
  EXPECT_TRUE(test::colours_near(test::screen_pixel(rect.left + kBesideX, rect.top + kBesideY), kGameColour));

  // The clickable page's paint takes clicks, all of it at once; text alone is
  // no paint, and the page that is not clickable takes nothing.
  ASSERT_TRUE(takes(kButtonX, kButtonY));
  EXPECT_TRUE(page_takes(rect, 100, 100));
  EXPECT_TRUE(shows(kOtherX, kOtherY, 0xFF8000));
  EXPECT_FALSE(page_takes(rect, kOtherX, kOtherY));
  EXPECT_FALSE(page_takes(rect, kTextX, kTextY));
  ASSERT_FALSE(page_takes(rect, kBesideX, kBesideY));

  // The small button takes its first click; the game gets none.
  move_to(kButtonX, kButtonY);
  xdotool({"click", "1"});
  EXPECT_TRUE(shows(kButtonX, kButtonY, kPressed))
      << std::hex << test::screen_pixel(rect.left + kButtonX, rect.top + kButtonY);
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
  ASSERT_TRUE(eventually([&] { return !game_focused(); }));
  ASSERT_TRUE(shows(100, 100, kGameColour));
  EXPECT_FALSE(page_takes(rect, kButtonX, kButtonY));
  move_to(kButtonX, kButtonY);
  xdotool({"click", "1"});
  EXPECT_TRUE(game_clicked_at(kButtonX, kButtonY));
}

TEST_F(ClickablePageTest, OnlyTheTopmostClickablePageTakesClicksAsItGetsAllTheWindowsInput) {
  test::write_file(h.plugins_dir() / "corner" / "main.lua", "return { overlay_page = 'index.html', clickable = true }");
  h.load({"buttons", "corner"});
  test::ChildProcess compositor({"xcompmgr"});
  ASSERT_TRUE(eventually(compositor_runs));
  ASSERT_NO_FATAL_FAILURE(start_game());
  ASSERT_TRUE(shows(kButtonX, kButtonY, kButton));
  ASSERT_TRUE(takes(kOtherX, kOtherY));
  // The page below shows, but a click on it would reach neither it nor the game.
  EXPECT_FALSE(page_takes(rect, kButtonX, kButtonY));
  EXPECT_FALSE(page_takes(rect, 100, 100));
  move_to(kButtonX, kButtonY);
  xdotool({"click", "1"});
  EXPECT_TRUE(game_clicked_at(kButtonX, kButtonY));
}

// The program itself with the plugin enabled, the stand-in game in front.
class ClickablePageProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "runtime");
    fs::path plugin = dir / "data" / "plugins" / "buttons";
    test::write_file(plugin / "plugin.toml", "name = \"Buttons\"\nentry = \"main.lua\"\n");
    test::write_file(plugin / "main.lua", kPlugin);
    test::write_file(plugin / "assets" / "index.html", kPage);
    fs::path ini = dir / "DefaultStatsAPI.ini";
    test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\n");
    test::write_file(dir / "data" / "config.toml", "[window]\nwidth = 560\nheight = 360\n[settings]\nstatsapi_path = \"" +
                                                      ini.string() + "\"\n[plugins]\nbuttons = true\n");
  }
  std::unique_ptr<test::ChildProcess> start() {
    return std::make_unique<test::ChildProcess>(std::vector<std::string>{VK_PROGRAM_PATH},
                                                test::program_env(dir.path()));
  }
  std::string log() const { return test::program_log(dir.path()); }
  std::string window(const std::string& title) { return x.visible_window(title); }
  bool shows(int x_in_game, int y_in_game, unsigned long colour) {
    return eventually(
        [&] {
          return test::colours_near(test::screen_pixel(rect.left + x_in_game, rect.top + y_in_game), colour);
        },
        60s);
  }
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    auto r = x.run(args);
    ASSERT_EQ(r.status, 0) << r.errors;
  }

  test::XServer x{test::XServer::Options{.window_manager = true, .compositor = true}};
  test::TempDir dir;
  fs::path clicks = dir / "clicks";
  overlay::ScreenRect rect;
};

TEST_F(ClickablePageProgramTest, ThePageTakesClicksOnItsPaintAndShowsWhatThePluginSends) {
  auto game = test::start_window_program(dir / "RocketLeague.exe", x.display(), "Rocket League", {}, clicks);
  std::string game_id = window("^Rocket League$");
  ASSERT_FALSE(game_id.empty());
  xdotool({"windowmove", "--sync", game_id, "0", "0"});
  auto program = start();
  std::string main_window = window("^Vostel Kova$");
  ASSERT_FALSE(main_window.empty()) << log();
  xdotool({"windowmove", "--sync", main_window, "700", "420"});
  xdotool({"windowactivate", "--sync", game_id});
  {
    std::string info = x.run({"xwininfo", "-id", game_id}).output;
    auto number = [&](std::string_view key) { return std::stoi(info.substr(info.find(key) + key.size())); };
    int left = number("Absolute upper-left X:"), top = number("Absolute upper-left Y:");
    rect = overlay::ScreenRect{left, top, left + 640, top + 360};
  }

  ASSERT_TRUE(shows(100, 100, kPanel)) << log();
  EXPECT_TRUE(shows(330, 60, kDelivered)) << "overlay.send did not reach the page";
  ASSERT_TRUE(eventually([&] { return page_takes(rect, kButtonX, kButtonY); }, 60s));
  xdotool({"mousemove", std::to_string(rect.left + kButtonX), std::to_string(rect.top + kButtonY)});
  xdotool({"click", "1"});
  EXPECT_TRUE(shows(kButtonX, kButtonY, kPressed));
  x.run({"import", "-window", "root", ::testing::TempDir() + "clickable_page_program.png"});
  EXPECT_TRUE(clicks_in(clicks).empty());

  xdotool({"mousemove", std::to_string(rect.left + kBesideX), std::to_string(rect.top + kBesideY)});
  ASSERT_TRUE(eventually([&] { return !page_takes(rect, kBesideX, kBesideY); }, 60s));
  xdotool({"click", "1"});
  EXPECT_TRUE(eventually([&] { return has_click(clicks, kBesideX, kBesideY); }));
  EXPECT_EQ(program->stop(), 0) << program->errors();
}

}  // namespace
}  // namespace vk::shell
