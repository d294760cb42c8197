// The real page host process: a plugin page over a stand-in game window on a
// private X server with a compositing manager.
// gtest before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/plugin_reference.h"
#include "support/screen_pixels.h"
#include "support/test_support.h"
#include "support/x_server.h"
#include "webview/webview_host.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vk::webview {
namespace {

using test::eventually;
using namespace std::chrono_literals;

// Red 32, green 64, blue 96: far enough from the colours the pages draw that a sampled pixel tells
// the game from a page.
constexpr unsigned long kGameColour = 0x204060;

// A plain window standing in for the game: a flat colour, and it notes the clicks it gets.
class GameWindow {
 public:
  // Returns only once the window is mapped, has stopped moving and shows its colour on the screen.
  // The tests work with coordinates relative to rect_, so a rectangle taken too early would put
  // every later sample and click in the wrong place.
  GameWindow() {
    display_ = XOpenDisplay(nullptr);
    EXPECT_TRUE(display_);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = kGameColour;
    attrs.event_mask = ButtonPressMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 100, 80, 480, 320, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XSizeHints hints{};
    // These flags mark the position and size as the user's choice, which window managers usually
    // honour instead of placing the window themselves.
    hints.flags = USPosition | USSize;
    hints.x = 100;
    hints.y = 80;
    hints.width = 480;
    hints.height = 320;
    XSetWMNormalHints(display_, window_, &hints);
    XStoreName(display_, window_, "Rocket League");
    XMapRaised(display_, window_);
    XSync(display_, False);
    EXPECT_TRUE(eventually([&] {
      XWindowAttributes a;
      XGetWindowAttributes(display_, window_, &a);
      return a.map_state == IsViewable;
    }));
    // Where the window manager put it, once it stops moving it.
    EXPECT_TRUE(eventually([&] {
      // Settled means that two polls in a row found the same place. rect_ starts empty, so the
      // first poll cannot succeed; it has to be stored before shows is called, because
      // screen_pixel adds it to the point.
      platform::ScreenRect before = rect_;
      int x = 0, y = 0;
      Window child;
      // Translating the window's own origin to the root gives its place on the screen even if the
      // window manager has put it inside a frame window.
      XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
      rect_ = platform::ScreenRect{x, y, x + 480, y + 320};
      return rect_ == before && shows(5, 5, kGameColour);
    }));
  }
  ~GameWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  const platform::ScreenRect& rect() const { return rect_; }

  // The point is relative to the window, with one pixel of slack. Events are taken off the queue
  // as they are looked at, so a click that does not match is lost and a matching one counts only
  // once.
  bool clicked_at(int x, int y) {
    return eventually([&] {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == ButtonPress && std::abs(e.xbutton.x - x) <= 1 && std::abs(e.xbutton.y - y) <= 1) return true;
      }
      return false;
    });
  }

  unsigned long screen_pixel(int x, int y) {
    // Reads the screen and not the window, so the result includes whatever lies over the game.
    // With the window at 100, 80 the point 40, 40 is read at 140, 120.
    return test::screen_pixel(display_, rect_.left + x, rect_.top + y);
  }

  // Waits until the colour appears, since drawing goes through several processes. It can prove
  // that a colour arrives but not that it stays; the tolerance applies to small differences in the
  // drawn colour.
  bool shows(int x, int y, unsigned long colour, int tolerance = 8) {
    return eventually([&] { return test::colours_near(screen_pixel(x, y), colour, tolerance); });
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  platform::ScreenRect rect_{};
};

constexpr std::string_view kSvgGreen =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40" fill="#00ff00"/></svg>)";

