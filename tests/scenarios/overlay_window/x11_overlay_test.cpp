// gtest before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "overlay/native_overlay.h"
#include "support/child_process.h"
#include "support/screen_pixels.h"
#include "support/test_support.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vk::overlay {
namespace {

using test::eventually;
using namespace std::chrono_literals;

// The server paints this background itself, so the window needs no drawing code. No overlay colour
// in these tests comes near it, so reading it back means that nothing is painted at that point.
constexpr unsigned long kGameColour = 0x204060;
constexpr Rgba kGreen{0, 200, 0, 255};
// Alpha 128 is about half. Blended over 0x204060, red gives 128 + 32 * 127/255 = 144 (0x90), green
// 64 * 127/255 = 32 (0x20) and blue 96 * 127/255 = 48 (0x30). That is the 0x902030 the tests look
// for where a compositor blends.
constexpr Rgba kHalfRed{255, 0, 0, 128};

// A plain window standing in for the game: a flat colour, and it notes the
// clicks it gets.
class GameWindow {
 public:
  // Returns after waiting for the window to be viewable, steady and painted, because the tests
  // hand rect() to an overlay straight away. The X server must already be running, as a null name
  // makes Xlib take the display from the environment.
  GameWindow() {
    display_ = XOpenDisplay(nullptr);
    EXPECT_TRUE(display_);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = kGameColour;
    // Button presses feed clicked_at(). The structure events arrive in the same queue and are
    // dropped there.
    attrs.event_mask = ButtonPressMask | StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 100, 80, 400, 300, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XSizeHints hints{};
    // These flags mark the position and size as the user's own choice, which asks the window
    // manager to keep them. It may still add a frame or move the window, so the real place is read
    // back below.
    hints.flags = USPosition | USSize;
    hints.x = 100;
    hints.y = 80;
    hints.width = 400;
    hints.height = 300;
    XSetWMNormalHints(display_, window_, &hints);
    XStoreName(display_, window_, "Rocket League");
    XMapRaised(display_, window_);
    XSync(display_, False);
    EXPECT_TRUE(eventually([&] {
      XWindowAttributes a;
      XGetWindowAttributes(display_, window_, &a);
      return a.map_state == IsViewable;
    }));
    // Where the window manager put it, once it stops moving it: a rectangle
    // read before its last move would place the overlay beside the game.
    EXPECT_TRUE(eventually([&] {
      // Each try keeps its reading in rect_ for the next one to compare with. The first compares
      // with an all-zero rectangle and cannot match, so at least two equal readings are needed.
      // The pixel checks come last because they read through rect_, and they sit near opposite
      // corners to show that the whole window is up.
      ScreenRect before = rect_;
      int x = 0, y = 0;
      Window child;
      // A window manager may put the window inside a frame, and then its own x and y count from
      // that frame. Translating its origin to the root gives screen coordinates in either case.
      XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
      rect_ = ScreenRect{x, y, x + 400, y + 300};
      return rect_ == before && shows(5, 5, kGameColour) && shows(395, 295, kGameColour);
    }));
  }
  ~GameWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  const ScreenRect& rect() const { return rect_; }
  Display* display() const { return display_; }

  // True once a button press reached the window at the point (window coordinates).
  bool clicked_at(int x, int y) {
    // Reading takes events off the queue, so a press elsewhere is gone for later calls. XPending
    // keeps XNextEvent from blocking when nothing has arrived. One pixel of difference is allowed
    // either way.
    return eventually([&] {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == ButtonPress && std::abs(e.xbutton.x - x) <= 1 && std::abs(e.xbutton.y - y) <= 1) return true;
      }
      return false;
    });
  }

  // The colour the screen shows at a point of the window (0xRRGGBB).
  unsigned long screen_pixel(int x, int y) {
    // The offset is the rectangle found by the constructor, which is not read again: a window
    // moved later would be sampled in the wrong place.
    return test::screen_pixel(display_, rect_.left + x, rect_.top + y);
  }

  // Polls, since painting by the server, the compositor and the overlay comes some time after the
  // calls that cause it. A colour that never appears costs the whole waiting time before this
  // gives false.
  bool shows(int x, int y, unsigned long colour, int tolerance = 6) {
    return eventually([&] { return test::colours_near(screen_pixel(x, y), colour, tolerance); });
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
  ScreenRect rect_{};
};

