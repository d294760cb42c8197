// gtest before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <barrier>
#include <thread>

#include "support/x_server.h"
#include "vk/platform/x_error_trap.h"

#include <X11/Xlib.h>

namespace vk::platform {
namespace {

class XErrorTrapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new test::XServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static test::XServer* server_;
};
test::XServer* XErrorTrapTest::server_ = nullptr;

struct Connection {
  Connection() : display(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
  // An id the server knows no window by: any use of it is a BadWindow.
  Window gone_window() {
    Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, w);
    XSync(display, False);
    return w;
  }
  Display* display;
};

// Both threads send a failing request under their own trap while the other's
// trap lives too, and the traps end in either order: each reports the error
// of its own thread and display, and an error made while the other trap ends
// is neither lost to it nor fatal.
TEST_F(XErrorTrapTest, TrapsOfTwoThreadsReportTheirOwnErrors) {
  constexpr int kRounds = 6;
  // Round r: both fail when r % 3 == 0, only the second thread when 1, only
  // the main thread when 2; the main thread ends its trap first in even rounds.
  auto main_fails = [](int r) { return r % 3 != 1; };
  auto other_fails = [](int r) { return r % 3 != 2; };
  std::barrier step(2);
  Connection c, other_c;
  ASSERT_TRUE(c.display && other_c.display);
  int other_results[kRounds] = {};

  std::thread other([&] {
    Connection& c = other_c;  // this thread's own connection
    Window gone = c.gone_window();
    for (int r = 0; r < kRounds; ++r) {
      XErrorTrap trap(c.display);
      step.arrive_and_wait();  // both traps live
      if (other_fails(r)) XUnmapWindow(c.display, gone);
      XFlush(c.display);
      // Both errors on their way; in even rounds the main thread ends first.
      step.arrive_and_wait();
      if (r % 2 == 0) step.arrive_and_wait();
      other_results[r] = trap.finish();
      if (r % 2 == 1) step.arrive_and_wait();
    }
  });

  Window gone = c.gone_window();
  int main_results[kRounds] = {};
  for (int r = 0; r < kRounds; ++r) {
    XErrorTrap trap(c.display);
    step.arrive_and_wait();
    if (main_fails(r)) XMapWindow(c.display, gone);
    XFlush(c.display);
    step.arrive_and_wait();
    if (r % 2 == 1) step.arrive_and_wait();  // the other thread ends first
    main_results[r] = trap.finish();
    if (r % 2 == 0) step.arrive_and_wait();
  }
  other.join();

  for (int r = 0; r < kRounds; ++r) {
    EXPECT_EQ(main_results[r], main_fails(r) ? BadWindow : Success) << "round " << r;
    EXPECT_EQ(other_results[r], other_fails(r) ? BadWindow : Success) << "round " << r;
  }
}

// A trap started inside another on the same display takes only the errors of
// requests sent after it started, even when they all arrive during its wait.
TEST_F(XErrorTrapTest, NestedTrapTakesOnlyItsOwnRequestsErrors) {
  Connection c;
  ASSERT_TRUE(c.display);
  Window gone = c.gone_window();
  XErrorTrap outer(c.display);
  XMapWindow(c.display, gone);
  int inner_error = 0;
  {
    XErrorTrap inner(c.display);
    XFreePixmap(c.display, static_cast<Pixmap>(gone));
    inner_error = inner.finish();
  }
  EXPECT_EQ(inner_error, BadPixmap);
  EXPECT_EQ(outer.check(), BadWindow);
  // The trap keeps catching after a check; the first error stays the answer.
  XUnmapWindow(c.display, gone);
  EXPECT_EQ(outer.finish(), BadWindow);
}

// SDL sets a handler of its own over ours while its video runs and puts the
// one it found back when it quits: traps work in both states.
TEST_F(XErrorTrapTest, TrapsWorkWhileSdlVideoRunsAndAfterItQuits) {
  Connection c;
  ASSERT_TRUE(c.display);
  Window gone = c.gone_window();
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
      XErrorTrap trap(c.display);
      XMapWindow(c.display, gone);
      EXPECT_EQ(trap.finish(), BadWindow) << "pass " << pass;
    }
    SDL_Quit();
    XErrorTrap trap(c.display);
    XMapWindow(c.display, gone);
    EXPECT_EQ(trap.finish(), BadWindow) << "pass " << pass;
  }
}

// A request no trap covers fails (a library touching a window that just
// went away), also while SDL's handler sits on top: the process goes on and
// standard error says what failed.
TEST_F(XErrorTrapTest, AnErrorNoTrapClaimsIsSaidAndTheProgramGoesOn) {
  Connection c;
  ASSERT_TRUE(c.display);
  Window gone = c.gone_window();
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  testing::internal::CaptureStderr();
  XMapWindow(c.display, gone);
  XSync(c.display, False);
  std::string said = testing::internal::GetCapturedStderr();
  SDL_Quit();
  EXPECT_NE(said.find("X error 3 in request 8.0"), std::string::npos) << said;
  // Traps still work after it.
  XErrorTrap trap(c.display);
  XMapWindow(c.display, gone);
  EXPECT_EQ(trap.finish(), BadWindow);
}

}  // namespace
}  // namespace vk::platform