// A red box, an image from the plugin's folder and one from elsewhere; a
// blue box when the remote image failed, and a box in the colour that the
// program delivers.
std::string page_html(const std::string& remote) {
  // The tests sample the middle of these boxes: 100, 80 is in the red one, 220, 60 in the folder's
  // image, 320, 140 in the blue box, 220, 290 and 280, 290 in the magenta ones and 70, 230 in the
  // delivered one. Moving a box means moving its sample points too.
  return R"(<!DOCTYPE html><html><head><style>
  html, body { margin: 0; background: transparent; }
  div, img { position: absolute; }
</style></head><body>
<div style="left:40px; top:40px; width:120px; height:80px; background:#ff0000"></div>
<img src="img/dot.svg" style="left:200px; top:40px; width:40px; height:40px">
<img id="remote" src=")" +
         remote + R"(" style="left:300px; top:40px; width:40px; height:40px">
<div id="delivered" style="left:40px; top:200px; width:60px; height:60px"></div>
<img id="escape" src="%2E%2E/outside.svg" style="left:200px; top:200px; width:40px; height:40px">
<img id="link" src="img/link.svg" style="left:260px; top:200px; width:40px; height:40px">
<script>
  // Files outside the assets folder, by a dotted path or a link, fail: magenta boxes.
  ['escape', 'link'].forEach(function (id) {
    document.getElementById(id).onerror = function () {
      var img = document.getElementById(id);
      var d = document.createElement('div');
      d.style.cssText = 'left:' + img.style.left + '; top:270px; width:40px; height:40px; background:#ff00ff';
      document.body.appendChild(d);
    };
  });
  document.getElementById('remote').onerror = function () {
    var d = document.createElement('div');
    d.style.cssText = 'left:300px; top:120px; width:40px; height:40px; background:#0000ff';
    document.body.appendChild(d);
  };
  window.addEventListener('message', function (e) {
    document.getElementById('delivered').style.background = e.data.colour;
  });
</script></body></html>)";
}

