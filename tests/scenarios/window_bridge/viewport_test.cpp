// gtest before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

#include "support/test_support.h"
#include "window_bridge/viewport.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/extensions/shape.h>

namespace vk::bridge {
namespace {

// Drives real SDL windows through create_native_window and run_viewport_command, then checks the
// outcome. ViewportTest owns the windows, the info_ that commands update and the actions_ they
// append to, while Look reads the same windows back over a second X connection, so those checks
// see what the server holds and not what SDL remembers. The window manager acts in its own time,
// so conditions that depend on it are polled through settle, which pumps SDL events between tries.
// Loops that need a fresh window per turn call TearDown and clear windows_ themselves. The debug
// text of commands is compared without a window.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Window functions as window managers read them from the Motif hints.
constexpr long kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16;

// What other programs see of a window: read through a connection of the
// test's own, as the window manager or a panel would.
class Look {
 public:
  // A null name makes Xlib take the server from the DISPLAY variable, which is also where SDL's
  // X11 driver looks by default, so both connections reach the same windows.
  Look() : d_(XOpenDisplay(nullptr)) {}
  ~Look() { XCloseDisplay(d_); }
  // The destructor closes d_, so a copy would close the same connection twice.
  Look(const Look&) = delete;
  Look& operator=(const Look&) = delete;

  static Window xid(SDL_Window* w) {
    SDL_SysWMinfo info;
    // SDL reads this version to learn which layout of the struct the caller was built with, and
    // the query fails unless it is filled in first.
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(w, &info));
    return info.info.x11.window;
  }
  Display* display() const { return d_; }

