// The program itself with a plugin that has an overlay page and a drawing,
// over a stand-in game on Xvfb with openbox and xcompmgr, as a user meets
// it: what shows is read back from the screen, clicks at the game's side.
// gtest before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/screen_pixels.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vk {
namespace {

using test::eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr unsigned long kGameColour = 0x203040;  // the stand-in window's background
constexpr unsigned long kBlue = 0x0000FF;        // the page's box
constexpr unsigned long kGreen = 0x00C800;       // the drawing

// The page's box at (40, 40) 120 x 80; the drawing at (40, 200) 100 x 60.
constexpr const char* kPlugin = R"(return {
  overlay_page = "index.html",
  on_overlay = function(draw)
    draw.rect(40, 200, 100, 60, {filled = true, color = "00C800"})
  end,
}
)";
constexpr const char* kPage =
    "<!DOCTYPE html><html><body style='margin:0; background:transparent'>"
    "<div style='position:absolute; left:40px; top:40px; width:120px; height:80px; background:#0000ff'></div>"
    "</body></html>";

bool compositor_runs(Display* d) { return XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0; }

class PageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    fs::path plugin = dir_ / "data" / "plugins" / "boxes";
    test::write_file(plugin / "plugin.toml", "name = \"Boxes\"\nentry = \"main.lua\"\n");
    test::write_file(plugin / "main.lua", kPlugin);
    test::write_file(plugin / "assets" / "index.html", kPage);
    fs::path ini = dir_ / "DefaultStatsAPI.ini";
    test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\n");
    test::write_file(dir_ / "data" / "config.toml",
                     "[window]\nwidth = 560\nheight = 360\n[settings]\nstatsapi_path = \"" + ini.string() +
                         "\"\n[plugins]\nboxes = true\n");

    display_ = XOpenDisplay(nullptr);
    ASSERT_TRUE(display_);
    ASSERT_NO_FATAL_FAILURE(start_compositor());
    game_ = test::start_window_program(dir_ / "RocketLeague.exe", x_.display(), "Rocket League", {}, clicks_);
    game_window_ = window_titled("^Rocket League$");
    ASSERT_NE(game_window_, 0u);
    x_.run({"xdotool", "windowmove", "--sync", std::to_string(game_window_), "0", "0"});

    test::EnvChanges env = test::program_env(dir_.path());
    program_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{VK_PROGRAM_PATH}, env);
    Window main_window = window_titled("^Vostel Kova$");
    ASSERT_NE(main_window, 0u) << log();
    x_.run({"xdotool", "windowmove", "--sync", std::to_string(main_window), "680", "400"});
    // The program's window may take the focus as it comes up: the user goes back to the game.
    ASSERT_TRUE(eventually(
        [&] {
          if (test::colours_near(game_pixel(100, 80), kBlue)) return true;
          if (active_window() != game_window_) focus_game();
          return false;
        },
        90s, 100ms))
        << std::hex << game_pixel(100, 80) << ", in front: "
        << x_.run({"xdotool", "getactivewindow", "getwindowname"}).output << log();
  }
  void TearDown() override {
    if (program_) {
      EXPECT_EQ(program_->stop(), 0) << program_->errors();
    }
    if (display_) XCloseDisplay(display_);
  }

  void start_compositor() {
    compositor_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{"xcompmgr"});
    ASSERT_TRUE(eventually([&] { return compositor_runs(display_); }));
  }
  void stop_compositor() {
    compositor_.reset();
    ASSERT_TRUE(eventually([&] { return !compositor_runs(display_); }));
  }

  // The first visible window whose title matches; 0 when none shows in time.
  Window window_titled(const std::string& title) {
    Window id = 0;
    std::istringstream(x_.visible_window(title)) >> id;
    return id;
  }
  Window active_window() {
    Window id = 0;
    std::istringstream(x_.run({"xdotool", "getactivewindow"}).output) >> id;
    return id;
  }
  void focus_game() { x_.run({"xdotool", "windowactivate", "--sync", std::to_string(game_window_)}); }

  // A point of the game window's inside, on the screen.
  std::pair<int, int> on_screen(int x, int y) {
    int sx = 0, sy = 0;
    Window child;
    XTranslateCoordinates(display_, game_window_, DefaultRootWindow(display_), x, y, &sx, &sy, &child);
    return {sx, sy};
  }
  unsigned long game_pixel(int x, int y) {
    auto [sx, sy] = on_screen(x, y);
    return test::screen_pixel(display_, sx, sy);
  }
  bool shows(int x, int y, unsigned long colour, std::chrono::milliseconds limit = 20s) {
    return eventually([&] { return test::colours_near(game_pixel(x, y), colour); }, limit, 50ms);
  }

  // Whether a top-level window of this class is mapped: the page window
  // ("vostel-webview-host"), the draw window in its composited
  // ("VostelNativeDCompOverlayV1") or shaped ("VostelW2SOverlayV1") form.
  bool shown(std::string_view class_name) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    bool mapped = false;
    for (unsigned i = 0; i < count; ++i) {
      XClassHint hint{};
      if (!XGetClassHint(display_, children[i], &hint)) continue;
      XWindowAttributes a{};
      if ((class_name == hint.res_name || class_name == hint.res_class) &&
          XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable) {
        mapped = true;
      }
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    if (children) XFree(children);
    return mapped;
  }

  bool clicked_at(int x, int y) {
    return eventually([&] {
      std::ifstream in(clicks_);
      int cx, cy;
      while (in >> cx >> cy) {
        if (std::abs(cx - x) <= 1 && std::abs(cy - y) <= 1) return true;
      }
      return false;
    });
  }
  void screenshot(const std::string& name) {
    // Kept for a person to look at.
    x_.run({"import", "-window", "root", (fs::path(VK_BINARY_DIR) / (name + ".png")).string()});
  }
  std::string log() const { return test::program_log(dir_.path()); }
  size_t log_count(std::string_view text) const {
    std::string all = log();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
  }

  test::XServer x_{test::XServer::Options{.window_manager = true}};
  test::TempDir dir_;
  fs::path clicks_ = dir_ / "clicks";
  Display* display_ = nullptr;
  std::unique_ptr<test::ChildProcess> compositor_;
  std::unique_ptr<test::StandInProcess> game_;
  Window game_window_ = 0;
  std::unique_ptr<test::ChildProcess> program_;
};

