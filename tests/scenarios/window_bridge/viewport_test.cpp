// gtest before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <thread>

#include "support/test_support.h"
#include "window_bridge/viewport.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/extensions/shape.h>

namespace vk::bridge {
namespace {
using namespace std::chrono_literals;

// Windows on the suite's X server (see bridge_test.cpp), which has a window
// manager, so minimising and mapping behave as on a desktop.
class ViewportTest : public ::testing::Test {
 protected:
  // Lets the window manager act and SDL see it, until the condition holds.
  template <class F>
  static bool settle(F done) {
    for (int i = 0; i < 200; ++i) {
      SDL_PumpEvents();
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  static int input_rectangles(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info));
    int count = -1, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(info.info.x11.display, info.info.x11.window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  }
};

TEST_F(ViewportTest, DescriptionMakesTheWindow) {
  test::LogCapture log;
  ViewportDescription d;
  d.inner_size = Vec2{300, 200};
  d.min_inner_size = Vec2{100, 80};
  d.visible = false;
  // Six bytes cannot be a 2 x 2 RGBA icon.
  d.icon = std::make_shared<IconData>(IconData{std::vector<uint8_t>(6), 2, 2});
  auto created = create_native_window(d, 0);
  ASSERT_TRUE(created) << created.error();
  SDL_Window* w = *created;
  EXPECT_STREQ(SDL_GetWindowTitle(w), kDefaultWindowTitle);
  EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN);
  int width = 0, height = 0;
  SDL_GetWindowSize(w, &width, &height);
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
  SDL_GetWindowMinimumSize(w, &width, &height);
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 80);
  EXPECT_TRUE(log.contains("invalid window icon data"));
  SDL_DestroyWindow(w);
}

TEST_F(ViewportTest, CommandsChangeTheWindowAndItsInformation) {
  test::LogCapture log;
  ViewportDescription d;
  d.title = "first";
  auto created = create_native_window(d, 0);
  ASSERT_TRUE(created) << created.error();
  SDL_Window* w = *created;
  ViewportInfo info;
  // Managed once the window manager has framed it.
  ASSERT_TRUE(settle([&] {
    int top = 0;
    return SDL_GetWindowBordersSize(w, &top, nullptr, nullptr, nullptr) == 0 && top > 0;
  }));

  run_viewport_command(w, cmd::Title{"second"}, info);
  run_viewport_command(w, cmd::Close{}, info);
  run_viewport_command(w, cmd::Close{}, info);
  EXPECT_EQ(info.close_requests, 2);
  refresh_viewport_info(info, w);
  EXPECT_EQ(info.title, "second");
  EXPECT_EQ(info.minimized, false);
  ASSERT_TRUE(info.inner_rect);
  EXPECT_FLOAT_EQ(info.inner_rect->max.x - info.inner_rect->min.x, 800);

  run_viewport_command(w, cmd::Minimized{true}, info);
  EXPECT_TRUE(settle([&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0; }));
  refresh_viewport_info(info, w);
  EXPECT_EQ(info.minimized, true);
  EXPECT_FALSE(info.inner_rect) << "a minimised window has no rectangle";

  // Clicks pass through while passthrough is on.
  EXPECT_GT(input_rectangles(w), 0);
  run_viewport_command(w, cmd::MousePassthrough{true}, info);
  EXPECT_EQ(input_rectangles(w), 0);
  run_viewport_command(w, cmd::MousePassthrough{false}, info);
  EXPECT_GT(input_rectangles(w), 0);

  run_viewport_command(w, cmd::Visible{false}, info);
  EXPECT_TRUE(settle([&] { return (SDL_GetWindowFlags(w) & SDL_WINDOW_HIDDEN) != 0; }));
  EXPECT_FALSE(log.contains("warning|"));
  SDL_DestroyWindow(w);
}

}  // namespace
}  // namespace vk::bridge