// A plain managed window of another colour laid over the game.
class OtherWindow {
 public:
  // Takes the game's rectangle and a display connection of its own. It does not wait until it is
  // visible; the caller polls the screen for its colour.
  explicit OtherWindow(const platform::ScreenRect& over) {
    display_ = XOpenDisplay(nullptr);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = 0x808000;
    window_ =
        XCreateWindow(display_, DefaultRootWindow(display_), over.left, over.top, over.right - over.left,
                      over.bottom - over.top, 0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attrs);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = over.left;
    hints.y = over.top;
    hints.width = over.right - over.left;
    hints.height = over.bottom - over.top;
    XSetWMNormalHints(display_, window_, &hints);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~OtherWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

bool compositor_runs() {
  Display* d = XOpenDisplay(nullptr);
  // A compositing manager announces itself by owning this selection for screen 0; no owner means
  // that none runs. The connection is opened afresh on each call, so the function can be polled
  // and keeps nothing between calls.
  bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0;
  XCloseDisplay(d);
  return owned;
}

class WebViewPageTest : public ::testing::Test {
 protected:
  // One X server serves the whole suite, while the compositor, the game window and the page host
  // are made anew for each test.
  static void SetUpTestSuite() { server_ = new test::XServer(test::XServer::Options{.window_manager = true}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    // Comes before the host is opened, because the page shows only while a compositor runs.
    start_compositor();
    std::filesystem::path assets = dir_ / "plugins" / "boxes" / "assets";
    // The remote address is a working local server, so if the image fails it is because the host
    // refused it and not because nothing answered.
    test::write_file(assets / "index.html", page_html(remote_.base_url() + "/remote.svg"));
    test::write_file(assets / "img" / "dot.svg", kSvgGreen);
    // This file lies beside the assets folder. The page tries to reach it by a dotted path and
    // through the link made below, which itself lies inside the folder.
    test::write_file(dir_ / "plugins" / "boxes" / "outside.svg", kSvgGreen);
    std::filesystem::create_symlink(dir_ / "plugins" / "boxes" / "outside.svg", assets / "img" / "link.svg");

    game_ = std::make_unique<GameWindow>();
    host_ = WebViewHost::open_webview_environment(HostSetup{
        std::filesystem::path(VK_BINARY_DIR) / "bin" / "vostel-webview-host", dir_ / "data", "", nullptr, {}});
    ASSERT_TRUE(eventually(
        [&] {
          // Repeated on each poll with a size of 1 by 1 until the host has settled; the real size
          // follows once it is ready. Failed ends the wait as well, so a broken start is reported
          // with its status text at once and not after 60 seconds.
          host_->show_overlay_webview(1, 1, false);
          return host_->state() == HostState::Ready || host_->state() == HostState::Failed;
        },
        std::chrono::seconds(60)));
    ASSERT_EQ(host_->state(), HostState::Ready) << host_->webview_status_text();
    // The layers name the plugin, its assets folder and the page within it; the overlay then gets
    // the game's size, and after that its place.
    host_->push_overlay_layers({plugins::OverlayLayer{"boxes", assets, "index.html", false}});
    const platform::ScreenRect& r = game_->rect();
    host_->show_overlay_webview(r.right - r.left, r.bottom - r.top, true);
    ASSERT_TRUE(host_->set_webview_overlay_bounds(r));
    // The red box proves that the page has loaded and is drawn, so each test body starts with a
    // visible page.
    ASSERT_TRUE(game_->shows(100, 80, 0xFF0000)) << std::hex << game_->screen_pixel(100, 80);
  }
  // Also called in the middle of a test to bring the compositor back; it returns once the
  // selection is owned, not merely when the process has been started.
  void start_compositor() {
    compositor_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{"xcompmgr"});
    ASSERT_TRUE(eventually(compositor_runs));
  }
  void screenshot(const std::string& name) {
    server_->run({"import", "-window", "root", ::testing::TempDir() + name + ".png"});
  }

  // Static, so it outlives the members below. Those are destroyed in reverse order: the host goes
  // first, then the game window and then the compositor.
  static test::XServer* server_;
  test::TempDir dir_;
  // Every request is answered with the green image, so a fetch that got through would be seen both
  // in the request count and as green at the remote image's place.
  test::LoopbackHttpServer remote_{[](const test::HttpRequestSeen&) {
    return test::HttpReply{200, std::string(kSvgGreen), std::nullopt, {{"Content-Type", "image/svg+xml"}}};
  }};
  std::unique_ptr<test::ChildProcess> compositor_;
  std::unique_ptr<GameWindow> game_;
  std::unique_ptr<WebViewHost> host_;
};
test::XServer* WebViewPageTest::server_ = nullptr;

TEST_F(WebViewPageTest, APluginPageShowsOverTheGameFromItsOwnFolderOnlyAndLetsClicksThrough) {
  GameWindow& game = *game_;
  EXPECT_TRUE(game.shows(220, 60, 0x00FF00)) << std::hex << game.screen_pixel(220, 60);
  EXPECT_TRUE(game.shows(320, 140, 0x0000FF)) << "the remote image did not fail";
  // Zero requests means that the fetch was stopped before it left the host, not that its answer
  // was thrown away.
  EXPECT_EQ(remote_.request_count(), 0u);
  EXPECT_TRUE(game.shows(320, 60, kGameColour));
  // A spot where the page has nothing: its transparent background must let the game through.
  EXPECT_TRUE(game.shows(400, 250, kGameColour));
  EXPECT_TRUE(game.shows(220, 290, 0xFF00FF)) << "a dotted path left the assets folder";
  EXPECT_TRUE(game.shows(280, 290, 0xFF00FF)) << "a link left the assets folder";
  EXPECT_TRUE(game.shows(206, 234, kGameColour));  // beside the broken image's icon

  // The JSON value reaches the page as the data of a message event, whose listener paints the box
  // yellow.
  ASSERT_TRUE(host_->deliver_to_overlay_page("boxes", json::Value::parse(R"({"colour":"#ffff00"})").value()));
  EXPECT_TRUE(game.shows(70, 230, 0xFFFF00));
  screenshot("webview_page");

  // The click goes to the middle of the opaque red box, in screen coordinates, and the game window
  // must receive it at 100, 80 of its own.
  const platform::ScreenRect& r = game.rect();
  auto click =
      server_->run({"xdotool", "mousemove", std::to_string(r.left + 100), std::to_string(r.top + 80), "click", "1"});
  ASSERT_EQ(click.status, 0) << click.errors;
  EXPECT_TRUE(game.clicked_at(100, 80));

  host_->hide_webview_overlay();
  EXPECT_TRUE(game.shows(100, 80, kGameColour));
  // Hiding takes the page off the screen but leaves the host process ready.
  EXPECT_EQ(host_->state(), HostState::Ready);
}

TEST_F(WebViewPageTest, ThePageStaysOverWindowsRaisedOverTheGameAndHidesWithoutACompositor) {
  GameWindow& game = *game_;
  OtherWindow other(game.rect());
  EXPECT_TRUE(game.shows(400, 250, 0x808000));  // the other window covers the game...
  EXPECT_TRUE(game.shows(100, 80, 0xFF0000));   // ...and the page lies over it

  // Ends the compositor; the wait below makes sure that its selection is gone before the screen is
  // checked.
  compositor_.reset();
  ASSERT_TRUE(eventually([] { return !compositor_runs(); }));
  EXPECT_TRUE(game.shows(100, 80, 0x808000)) << std::hex << game.screen_pixel(100, 80);
  screenshot("webview_page_no_compositor");
  start_compositor();
  EXPECT_TRUE(game.shows(100, 80, 0xFF0000)) << "the page did not come back with the compositor";
}

// The page of docs/plugins.md's page example shows nothing until the plugin's
// first message, then a board with what the message says.
TEST_F(WebViewPageTest, TheReferencePageExampleShowsItsBoardOnceTheStateArrives) {
  auto files = test::plugin_reference_example_files("page");
  ASSERT_TRUE(files.contains("assets/board.html"));
  std::filesystem::path folder = dir_ / "plugins" / "page";
  test::write_file(folder / "assets" / "board.html", files["assets/board.html"]);
  // The new list replaces the old one: the "boxes" page goes without being removed by name, which
  // the check for the game's colour at 100, 80 confirms.
  host_->push_overlay_layers({plugins::OverlayLayer{"page", folder / "assets", "board.html", false}});
  GameWindow& game = *game_;
  ASSERT_TRUE(game.shows(100, 80, kGameColour)) << "the other page is still shown";
  EXPECT_TRUE(game.shows(40, 40, kGameColour));

  ASSERT_TRUE(eventually([&] {
    // Delivered once the page has loaded; until then it has no listener.
    (void)host_->deliver_to_overlay_page("page", json::Value::parse(R"({"goals":2,"scorer":"Ann"})").value());
    // The board's colour is 14, 29, 51 against the game's 32, 64, 96, so a tolerance of 8 cannot
    // confuse them. The pixel is read once per try, without the wait inside shows, so that the
    // message is sent again soon.
    return test::colours_near(game.screen_pixel(40, 40), 0x0E1D33, 8);
  })) << std::hex << game.screen_pixel(40, 40);
  screenshot("webview_page_reference_example");
}

// Our page host children (the name is cut to 15 bytes).
std::vector<pid_t> page_host_children() { return test::child_processes(::getpid(), "vostel-webview-"); }

TEST_F(WebViewPageTest, AKilledHostIsOneFailureAndThePageGoes) {
  auto children = page_host_children();
  // Exactly one child is required before the kill, so the signal is sure to hit this test's host
  // and none is left from an earlier test.
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(::kill(children[0], SIGKILL), 0);
  ASSERT_TRUE(eventually([&] {
    // The end of the process is noticed through pump, so the state is polled together with it.
    host_->pump();
    return host_->state() == HostState::Failed;
  }));
  EXPECT_EQ(host_->take_webview_console_message(), "the page host process ended");
  // The failure is reported once: taking the message empties it, and further pumping must not have
  // queued another.
  EXPECT_EQ(host_->take_webview_console_message(), std::nullopt);
  EXPECT_TRUE(game_->shows(100, 80, kGameColour));
  EXPECT_TRUE(eventually([] { return page_host_children().empty(); }));  // reaped, no zombie left
}

}  // namespace
}  // namespace vk::webview