// The window of one of our overlays, found by its class.
Window find_overlay_window(Display* display, const char* class_name) {
  // Only direct children of the root are searched, so a window inside a window manager's frame
  // would not be found. The server lists them from bottom to top, so the topmost match wins; 0
  // means none.
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  Window found = 0;
  for (unsigned i = 0; i < count; ++i) {
    XClassHint hint{};
    // Windows without a class are passed over. Xlib allocates both strings, and the caller has to
    // free each of them.
    if (XGetClassHint(display, children[i], &hint)) {
      if (std::string(hint.res_class) == class_name) found = children[i];
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (children) XFree(children);
  return found;
}

// The tests sample the centres of the rectangles: (70, 50) green, (200, 50) half-transparent red
// and (330, 50) black. Nothing is drawn at (200, 200). The red and the black look different in the
// two overlay forms, which tells them apart on screen.
std::vector<OverlayDrawCommand> scene() {
  cmd::Text label;
  label.text = "Vostel Kova";
  label.x = 20;
  label.y = 100;
  label.size = 20;
  return {
      cmd::Rect{20, 20, 100, 60, kGreen, kGreen, 0, 8, true},
      cmd::Rect{150, 20, 100, 60, kHalfRed, kHalfRed, 0, 0, true},
      cmd::Rect{280, 20, 100, 60, Rgba{0, 0, 0, 255}, Rgba{0, 0, 0, 255}, 0, 0, true},
      label,
  };
}

// One X server serves the whole suite, while the compositor belongs to a single test: it runs only
// after start_compositor() and ends with the fixture object. Overlays and game windows are locals
// of the tests, so they go before it.
class X11OverlayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new vk::test::XServer(vk::test::XServer::Options{.window_manager = true}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void start_compositor() {
    compositor_ = std::make_unique<vk::test::ChildProcess>(std::vector<std::string>{"xcompmgr"});
    // A started process is not yet a working compositor. Owning this selection is how a
    // compositing manager announces itself for screen 0, and creating a composited overlay fails
    // while nobody owns it.
    ASSERT_TRUE(eventually([] {
      Display* d = XOpenDisplay(nullptr);
      Atom cm = XInternAtom(d, "_NET_WM_CM_S0", False);
      bool owned = XGetSelectionOwner(d, cm) != 0;
      XCloseDisplay(d);
      return owned;
    }));
  }
  void click(const GameWindow& game, int x, int y) {
    // The press goes through the server to whichever window takes input at that point, so clicking
    // where the overlay has painted shows whether it lets the click pass to the game.
    auto r = server_->run({"xdotool", "mousemove", std::to_string(game.rect().left + x),
                           std::to_string(game.rect().top + y), "click", "1"});
    ASSERT_EQ(r.status, 0) << r.errors;
  }
  void screenshot(const std::string& name) {
    // The command's result is not looked at, so a failed capture does not fail the test.
    server_->run({"import", "-window", "root", ::testing::TempDir() + name + ".png"});
  }

  static vk::test::XServer* server_;
  std::unique_ptr<vk::test::ChildProcess> compositor_;
};
vk::test::XServer* X11OverlayTest::server_ = nullptr;

TEST_F(X11OverlayTest, CompositedOverlayBlendsOverTheGameAndLetsClicksThrough) {
  start_compositor();
  GameWindow game;
  auto overlay = create_composited_overlay();
  ASSERT_TRUE(overlay) << overlay.error().message;
  // Starts true so that the check after the call shows present() did not clear it; a failed
  // present sets it to false.
  bool ready = true;
  (*overlay)->present(game.rect(), scene(), ready);
  EXPECT_TRUE(ready);
  EXPECT_TRUE((*overlay)->is_visible());
  EXPECT_TRUE(game.shows(70, 50, 0x00C800));
  // Half-transparent red over the game's colour; black is black here.
  EXPECT_TRUE(game.shows(200, 50, 0x902030, 8));
  EXPECT_TRUE(game.shows(330, 50, 0x000000));
  EXPECT_TRUE(game.shows(200, 200, kGameColour));
  screenshot("composited_overlay");
  click(game, 70, 50);
  EXPECT_TRUE(game.clicked_at(70, 50));
  (*overlay)->hide();
  EXPECT_FALSE((*overlay)->is_visible());
  EXPECT_TRUE(game.shows(70, 50, kGameColour));
}

// A form that is not in use may keep its window, so finding the class is not enough: the window
// must also be viewable.
bool mapped(Display* display, const char* class_name) {
  Window w = find_overlay_window(display, class_name);
  XWindowAttributes a{};
  return w && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable;
}

TEST_F(X11OverlayTest, CompositedOverlayTakesItsShapedFormWhileNoCompositorRuns) {
  start_compositor();
  GameWindow game;
  // The cache is not tied to one overlay, as the call takes none. Clearing it keeps a frame from
  // an earlier test in this process from counting as already shown.
  overlay_frame_cache_clear();
  auto made = create_composited_overlay();
  ASSERT_TRUE(made) << made.error().message;
  NativeOverlay& overlay = **made;
  // The frame step's present of an unchanged frame, until the point shows the colour.
  auto frames_show = [&](int x, int y, unsigned long colour) {
    // Every try presents before it reads, which gives the overlay a call in which to notice that
    // the compositor came or went. GameWindow::shows() only reads the screen.
    return eventually([&] {
      present_overlay_frame(overlay, game.rect(), scene());
      return test::colours_near(game.screen_pixel(x, y), colour);
    });
  };
  // This point identifies the form: 0x902030 needs blending, while the shaped form shows pure red.
  ASSERT_TRUE(frames_show(200, 50, 0x902030));

  // Nothing waits here for the selection to be released; the repeated presents below cover that
  // delay.
  compositor_.reset();
  // Left up, the window's clear parts would show black over the game.
  EXPECT_TRUE(frames_show(200, 200, kGameColour)) << std::hex << game.screen_pixel(200, 200);
  EXPECT_TRUE(frames_show(200, 50, 0xFF0000));
  EXPECT_TRUE(game.shows(70, 50, 0x00C800));
  EXPECT_TRUE(game.shows(330, 50, kGameColour));
  EXPECT_FALSE(mapped(game.display(), "VostelNativeDCompOverlayV1"));
  EXPECT_TRUE(mapped(game.display(), "VostelW2SOverlayV1"));
  screenshot("composited_overlay_without_compositor");
  click(game, 70, 50);
  EXPECT_TRUE(game.clicked_at(70, 50));

  start_compositor();
  EXPECT_TRUE(frames_show(200, 50, 0x902030));
  EXPECT_TRUE(game.shows(330, 50, 0x000000));
  EXPECT_FALSE(mapped(game.display(), "VostelW2SOverlayV1"));
  EXPECT_TRUE(mapped(game.display(), "VostelNativeDCompOverlayV1"));

  hide_overlay_frame(overlay);
  EXPECT_FALSE(overlay.is_visible());
  EXPECT_TRUE(game.shows(70, 50, kGameColour));
}

TEST_F(X11OverlayTest, AShapedStartTakesTheCompositedFormWhenACompositorStarts) {
  GameWindow game;
  overlay_frame_cache_clear();
  auto overlay = create_native_overlay();
  auto frames_show = [&](int x, int y, unsigned long colour) {
    return eventually([&] {
      present_overlay_frame(*overlay, game.rect(), scene());
      return test::colours_near(game.screen_pixel(x, y), colour);
    });
  };
  // Pure red proves the overlay began in its shaped form, so the blended colour later is a real
  // change of form.
  ASSERT_TRUE(frames_show(200, 50, 0xFF0000));
  start_compositor();
  EXPECT_TRUE(frames_show(200, 50, 0x902030));
  EXPECT_FALSE(mapped(game.display(), "VostelW2SOverlayV1"));
  hide_overlay_frame(*overlay);
}

TEST_F(X11OverlayTest, AFormShownAgainShowsTheFrameOfItsTime) {
  // The composited form shows one frame, the shaped form the next while no
  // compositor runs; back in the composited form, that next frame shows,
  // not what the form's window held before.
  start_compositor();
  GameWindow game;
  overlay_frame_cache_clear();
  auto made = create_composited_overlay();
  ASSERT_TRUE(made) << made.error().message;
  auto frame = [](Rgba colour) {
    return std::vector<OverlayDrawCommand>{cmd::Rect{20, 20, 100, 60, colour, colour, 0, 0, true}};
  };
  auto frames_show = [&](Rgba colour, unsigned long shown) {
    return eventually([&] {
      present_overlay_frame(**made, game.rect(), frame(colour));
      return test::colours_near(game.screen_pixel(70, 50), shown);
    });
  };
  ASSERT_TRUE(frames_show(kGreen, 0x00C800));
  compositor_.reset();
  ASSERT_TRUE(frames_show(Rgba{255, 255, 0, 255}, 0xFFFF00));
  start_compositor();
  // The frame is the same as the last one presented, but the composited window last held green.
  // Were the frame skipped as unchanged, green would stay and this wait would run out.
  EXPECT_TRUE(frames_show(Rgba{255, 255, 0, 255}, 0xFFFF00));
  // Opaque yellow looks alike in both forms, so only the window's class tells which one is up.
  EXPECT_TRUE(mapped(game.display(), "VostelNativeDCompOverlayV1"));
  hide_overlay_frame(**made);
}

TEST_F(X11OverlayTest, WithoutCompositorOnlyTheShapedFallbackIsMade) {
  auto composited = create_composited_overlay();
  ASSERT_FALSE(composited);
  EXPECT_NE(composited.error().message.find("_NET_WM_CM_S0"), std::string::npos) << composited.error().message;
  // Capturing starts after the failed creation above, so the line found comes from
  // create_native_overlay().
  vk::test::LogCapture log;
  auto chosen = create_native_overlay();
  EXPECT_TRUE(log.contains("DirectComposition overlay unavailable (no compositing manager owns _NET_WM_CM_S0); "
                           "using GDI fallback"));

  GameWindow game;
  bool ready = true;
  chosen->present(game.rect(), scene(), ready);
  EXPECT_TRUE(ready);
  EXPECT_TRUE(game.shows(70, 50, 0x00C800));
  EXPECT_TRUE(game.shows(200, 50, 0xFF0000));  // no partial transparency: pure red
  EXPECT_TRUE(game.shows(330, 50, kGameColour));  // black is the see-through colour
  EXPECT_TRUE(game.shows(200, 200, kGameColour));
  screenshot("shaped_overlay");
  click(game, 70, 50);
  EXPECT_TRUE(game.clicked_at(70, 50));
  chosen->hide();
  EXPECT_TRUE(game.shows(70, 50, kGameColour));
}

TEST_F(X11OverlayTest, LostWindowFailsThePresentAndIsMadeAgain) {
  GameWindow game;
  auto overlay = create_shaped_overlay();
  bool ready = true;
  overlay->present(game.rect(), scene(), ready);
  ASSERT_TRUE(ready);
  Window w = find_overlay_window(game.display(), "VostelW2SOverlayV1");
  ASSERT_NE(w, 0u);
  // X lets one client destroy another's window, which stages the loss. The sync makes sure the
  // window is gone before the next present.
  XDestroyWindow(game.display(), w);
  XSync(game.display(), False);
  overlay->present(game.rect(), scene(), ready);
  EXPECT_FALSE(ready);
  // Set again so that the next check speaks for the second present alone, in which the same
  // overlay object makes a new window.
  ready = true;
  overlay->present(game.rect(), scene(), ready);
  EXPECT_TRUE(ready);
  EXPECT_TRUE(overlay->is_visible());
  EXPECT_TRUE(game.shows(70, 50, 0x00C800));
}

TEST_F(X11OverlayTest, DegenerateRectangleIsNotPainted) {
  auto overlay = create_shaped_overlay();
  bool ready = true;
  // Left and right are both 10, so the rectangle is 0 wide and 40 high.
  overlay->present(ScreenRect{10, 10, 10, 50}, scene(), ready);
  EXPECT_FALSE(ready);
  EXPECT_FALSE(overlay->is_visible());
}

TEST_F(X11OverlayTest, OverlayIsLiftedAboveAWindowRaisedOverIt) {
  GameWindow game;
  auto overlay = create_shaped_overlay();
  bool ready = true;
  overlay->present(game.rect(), scene(), ready);
  ASSERT_TRUE(game.shows(70, 50, 0x00C800));
  // Another window comes up over the game and the overlay.
  XSetWindowAttributes attrs{};
  // The window manager leaves such a window alone, so it lands exactly on the game's corner and
  // its 200 x 200 covers the sampled point.
  attrs.override_redirect = True;
  attrs.background_pixel = 0xFFFFFF;
  Display* d = game.display();
  Window cover = XCreateWindow(d, DefaultRootWindow(d), game.rect().left, game.rect().top, 200, 200, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(d, cover);
  XSync(d, False);
  // Without this check the next one could pass although the overlay had never been covered.
  ASSERT_TRUE(game.shows(70, 50, 0xFFFFFF));
  // The frame step's visibility test of an unchanged frame lifts it back.
  EXPECT_TRUE(eventually([&] { return overlay->is_visible() && game.shows(70, 50, 0x00C800, 6); }));
  XDestroyWindow(d, cover);
  XSync(d, False);
}

TEST_F(X11OverlayTest, ChangedPartsReachTheScreenAndTheRestStays) {
  // Frames after the first send only what changed; the window must still
  // show every frame whole.
  static constexpr Rgba kBlue{0, 0, 255, 255}, kYellow{255, 255, 0, 255};
  auto frame = [](Rgba first, float moved_y, std::string label) {
    cmd::Text t;
    t.text = std::move(label);
    t.x = 20;
    t.y = 250;
    t.size = 20;
    return std::vector<OverlayDrawCommand>{
        cmd::Rect{20, 20, 100, 60, first, first, 0, 0, true},
        cmd::Rect{150, moved_y, 100, 60, kGreen, kGreen, 0, 0, true},
        cmd::Rect{280, 150, 100, 60, kBlue, kBlue, 0, 0, true},
        t,
    };
  };
  auto check = [&](NativeOverlay& overlay, GameWindow& game) {
    ASSERT_TRUE(present_overlay_frame(overlay, game.rect(), frame(kGreen, 20, "12")));
    ASSERT_TRUE(game.shows(70, 50, 0x00C800));
    ASSERT_TRUE(game.shows(200, 50, 0x00C800));
    // The first rectangle turns yellow, the second moves down, the text grows.
    ASSERT_TRUE(present_overlay_frame(overlay, game.rect(), frame(kYellow, 150, "12345")));
    EXPECT_TRUE(game.shows(70, 50, 0xFFFF00));
    // The second rectangle moves from y 20..80 to y 150..210. So (200, 50) lies only in the old
    // place, (200, 180) only in the new one, and (200, 120) in the gap between them.
    EXPECT_TRUE(game.shows(200, 50, kGameColour));  // where it was
    EXPECT_TRUE(game.shows(200, 180, 0x00C800));    // where it is
    EXPECT_TRUE(game.shows(330, 180, 0x0000FF));    // unchanged
    EXPECT_TRUE(game.shows(200, 120, kGameColour));
    // The longer label reaches beyond the old one's pixels.
    EXPECT_TRUE(eventually([&] {
      for (int x = 60; x < 90; ++x) {
        for (int y = 252; y < 272; ++y) {
          // Compared exactly, since no rectangle reaches this area and a single glyph pixel is
          // enough.
          if (game.screen_pixel(x, y) != kGameColour) return true;
        }
      }
      return false;
    }));
    // Back to the first frame: the change is undone on the screen as well.
    ASSERT_TRUE(present_overlay_frame(overlay, game.rect(), frame(kGreen, 20, "12")));
    EXPECT_TRUE(game.shows(70, 50, 0x00C800));
    EXPECT_TRUE(game.shows(200, 50, 0x00C800));
    EXPECT_TRUE(game.shows(200, 180, kGameColour));
    EXPECT_TRUE(game.shows(330, 180, 0x0000FF));
    EXPECT_TRUE(eventually([&] {
      for (int x = 60; x < 90; ++x) {
        for (int y = 252; y < 272; ++y) {
          // The reverse needs all 30 x 20 pixels clean in one pass; one left over from the longer
          // label fails the try.
          if (game.screen_pixel(x, y) != kGameColour) return false;
        }
      }
      return true;
    }));
    hide_overlay_frame(overlay);
  };
  {
    GameWindow game;
    auto shaped = create_shaped_overlay();
    check(*shaped, game);
  }
  // The shaped overlay and its game window are gone by now, so the second run starts on a clear
  // screen and reads only the composited form.
  start_compositor();
  GameWindow game;
  auto composited = create_composited_overlay();
  ASSERT_TRUE(composited) << composited.error().message;
  check(**composited, game);
}

}  // namespace
}  // namespace vk::overlay
