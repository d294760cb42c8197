// The main window's hide and show transitions, with a stand-in window and clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/visibility.h"
#include "support/test_support.h"

namespace vk::shell {
namespace {

using test::eventually;
using namespace std::chrono_literals;

class FakeWindow : public MainWindowOps {
 public:
  bool matches_target(bool hidden) override { return settles && hidden == hidden_; }
  void apply_hidden(bool hidden) override {
    hidden_ = hidden;
    ++applied;
  }
  bool settles = true;
  int applied = 0;

 private:
  bool hidden_ = false;
};

class CountingWaker : public events::Waker {
 public:
  void wake() override { ++wakes; }
  std::atomic<int> wakes{0};
};

struct FakeClock {
  std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(0);
  MainWindowVisibility::Clock fn() const {
    return [ms = ms] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms->load())); };
  }
};

TEST(Visibility, HideCompletesWithoutAFrameShowWaitsForOne) {
  MainWindowVisibility v;
  FakeWindow window;
  ASSERT_TRUE(v.begin_change(10, true));
  v.start_completion_checker(nullptr);
  // Not in the frame pass that recorded it.
  v.complete_if_settled(10, window);
  EXPECT_EQ(v.state(), VisibilityState::requested);
  v.complete_if_settled(11, window);
  EXPECT_EQ(v.state(), VisibilityState::idle);

  ASSERT_TRUE(v.begin_change(12, false));
  v.start_completion_checker(nullptr);
  v.complete_if_settled(13, window);
  EXPECT_EQ(v.state(), VisibilityState::requested) << "no UI pass since the show";
  v.mark_ui_frame(13);
  EXPECT_EQ(v.state(), VisibilityState::ui_frame_drawn);
  v.complete_if_settled(13, window);
  EXPECT_EQ(v.state(), VisibilityState::ui_frame_drawn) << "the pass that drew must be over";
  v.complete_if_settled(14, window);
  EXPECT_EQ(v.state(), VisibilityState::idle);
  // The target was applied again in each frame the transition stayed open.
  EXPECT_GE(window.applied, 4);
}

TEST(Visibility, ClaimsAreDroppedWhileAnythingIsPending) {
  MainWindowVisibility v;
  auto [tx, rx] = events::make_channel<events::AppEvent>();
  EXPECT_TRUE(v.claim());
  // A second request while the first is on its way is dropped by the sender.
  EXPECT_TRUE(forward_control_request(tx, v, ev::ToggleVisibility{}));
  EXPECT_TRUE(rx.empty());
  v.release();
  EXPECT_EQ(v.state(), VisibilityState::idle);

  // A claim becomes the transition the pump starts; a toggle during a pending show is dropped.
  EXPECT_TRUE(v.claim());
  EXPECT_TRUE(v.begin_change(1, false));
  EXPECT_FALSE(v.begin_change(1, true));
  EXPECT_TRUE(forward_control_request(tx, v, ev::ToggleVisibility{}));
  EXPECT_TRUE(rx.empty());
  v.release();  // a release does not end a transition
  EXPECT_EQ(v.state(), VisibilityState::requested);

  // A send to a receiver that is gone gives the claim back.
  MainWindowVisibility idle;
  auto [tx2, rx2] = events::make_channel<events::AppEvent>();
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(forward_control_request(tx2, idle, ev::ToggleVisibility{}));
  EXPECT_EQ(idle.state(), VisibilityState::idle);
}

TEST(Visibility, AWindowThatNeverSettlesReleasesTheControlsAfter3Seconds) {
  test::LogCapture log;
  FakeClock clock;
  MainWindowVisibility v(clock.fn());
  FakeWindow window;
  window.settles = false;
  auto waker = std::make_shared<CountingWaker>();

  ASSERT_TRUE(v.begin_change(1, false));
  v.start_completion_checker(waker);
  v.mark_ui_frame(2);
  // The checker keeps the loop awake while the show is pending.
  ASSERT_TRUE(eventually([&] { return waker->wakes.load() >= 3; }));
  for (uint64_t pass = 3; pass < 6; ++pass) v.complete_if_settled(pass, window);
  EXPECT_EQ(v.state(), VisibilityState::ui_frame_drawn);
  EXPECT_FALSE(v.claim()) << "a toggle while the show is pending is dropped";

  clock.ms->store(2999);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(v.state(), VisibilityState::ui_frame_drawn);
  clock.ms->store(3000);
  ASSERT_TRUE(eventually([&] { return v.state() == VisibilityState::idle; }));
  ASSERT_TRUE(eventually([&] {
    return log.contains(
        "window visibility did not settle within 3 seconds; releasing controls for recovery hidden=false "
        "ui_frame_drawn=true");
  }));
  // Toggles work again.
  EXPECT_TRUE(v.claim());
  // The checker ends right after its last log line and wake.
  std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace vk::shell