TEST_F(PageProgram, ThePageShowsOverTheGameLetsClicksThroughAndHidesWithTheFocusOrTheCompositor) {
  EXPECT_TRUE(shows(80, 230, kGreen));
  EXPECT_TRUE(test::colours_near(game_pixel(300, 250), kGameColour)) << std::hex << game_pixel(300, 250);
  EXPECT_TRUE(test::colours_near(game_pixel(200, 80), kGameColour)) << std::hex << game_pixel(200, 80);
  screenshot("page-program-over-game");

  auto [cx, cy] = on_screen(100, 80);
  auto click = x_.run({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy), "click", "1"});
  ASSERT_EQ(click.status, 0) << click.errors;
  EXPECT_TRUE(clicked_at(100, 80));

  {
    test::ChildProcess other({"xmessage", "-geometry", "+700+60", "another program"});
    Window other_window = window_titled("^xmessage$");
    x_.run({"xdotool", "windowactivate", "--sync", std::to_string(other_window)});
    EXPECT_TRUE(eventually([&] { return !shown("vostel-webview-host"); })) << log();
    EXPECT_TRUE(shows(100, 80, kGameColour));
    EXPECT_TRUE(shows(80, 230, kGameColour));
  }
  focus_game();
  EXPECT_TRUE(shows(100, 80, kBlue));
  EXPECT_TRUE(shows(80, 230, kGreen));

  stop_compositor();
  EXPECT_TRUE(eventually([&] { return !shown("vostel-webview-host") && !shown("VostelNativeDCompOverlayV1"); }));
  // The drawing takes its shaped form; nothing clear is left to cover the game in black.
  EXPECT_TRUE(shows(80, 230, kGreen));
  EXPECT_TRUE(shows(100, 80, kGameColour)) << std::hex << game_pixel(100, 80);
  EXPECT_TRUE(shows(300, 250, kGameColour)) << std::hex << game_pixel(300, 250);
  screenshot("page-program-without-compositor");

  ASSERT_NO_FATAL_FAILURE(start_compositor());
  EXPECT_TRUE(eventually([&] { return shown("VostelNativeDCompOverlayV1") && !shown("VostelW2SOverlayV1"); }));
  EXPECT_TRUE(shows(100, 80, kBlue));
  EXPECT_TRUE(shows(80, 230, kGreen));
  EXPECT_TRUE(shows(300, 250, kGameColour));
}

TEST_F(PageProgram, AKilledPageHostIsOneFailureLineAndTheProgramRunsOn) {
  constexpr std::string_view kLine = "[Core] Overlay webview failed: the page host process ended";
  auto hosts = test::child_processes(program_->pid(), "vostel-webview-");
  ASSERT_EQ(hosts.size(), 1u);
  ASSERT_EQ(::kill(hosts[0], SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return log_count(kLine) > 0; })) << log();
  EXPECT_TRUE(shows(100, 80, kGameColour));
  // Frames go on: the drawing leaves with the focus and comes back with it.
  {
    test::ChildProcess other({"xmessage", "-geometry", "+700+60", "another program"});
    x_.run({"xdotool", "windowactivate", "--sync", std::to_string(window_titled("^xmessage$"))});
    EXPECT_TRUE(shows(80, 230, kGameColour));
  }
  focus_game();
  EXPECT_TRUE(shows(80, 230, kGreen));
  EXPECT_TRUE(program_->running());
  EXPECT_EQ(log_count(kLine), 1u) << log();
}

}  // namespace
}  // namespace vk