  struct Hints {
    long flags = 0;
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0, inc_w = 0, inc_h = 0;
  };
  // Flags stay 0 when the window has no size hints at all, so a check that a flag is absent holds
  // for a missing property too. The sizes mean something only when their flag (PMinSize, PMaxSize,
  // PResizeInc) is set.
  Hints size_hints(SDL_Window* w) {
    XSizeHints h{};
    long supplied = 0;
    Hints out;
    if (XGetWMNormalHints(d_, xid(w), &h, &supplied)) {
      out = Hints{h.flags, h.min_width, h.min_height, h.max_width, h.max_height, h.width_inc, h.height_inc};
    }
    return out;
  }
  // Names of the atoms a property lists (_NET_WM_STATE, _NET_WM_ALLOWED_ACTIONS).
  std::vector<std::string> atoms(SDL_Window* w, const char* name) {
    std::vector<std::string> out;
    // Asking for XA_ATOM makes a property of another type come back with no items, so numbers that
    // are not atoms are never looked up as names.
    for (long a : longs(w, name, XA_ATOM)) {
      char* n = XGetAtomName(d_, static_cast<Atom>(a));
      out.emplace_back(n ? n : "");
      if (n) XFree(n);
    }
    return out;
  }
  bool lists(SDL_Window* w, const char* property, const char* atom) {
    auto all = atoms(w, property);
    return std::find(all.begin(), all.end(), atom) != all.end();
  }
  std::vector<long> longs(SDL_Window* w, const char* name, Atom type = AnyPropertyType) {
    auto raw = property(w, name, type);
    std::vector<long> out;
    // Xlib hands out 32-bit property items as C longs, whatever the size of a long: on a 64-bit
    // system three items fill 24 bytes. property sizes its buffer the same way, which is what
    // makes this cast and the item count agree.
    if (raw && raw->format == 32) {
      const auto* items = reinterpret_cast<const long*>(raw->bytes.data());
      out.assign(items, items + raw->count);
    }
    return out;
  }
  std::optional<std::string> text(SDL_Window* w, const char* name) {
    auto raw = property(w, name, AnyPropertyType);
    // An absent property and one that is not made of bytes both give nullopt, which compares
    // unequal to any string, so callers can test against a text directly.
    if (!raw || raw->format != 8) return std::nullopt;
    return std::string(raw->bytes.begin(), raw->bytes.end());
  }
  // The window functions (and so title-bar buttons) the window asks window
  // managers to offer; none when it leaves them all.
  std::optional<long> offered_functions(SDL_Window* w) {
    auto hints = longs(w, "_MOTIF_WM_HINTS");
    // The first item holds flags whose bit 0 says that the second, the mask of functions, is meant
    // to be read. Without that bit the mask is ignored, as window managers do. Close turned off
    // alone leaves 2 + 4 + 8 + 16 = 30; close and maximise turned off leave 2 + 4 + 8 = 14.
    if (hints.size() < 2 || !(hints[0] & 1)) return std::nullopt;
    return hints[1];
  }
  bool has(SDL_Window* w, const char* name) { return property(w, name, AnyPropertyType).has_value(); }
  bool urgent(SDL_Window* w) {
    XWMHints* h = XGetWMHints(d_, xid(w));
    // XGetWMHints returns null for a window without the property, which counts as not urgent. The
    // flag is copied out before the struct is freed.
    bool urgent = h && (h->flags & XUrgencyHint);
    if (h) XFree(h);
    return urgent;
  }
  // The pointer's place inside the window.
  std::pair<int, int> pointer_in(SDL_Window* w) {
    Window root, child;
    int rx, ry, x = -1, y = -1;
    unsigned mask;
    XQueryPointer(d_, xid(w), &root, &child, &rx, &ry, &x, &y, &mask);
    return {x, y};
  }
  // Another program could take the pointer now.
  bool pointer_free() {
    // The test is a real grab: the server refuses it while another client holds the pointer, be it
    // SDL confining it or the window manager moving a window. A grab that succeeds has to be
    // released at once, or this connection would itself be the one holding the pointer. The XSync
    // makes sure the release has been handled before the caller goes on.
    int r = XGrabPointer(d_, DefaultRootWindow(d_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                         CurrentTime);
    XUngrabPointer(d_, CurrentTime);
    XSync(d_, False);
    return r == GrabSuccess;
  }
  int input_rectangles(SDL_Window* w) {
    int count = -1, ordering = 0;
    // A window without an input shape reports one rectangle covering it, while an emptied shape
    // reports 0, and then clicks fall through to what lies beneath. So 0 and more than 0 tell the
    // two states apart.
    XRectangle* rects = XShapeGetRectangles(d_, xid(w), ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  }
  // The window manager's stacking order, bottom first.
  std::vector<Window> stacking() {
    std::vector<Window> out;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length of 1024 counts 32-bit units, so up to 1024 windows are read. A missing list
    // leaves data null and the result empty.
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_CLIENT_LIST_STACKING", False), 0, 1024,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* items = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Window>(items[i]));
    }
    if (data) XFree(data);
    return out;
  }
  bool above(SDL_Window* top, SDL_Window* bottom) {
    auto order = stacking();
    auto t = std::find(order.begin(), order.end(), xid(top));
    auto b = std::find(order.begin(), order.end(), xid(bottom));
    // The list runs from bottom to top, so a later position means higher up. Both windows must be
    // listed; one the window manager does not list yet makes the answer false whichever way round
    // it is asked.
    return t != order.end() && b != order.end() && t > b;
  }

 private:
  struct Raw {
    int format;
    unsigned long count;
    std::vector<unsigned char> bytes;
  };
  // Reads a whole property into memory of its own, for the typed readers above. nullopt means that
  // the property does not exist; one that exists with another type than asked for gives a Raw with
  // a count of 0. That is why has, which asks for any type, tests existence alone.
  std::optional<Raw> property(SDL_Window* w, const char* name, Atom type) {
    XSync(d_, False);
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<Raw> out;
    if (XGetWindowProperty(d_, xid(w), XInternAtom(d_, name, False), 0, 1 << 20, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        actual != None) {
      // The size of one item in Xlib's buffer: 1 byte for format 8, 2 for format 16, but a whole
      // long for format 32. Using 4 for the last would cut the data in half where a long has 8
      // bytes.
      size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
      out = Raw{format, count, std::vector<unsigned char>(data, data + count * unit)};
    }
    if (data) XFree(data);
    return out;
  }
  Display* d_;
};

// Windows on the suite's X server (see bridge_test.cpp), which has a window
// manager, so minimising, mapping and stacking behave as on a desktop.
class ViewportTest : public ::testing::Test {
 protected:
  // Lets SDL hear from the window manager until the condition holds.
  static bool settle(const std::function<bool()>& done) {
    // SDL's flags, borders and positions change only as its events are pumped, so a condition that
    // reads them would never come true without the pump before each try.
    return test::eventually([&] {
      SDL_PumpEvents();
      return done();
    });
  }
  // A window the window manager has framed (and so focused).
  SDL_Window* managed_window(ViewportDescription d = {}) {
    // Only what the caller left unset is filled in. The 400 x 300 size is relied on by the case
    // that expects a fixed window to be held at a width of 400.
    if (!d.title) d.title = "viewport test";
    if (!d.inner_size) d.inner_size = Vec2{400, 300};
    auto created = create_native_window(d, 0);
    EXPECT_TRUE(created) << (created ? "" : created.error());
    if (!created) return nullptr;
    // Stored before the wait for the frame, so that TearDown destroys the window even when that
    // wait fails.
    windows_.push_back(*created);
    EXPECT_TRUE(settle([&] {
      int top = 0;
      // A top border above 0 is the title bar, the sign that the window manager has taken the
      // window over. A description without decorations or with a hidden window would therefore
      // wait here in vain.
      return SDL_GetWindowBordersSize(*created, &top, nullptr, nullptr, nullptr) == 0 && top > 0;
    }));
    return *created;
  }
  bool focused(SDL_Window* w) {
    return settle([&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0; });
  }
  void run(SDL_Window* w, const ViewportCommand& c) { run_viewport_command(w, c, info_, actions_); }
  void TearDown() override {
    // Relative mouse mode and the cursor's visibility belong to SDL as a whole, not to a window.
    // Left as they are, a locked pointer or hidden cursor would carry over into the next case.
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_ShowCursor(SDL_ENABLE);
    for (SDL_Window* w : windows_) SDL_DestroyWindow(w);
  }

  std::vector<SDL_Window*> windows_;
  ViewportInfo info_;
  std::vector<RequestedAction> actions_;
  Look look_;
};

TEST_F(ViewportTest, DescriptionMakesTheWindow) {
  test::LogCapture log;
  ViewportDescription d;
  d.inner_size = Vec2{300, 200};
  d.min_inner_size = Vec2{100, 80};
  d.visible = false;
  // Six bytes cannot be a 2 x 2 RGBA icon.
  d.icon = std::make_shared<IconData>(IconData{std::vector<uint8_t>(6), 2, 2});
  // Created directly and not through managed_window, because a hidden window gets no frame to wait
  // for.
  auto created = create_native_window(d, 0);
  ASSERT_TRUE(created) << created.error();
  SDL_Window* w = *created;
  windows_.push_back(w);
  EXPECT_STREQ(SDL_GetWindowTitle(w), kDefaultWindowTitle);
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN);
  int width = 0, height = 0;
  SDL_GetWindowSize(w, &width, &height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
  SDL_GetWindowMinimumSize(w, &width, &height);
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 80);
  // An icon of 2 x 2 needs 2 * 2 * 4 = 16 bytes. The wrong size costs a warning and the icon, not
  // the window: creation succeeded above.
  EXPECT_TRUE(log.contains("invalid window icon data"));
}

// What the window manager must know before it shows the window: its place
// in the stack, its buttons, whether it takes the focus.
TEST_F(ViewportTest, DescriptionStatesWhatTheWindowManagerReadsFirst) {
  SDL_Window* first = managed_window();
  // The first window must have the focus before the second appears, otherwise the last check could
  // not tell that the second left it alone.
  ASSERT_TRUE(focused(first));
  ViewportDescription d;
  d.window_level = WindowLevel::always_on_bottom;
  d.close_button = false;
  d.active = false;
  d.drag_and_drop = false;
  SDL_Window* w = managed_window(d);
  EXPECT_TRUE(settle([&] { return look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_BELOW"); }));
  // Everything except close: 4 + 2 + 8 + 16 = 30. Turning off one button means naming all the
  // others, since the mask lists what is allowed.
  EXPECT_EQ(look_.offered_functions(w), kMove | kResize | kMinimize | kMaximize);
  // XdndAware is the property by which a window tells drag sources that it accepts drops, so its
  // absence is how drag and drop is refused.
  EXPECT_FALSE(look_.has(w, "XdndAware"));
  EXPECT_TRUE(focused(first)) << "the new window took the focus";
}

// Each command against what the window system then says about the window.
TEST_F(ViewportTest, CommandsChangeTheWindowAsOthersSeeIt) {
  // Sixteen bytes of 0xff: four opaque white pixels.
  auto icon = std::make_shared<IconData>(IconData{std::vector<uint8_t>(2 * 2 * 4, 0xff), 2, 2});
  struct Case {
    const char* name;
    std::vector<ViewportCommand> commands;
    std::function<bool(SDL_Window*)> holds;
  };
  // Each case runs on a fresh window. A case about removing or undoing something first sets it, so
  // that there is something to take away. The conditions are polled, so they must be cheap to
  // repeat and change nothing.
  const Case cases[] = {
      {"resize increments are rounded to whole pixels",
       {cmd::ResizeIncrements{Vec2{2.5f, 3.5f}}},
       [&](SDL_Window* w) {
         auto h = look_.size_hints(w);
         return (h.flags & PResizeInc) && h.inc_w == 3 && h.inc_h == 4;
       }},
      {"no resize increments drops them",
       {cmd::ResizeIncrements{Vec2{5, 5}}, cmd::ResizeIncrements{std::nullopt}},
       [&](SDL_Window* w) { return !(look_.size_hints(w).flags & PResizeInc); }},
      {"resize increments outlive a later minimum",
       {cmd::ResizeIncrements{Vec2{4, 4}}, cmd::MinInnerSize{Vec2{100, 80}}},
       [&](SDL_Window* w) {
         // The increments and the minimum share the one WM_NORMAL_HINTS property, so whoever
         // writes the minimum has to carry the increments along. Both flags are checked for that
         // reason.
         auto h = look_.size_hints(w);
         return (h.flags & PResizeInc) && h.inc_w == 4 && (h.flags & PMinSize) && h.min_w == 100 && h.min_h == 80;
       }},
      {"a minimum of (0, 0) removes the minimum",
       {cmd::MinInnerSize{Vec2{100, 80}}, cmd::MinInnerSize{Vec2{0, 0}}},
       [&](SDL_Window* w) { return !(look_.size_hints(w).flags & PMinSize); }},
      {"an infinite minimum removes the minimum",
       {cmd::MinInnerSize{Vec2{100, 80}}, cmd::MinInnerSize{Vec2{kInf, 5}}},
       [&](SDL_Window* w) { return !(look_.size_hints(w).flags & PMinSize); }},
      {"a maximum limits the window",
       {cmd::MaxInnerSize{Vec2{500, 400}}},
       [&](SDL_Window* w) {
         // One PMaxSize flag covers width and height together, so the next case, with just its
         // width infinite, must lose the limit on both sides.
         auto h = look_.size_hints(w);
         return (h.flags & PMaxSize) && h.max_w == 500 && h.max_h == 400;
       }},
      {"an infinite maximum removes the maximum",
       {cmd::MaxInnerSize{Vec2{500, 400}}, cmd::MaxInnerSize{Vec2{kInf, 400}}},
       [&](SDL_Window* w) { return !(look_.size_hints(w).flags & PMaxSize); }},
      {"a window that may not be resized is held at its size",
       {cmd::Resizable{false}},
       [&](SDL_Window* w) {
         // X has no flag for a fixed size: a minimum equal to the maximum says it, here the 400
         // that managed_window gave the window.
         auto h = look_.size_hints(w);
         return (h.flags & PMinSize) && (h.flags & PMaxSize) && h.min_w == 400 && h.max_w == 400;
       }},
      {"buttons turned off are no longer offered",
       {cmd::EnableButtons{false, true, false}},
       [&](SDL_Window* w) { return look_.offered_functions(w) == (kMove | kResize | kMinimize); }},
      {"buttons come back",
       {cmd::EnableButtons{false, false, false}, cmd::EnableButtons{true, true, true}},
       [&](SDL_Window* w) { return look_.offered_functions(w) == std::nullopt; }},
      {"buttons stay off when the decorations change",
       {cmd::EnableButtons{false, true, true}, cmd::Decorations{false}},
       [&](SDL_Window* w) {
         int top = -1;
         SDL_GetWindowBordersSize(w, &top, nullptr, nullptr, nullptr);
         // The functions and the decorations are fields of the same _MOTIF_WM_HINTS property, so
         // removing the frame could easily wipe the buttons' mask. A top border of 0 shows that
         // the frame did go.
         return top == 0 && look_.offered_functions(w) == (kMove | kResize | kMinimize | kMaximize);
       }},
      {"always on bottom",
       {cmd::SetWindowLevel{WindowLevel::always_on_bottom}},
       [&](SDL_Window* w) {
         return look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_BELOW") &&
                !look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
       }},
      {"always on top after always on bottom",
       {cmd::SetWindowLevel{WindowLevel::always_on_bottom}, cmd::SetWindowLevel{WindowLevel::always_on_top}},
       [&](SDL_Window* w) {
         // Both states are checked because they are separate entries in _NET_WM_STATE: adding
         // ABOVE does not by itself take BELOW away.
         return look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE") &&
                !look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_BELOW");
       }},
      {"a normal level again",
       {cmd::SetWindowLevel{WindowLevel::always_on_top}, cmd::SetWindowLevel{WindowLevel::normal}},
       [&](SDL_Window* w) {
         return !look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE") &&
                !look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_BELOW");
       }},
      {"an icon", {cmd::Icon{icon}}, [&](SDL_Window* w) { return look_.longs(w, "_NET_WM_ICON").size() == 2 + 4; }},
      // The window manager then shows (and states) its own.
      {"no icon removes it",
       {cmd::Icon{icon}, cmd::Icon{nullptr}},
       [&](SDL_Window* w) {
         auto items = look_.longs(w, "_NET_WM_ICON");
         // The property starts with width and height, so any icon that is not 2 x 2 is someone
         // else's. An empty or missing property counts as removed as well.
         return items.size() < 2 || items[0] != 2 || items[1] != 2;
       }},
      {"a dark theme for the frame",
       {cmd::SetTheme{Theme::dark}},
       [&](SDL_Window* w) { return look_.text(w, "_GTK_THEME_VARIANT") == "dark"; }},
      {"the desktop's own theme again",
       {cmd::SetTheme{Theme::light}, cmd::SetTheme{std::nullopt}},
       [&](SDL_Window* w) { return !look_.has(w, "_GTK_THEME_VARIANT"); }},
      {"fullscreen",
       {cmd::Fullscreen{true}},
       [&](SDL_Window* w) { return look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"); }},
      {"fullscreen left",
       {cmd::Fullscreen{true}, cmd::Fullscreen{false}},
       [&](SDL_Window* w) { return !look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"); }},
      {"fullscreen on a monitor that exists",
       {cmd::SetMonitor{0}},
       [&](SDL_Window* w) { return look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"); }},
      {"maximised",
       {cmd::Maximized{true}},
       [&](SDL_Window* w) { return look_.lists(w, "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT"); }},
      {"a title", {cmd::Title{"renamed"}}, [&](SDL_Window* w) { return look_.text(w, "_NET_WM_NAME") == "renamed"; }},
      {"the pointer is moved into the window",
       {cmd::CursorPosition{Vec2{10, 20}}},
       [&](SDL_Window* w) { return look_.pointer_in(w) == std::pair{10, 20}; }},
      {"the pointer is confined to the window",
       {cmd::SetCursorGrab{CursorGrab::confined}},
       [&](SDL_Window*) { return !look_.pointer_free(); }},
      {"the pointer is let go again",
       {cmd::SetCursorGrab{CursorGrab::confined}, cmd::SetCursorGrab{CursorGrab::none}},
       [&](SDL_Window*) { return look_.pointer_free(); }},
      {"the pointer is held in place",
       {cmd::SetCursorGrab{CursorGrab::locked}},
       [&](SDL_Window*) { return SDL_GetRelativeMouseMode() == SDL_TRUE; }},
      {"the cursor is hidden",
       {cmd::CursorVisible{false}},
       [&](SDL_Window*) { return SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE; }},
      {"the input method is allowed",
       {cmd::ImeAllowed{false}, cmd::ImeAllowed{true}},
       [&](SDL_Window*) { return SDL_IsTextInputActive() == SDL_TRUE; }},
      {"clicks pass through",
       {cmd::MousePassthrough{true}},
       [&](SDL_Window* w) { return look_.input_rectangles(w) == 0; }},
      {"clicks reach the window again",
       {cmd::MousePassthrough{true}, cmd::MousePassthrough{false}},
       [&](SDL_Window* w) { return look_.input_rectangles(w) > 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Begins before the window is created, so a warning from its creation fails the case too.
    test::LogCapture log;
    SDL_Window* w = managed_window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(focused(w));
    for (const auto& command : c.commands) {
      run(w, command);
      // Each command reaches the window manager before the next.
      XSync(look_.display(), False);
      SDL_PumpEvents();
    }
    EXPECT_TRUE(settle([&] { return c.holds(w); }));
    // The streamed message is evaluated only when the expectation fails, that is when there is at
    // least one warning, so front() is never called on an empty list.
    EXPECT_TRUE(log.messages("warning").empty()) << log.messages("warning").front();
    TearDown();
    // gtest calls TearDown once more after the test body. Without the clear it would destroy
    // windows that are already gone.
    windows_.clear();
  }
}

TEST_F(ViewportTest, ResizeIncrementsRoundAndClamp) {
  struct Case {
    Vec2 points;
    float ppp;
    std::pair<uint32_t, uint32_t> pixels;
  };
  // A half rounds up: 2.5 gives 3, where rounding to even would give 2. The scale is applied
  // before rounding, so 2.5 and 3.5 at 2.0 are exactly 5 and 7. Negative values and NaN give 0,
  // and 1e12 stops at the largest 32-bit value.
  const Case cases[] = {
      {{2.5f, 3.5f}, 1.0f, {3, 4}},
      {{2.5f, 3.5f}, 2.0f, {5, 7}},
      {{-1.0f, 0.4f}, 1.0f, {0, 0}},
      {{1e12f, std::nanf("")}, 1.0f, {4294967295u, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resize_increments_in_pixels(c.points, c.ppp), c.pixels) << c.points.x << " x " << c.points.y;
  }
}

TEST_F(ViewportTest, SizeAndPlaceAreReadBackInPoints) {
  SDL_Window* w = managed_window();
  ASSERT_TRUE(w);
  // (0, 0) asks for one point square, and the rectangles follow at once.
  run(w, cmd::InnerSize{Vec2{0, 0}});
  // No refresh comes between the command and this check: the command itself has to bring info_ up
  // to date.
  ASSERT_TRUE(info_.inner_rect);
  EXPECT_FLOAT_EQ(info_.inner_rect->max.x - info_.inner_rect->min.x, 1);
  EXPECT_FLOAT_EQ(info_.inner_rect->max.y - info_.inner_rect->min.y, 1);
  run(w, cmd::InnerSize{Vec2{320, 240}});
  EXPECT_FLOAT_EQ(info_.inner_rect->max.x - info_.inner_rect->min.x, 320);

  // The frame's corner goes where it is asked to.
  run(w, cmd::OuterPosition{Vec2{50, 60}});
  // The window manager carries out the move, so the info is read again on each try and not just
  // once after the command.
  EXPECT_TRUE(settle([&] {
    refresh_viewport_info(info_, w);
    return info_.outer_rect && info_.outer_rect->min == Vec2{50, 60};
  })) << (info_.outer_rect ? info_.outer_rect->min.x : -1) << ", " << (info_.outer_rect ? info_.outer_rect->min.y : -1);
  EXPECT_TRUE(info_.inner_rect->min.y > info_.outer_rect->min.y) << "the title bar lies above the client area";

  // A monitor past the last only warns.
  test::LogCapture log;
  run(w, cmd::SetMonitor{3});
  EXPECT_EQ(log.messages("warning"), std::vector<std::string>{"monitor 3 does not exist; 1 monitor(s) available"});
  // Gives a fullscreen change, had one been asked for, a chance to show in the flags read next.
  SDL_PumpEvents();
  EXPECT_FALSE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);

  run(w, cmd::Maximized{true});
  EXPECT_TRUE(settle([&] {
    refresh_viewport_info(info_, w);
    return info_.maximized == true;
  }));
  // A second wait, because the maximised state can be known before the new size is. Only the width
  // is compared with the monitor's 1280; the title bar takes its share of the height.
  EXPECT_TRUE(settle([&] {
    refresh_viewport_info(info_, w);
    return info_.monitor_size == Vec2{1280, 800} && info_.inner_rect &&
           info_.inner_rect->max.x - info_.inner_rect->min.x == 1280;
  }));
}

TEST_F(ViewportTest, FocusGoesToAWindowThatLacksIt) {
  SDL_Window* a = managed_window();
  SDL_Window* b = managed_window();
  // The window opened last has the focus, which makes a the one that lacks it.
  ASSERT_TRUE(focused(b));
  run(a, cmd::Focus{});
  EXPECT_TRUE(focused(a));
  refresh_viewport_info(info_, a);
  EXPECT_EQ(info_.focused, true);
}

// Raising the focused window would put it over the one the user raised.
TEST_F(ViewportTest, FocusOnAFocusedWindowDoesNothing) {
  SDL_Window* a = managed_window();
  SDL_Window* b = managed_window();
  ASSERT_TRUE(focused(b));
  run(a, cmd::Focus{});
  ASSERT_TRUE(focused(a));
  // Another program raises b without giving it the focus.
  XRaiseWindow(look_.display(), Look::xid(b));
  XSync(look_.display(), False);
  ASSERT_TRUE(settle([&] { return look_.above(b, a); }));
  ASSERT_TRUE(focused(a));
  run(a, cmd::Focus{});
  XSync(look_.display(), False);
  // The window manager answers the next request after it has acted on any raise.
  ViewportDescription quiet;
  quiet.active = false;
  // Serves as a barrier: managed_window returns once the window manager has framed c, and by then
  // a wrongly sent raise of a would show. It is not active, so that it leaves the focus with a.
  SDL_Window* c = managed_window(quiet);
  ASSERT_TRUE(c);
  EXPECT_TRUE(look_.above(b, a));
}

// The window manager takes the pointer to move or resize the window until
// the user lets go (here: presses Escape).
TEST_F(ViewportTest, MovesAndResizesAreHandedToTheWindowManager) {
  const ViewportCommand commands[] = {cmd::StartDrag{}, cmd::BeginResize{ResizeDirection::south_east},
                                      cmd::BeginResize{ResizeDirection::north}};
  for (const auto& command : commands) {
    SCOPED_TRACE(debug_form(command));
    test::LogCapture log;
    SDL_Window* w = managed_window();
    ASSERT_TRUE(focused(w));
    int x = 0, y = 0;
    SDL_GetWindowPosition(w, &x, &y);
    // Puts the pointer 100 pixels into the 400 x 300 client area, so the move or resize starts
    // from a point over the window.
    XWarpPointer(look_.display(), None, DefaultRootWindow(look_.display()), 0, 0, 0, 0, x + 100, y + 100);
    XSync(look_.display(), False);
    // Without this the wait below could pass on a grab left from before the command.
    ASSERT_TRUE(look_.pointer_free());
    run(w, command);
    EXPECT_TRUE(settle([&] { return !look_.pointer_free(); }));
    EXPECT_TRUE(log.messages("warning").empty());
    // The window manager may take the keyboard a moment after the pointer:
    // Escape is pressed until it has ended the move.
    KeyCode escape = XKeysymToKeycode(look_.display(), XK_Escape);
    EXPECT_TRUE(settle([&] {
      // Press and release go out as a pair on every try, so Escape is never left held down when
      // the wait ends.
      XTestFakeKeyEvent(look_.display(), escape, True, CurrentTime);
      XTestFakeKeyEvent(look_.display(), escape, False, CurrentTime);
      XSync(look_.display(), False);
      return look_.pointer_free();
    }));
    TearDown();
    windows_.clear();
  }
}

TEST_F(ViewportTest, AttentionIsAskedUntilTheWindowHasTheFocus) {
  SDL_Window* a = managed_window();
  SDL_Window* b = managed_window();
  ASSERT_TRUE(focused(b));
  run(a, cmd::RequestUserAttention{UserAttention::critical});
  EXPECT_TRUE(settle([&] { return look_.urgent(a); }));
  // The urgency hint is written on the window, while this state is what the window manager lists
  // for it, so the pair shows that the request was both made and heard.
  EXPECT_TRUE(settle([&] { return look_.lists(a, "_NET_WM_STATE", "_NET_WM_STATE_DEMANDS_ATTENTION"); }));
  run(a, cmd::RequestUserAttention{UserAttention::reset});
  EXPECT_TRUE(settle([&] { return !look_.urgent(a); }));
  // Comes after a reset that was seen to clear the hint, so the flag found next can only be due to
  // this request.
  run(a, cmd::RequestUserAttention{UserAttention::informational});
  EXPECT_TRUE(settle([&] { return look_.urgent(a); }));
}

TEST_F(ViewportTest, WhatTheDesktopCannotDoIsSaid) {
  SDL_Window* w = managed_window();
  test::LogCapture log;
  run(w, cmd::ContentProtected{true});
  run(w, cmd::Transparent{true});
  // The lists must match exactly: one warning per command, in the order run, each opening with the
  // command's debug form.
  EXPECT_EQ(log.messages("warning"),
            (std::vector<std::string>{"ContentProtected(true): not supported", "Transparent(true): not supported"}));
}

TEST_F(ViewportTest, CommandsForAfterTheFrameAreListed) {
  SDL_Window* w = managed_window();
  run(w, cmd::Close{});
  run(w, cmd::CancelClose{});
  run(w, cmd::Close{});
  // The two Close commands add up, and the CancelClose between them takes nothing away.
  EXPECT_EQ(info_.close_requests, 2);
  run(w, cmd::Screenshot{7});
  run(w, cmd::RequestCut{});
  run(w, cmd::RequestCopy{});
  run(w, cmd::RequestPaste{});
  // Exactly four: Close and CancelClose add no action. The size is asserted first because the
  // lines below index into the list, in the order the commands were run.
  ASSERT_EQ(actions_.size(), 4u);
  EXPECT_EQ(std::get<action::Screenshot>(actions_[0]).user_data, 7u);
  EXPECT_TRUE(std::holds_alternative<action::Cut>(actions_[1]));
  EXPECT_TRUE(std::holds_alternative<action::Copy>(actions_[2]));
  EXPECT_TRUE(std::holds_alternative<action::Paste>(actions_[3]));
}

TEST_F(ViewportTest, MinimisedWindowHasNoRectangles) {
  SDL_Window* w = managed_window();
  refresh_viewport_info(info_, w);
  // Compares an optional: an unknown state would fail here, so this says known and not minimised.
  EXPECT_EQ(info_.minimized, false);
  ASSERT_TRUE(info_.inner_rect);
  run(w, cmd::Minimized{true});
  EXPECT_TRUE(settle([&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0; }));
  // Refreshed only after SDL has seen the window minimised, since an earlier reading could still
  // find it open with both rectangles.
  refresh_viewport_info(info_, w);
  EXPECT_EQ(info_.minimized, true);
  EXPECT_FALSE(info_.inner_rect);
  EXPECT_FALSE(info_.outer_rect);
  run(w, cmd::Visible{false});
  EXPECT_TRUE(settle([&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN) != 0; }));
}

TEST(ViewportCommandText, DebugForms) {
  struct Case {
    ViewportCommand command;
    const char* text;
  };
  // The text does not always follow the type's name or one rule for empty values: SetCursorGrab
  // prints as CursorGrab but SetTheme keeps its name, and nullopt is None for increments but
  // SystemDefault for a theme. Whole floats lose their decimals, and quotes inside a title are
  // escaped.
  const Case cases[] = {
      {cmd::SetCursorGrab{CursorGrab::locked}, "CursorGrab(Locked)"},
      {cmd::InnerSize{Vec2{2.5f, 3}}, "InnerSize([2.5 3])"},
      {cmd::ResizeIncrements{std::nullopt}, "ResizeIncrements(None)"},
      {cmd::Title{"a \"b\""}, "Title(\"a \\\"b\\\"\")"},
      {cmd::EnableButtons{true, false, true}, "EnableButtons { close: true, minimized: false, maximize: true }"},
      {cmd::SetTheme{std::nullopt}, "SetTheme(SystemDefault)"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_form(c.command), c.text);
}

}  // namespace
}  // namespace vk::bridge
