#include "game/game_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"
#include "utils/background_cache.h"
#include "vk/platform/desktop_windows.h"

// Last: Xlib's macros (None, Bool) would clash with the test library's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vk::game_window {
namespace {

using test::eventually;
using namespace std::chrono_literals;
using platform::ScreenRect;
using platform::ScreenSize;
using platform::WindowId;

// A desktop without X: one window per process, answers set by the test.
struct FakeWindows final : platform::WindowQueries {
  std::map<std::uint32_t, WindowId> windows;
  std::optional<std::uint32_t> active;
  std::optional<ScreenRect> rect;
  std::optional<ScreenRect> monitor;
  ScreenSize primary{2560, 1440};
  int lookups = 0;

  std::optional<WindowId> find_process_window(std::uint32_t pid) override {
    ++lookups;
    auto it = windows.find(pid);
    return it == windows.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::uint32_t> active_window_process() override { return active; }
  std::optional<ScreenRect> window_rect(WindowId) override { return rect; }
  std::optional<ScreenRect> monitor_rect(WindowId) override { return monitor; }
  ScreenSize primary_screen_size() override { return primary; }
};

TEST(GameWindowRules, WithoutTheGameThereIsNoWindowAndNoFocus) {
  FakeWindows desktop;
  desktop.windows[42] = 7;
  desktop.active = 42;
  FocusState none;
  EXPECT_FALSE(find_game_window(none, desktop));
  EXPECT_FALSE(game_is_focused(none, desktop));
  EXPECT_EQ(desktop.lookups, 0);
  EXPECT_EQ(game_monitor_size(none, desktop), (ScreenSize{2560, 1440}));
  EXPECT_FALSE(game_window_rect(none, desktop));
}

TEST(GameWindowRules, FocusIsAnyWindowOfTheGamesProcess) {
  FakeWindows desktop;
  FocusState game{true, 42};
  desktop.active = 42;  // a tool window of the game counts too: only the process is compared
  EXPECT_TRUE(game_is_focused(game, desktop));
  desktop.active = 43;
  EXPECT_FALSE(game_is_focused(game, desktop));
  desktop.active.reset();
  EXPECT_FALSE(game_is_focused(game, desktop));
}

TEST(GameWindowRules, RectanglesAndMonitorSizes) {
  FakeWindows desktop;
  FocusState game{true, 42};
  desktop.windows[42] = 7;
  EXPECT_EQ(find_game_window(game, desktop), WindowId{7});

  desktop.rect = ScreenRect{10, 20, 10, 300};  // empty
  EXPECT_FALSE(game_window_rect(game, desktop));
  EXPECT_EQ(find_game_window(game, desktop), WindowId{7});
  desktop.rect = ScreenRect{10, 20, 1930, 1100};
  EXPECT_EQ(game_window_rect(game, desktop), desktop.rect);

  desktop.monitor = ScreenRect{1920, 0, 3840, 1080};
  EXPECT_EQ(game_monitor_size(game, desktop), (ScreenSize{1920, 1080}));
  desktop.monitor = ScreenRect{0, 0, 0, 1080};  // degenerate: the primary screen
  EXPECT_EQ(game_monitor_size(game, desktop), (ScreenSize{2560, 1440}));
  desktop.windows.clear();
  EXPECT_EQ(game_monitor_size(game, desktop), (ScreenSize{2560, 1440}));
}

TEST(BackgroundCache, PublishesSnapshotsAndCoalescesRefreshRequests) {
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> passes{0};
  std::vector<bool> forced;
  BackgroundCache<int> cache("test-cache", std::chrono::hours(1), -1, [&](bool force) -> std::optional<int> {
    int pass = ++passes;
    {
      std::unique_lock lock(mutex);
      forced.push_back(force);
      if (pass == 1) cv.wait(lock, [&] { return release; });
    }
    if (pass == 3) return std::nullopt;  // nothing changed: nothing published
    return pass * 10;
  });
  ASSERT_TRUE(eventually([&] { return passes == 1; }));
  EXPECT_EQ(*cache.snapshot(), -1);  // the first computation has not finished
  cache.request_refresh();
  cache.request_refresh();
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(eventually([&] { return passes == 2; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(passes, 2);  // two requests during one computation: one more pass
  EXPECT_EQ(*cache.snapshot(), 20);
  auto held = cache.snapshot();
  cache.request_refresh();
  ASSERT_TRUE(eventually([&] { return passes == 3; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(*cache.snapshot(), 20);
  EXPECT_EQ(*held, 20);
  std::lock_guard lock(mutex);
  EXPECT_EQ(forced, (std::vector<bool>{true, true, true}));
}

TEST(GameWindowOnX, TheGamesWindowItsRectangleAndItsFocus) {
  test::XServer x({.window_manager = true, .width = 1280, .height = 800});
  test::TempDir dir;
  use_window_queries(nullptr);
  EXPECT_FALSE(rocket_league_is_focused());

  auto game = test::start_window_program(dir / "RocketLeague.exe", x.display(), "Rocket League", "Game Tool");
  ASSERT_TRUE(eventually([&] { return focus_state().running && focus_state().pid == game->pid(); }));
  ASSERT_TRUE(eventually([&] { return find_rocket_league_window().has_value(); }));

  auto rect = rocket_league_window_rect();
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->right - rect->left, 640);
  EXPECT_EQ(rect->bottom - rect->top, 360);
  EXPECT_EQ(rocket_league_monitor_size(), (ScreenSize{1280, 800}));

  // Either window of the game's process in front means the game has the focus.
  for (const char* title : {"Game Tool", "Rocket League"}) {
    auto activated = x.run({"xdotool", "search", "--name", std::string("^") + title + "$", "windowactivate"});
    ASSERT_EQ(activated.status, 0) << title << activated.errors;
    EXPECT_TRUE(eventually([] { return rocket_league_is_focused(); })) << title;
  }
  EXPECT_FALSE(this_process_is_focused());

  game.reset();
  EXPECT_TRUE(eventually([] { return !focus_state().running; }));
  EXPECT_FALSE(find_rocket_league_window());
  EXPECT_FALSE(rocket_league_is_focused());
}


// The active window is kept between questions and read again only when the
// desktop reports a change: every kind of change must still come through.
// No window manager runs; the test plays one by setting _NET_ACTIVE_WINDOW.
void follow_the_active_window() {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  const Atom active_atom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  auto set_pid = [&](Window w, long pid) {
    XChangeProperty(d, w, pid_atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  };
  auto make = [&](Window parent, long pid) {
    Window w = XCreateSimpleWindow(d, parent, 0, 0, 100, 100, 0, 0, 0);
    if (pid) set_pid(w, pid);
    XMapWindow(d, w);
    return w;
  };
  auto focus = [&](Window w) {
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
  };
  auto active_is = [&](Window w, std::optional<std::int64_t> pid) {
    return eventually([&] {
      auto got = platform::active_window();
      return got && got->window == w && got->process == pid;
    });
  };
  const Window a = make(root, 1001), b = make(root, 1002), c = make(root, 0);
  const Window inner = make(b, 0);
  XSync(d, False);

  focus(a);
  EXPECT_TRUE(active_is(a, 1001));
  focus(b);
  EXPECT_TRUE(active_is(b, 1002));
  // A window stating no process, then stating one.
  focus(c);
  EXPECT_TRUE(active_is(c, std::nullopt));
  set_pid(c, 2003);
  XSync(d, False);
  EXPECT_TRUE(active_is(c, 2003));
  // Focus inside a window takes the process its parent states.
  focus(inner);
  EXPECT_TRUE(active_is(inner, 1002));
  // The focused window goes: the focus reverts to the pointer root, which is no window.
  XDestroyWindow(d, b);
  XSync(d, False);
  EXPECT_TRUE(eventually([] { return !platform::active_window().has_value(); }));

  // A manager's choice wins over the focus and is followed as it changes.
  auto choose = [&](long w) {
    XChangeProperty(d, root, active_atom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&w), 1);
    XSync(d, False);
  };
  focus(a);
  choose(static_cast<long>(c));
  EXPECT_TRUE(active_is(c, 2003));
  choose(static_cast<long>(a));
  EXPECT_TRUE(active_is(a, 1001));
  XDeleteProperty(d, root, active_atom);
  focus(c);
  EXPECT_TRUE(active_is(c, 2003));
  XCloseDisplay(d);
}

TEST(ActiveWindowOnX, FollowsFocusTheManagersChoiceProcessIdsAndWindowsThatGo) {
  test::XServer x;
  // On a thread of its own, whose kept connection closes while the server still runs.
  std::thread(follow_the_active_window).join();
}

}  // namespace
}  // namespace vk::game_window
