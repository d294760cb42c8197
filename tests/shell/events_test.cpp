/*
 * Checks the path of application events from their senders to the frame that applies them. The
 * channel tests cover waking the receiver, delivery in order and how each side learns that the
 * other has gone. The drain tests then empty channels through a callback, limited by a count and
 * by time, with control events taken first. A clock passed in by the test makes the time limit
 * repeatable without sleeping.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "events/app_event.h"
#include "events/channel.h"
#include "shell/event_drain.h"

namespace vk::shell {
namespace {

using events::AppEvent;
using events::make_channel;
using events::Sender;
using events::Waker;

class CountingWaker : public Waker {
 public:
  void wake() override { ++wakes; }
  std::atomic<int> wakes{0};
};

// std::get throws when the event holds another kind, so a wrong event fails the test instead of
// passing as empty text.
std::string log_text(const AppEvent& e) { return std::get<ev::Log>(e).text; }

TEST(Channel, TellsClosedSides) {
  auto waker = std::make_shared<CountingWaker>();
  auto [tx, rx] = make_channel<AppEvent>(waker);
  EXPECT_TRUE(tx.send(ev::Log{"one"}));
  EXPECT_EQ(waker->wakes.load(), 1);
  {
    // The copy is a second sender that ends with this block. The channel must stay connected,
    // because tx still lives.
    Sender<AppEvent> clone = tx;
    EXPECT_TRUE(clone.send(ev::Log{"two"}));
  }
  EXPECT_FALSE(rx.disconnected());
  { auto dropped = std::move(tx); }
  // The last sender ended with the block above, so the channel counts as disconnected even though
  // two events still wait in it.
  EXPECT_TRUE(rx.disconnected());
  // What was sent before the senders went is still delivered, then nothing.
  EXPECT_EQ(log_text(*rx.recv()), "one");
  EXPECT_EQ(log_text(*rx.try_recv()), "two");
  EXPECT_EQ(rx.recv(), std::nullopt);

  auto [tx2, rx2] = make_channel<AppEvent>();
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.send(ev::Log{"nobody listens"}));
}

TEST(Channel, BlockingReceiveEndsWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>();
  // The thread takes the only sender with it. The receive loop below can therefore end only once
  // the thread has finished and its sender is destroyed; a sender kept here would block it
  // forever.
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 100; ++i) tx.send(i);
  });
  int expected = 0;
  while (auto v = rx.recv()) EXPECT_EQ(*v, expected++);
  EXPECT_EQ(expected, 100);
  producer.join();
}

// A clock that moves on by a fixed step each time it is read.
DrainClock stepping_clock(std::chrono::nanoseconds step) {
  // The time sits behind a shared pointer, so copies of the clock advance the same time. It steps
  // before it returns; a step of zero gives a clock that stands still.
  auto t = std::make_shared<std::chrono::steady_clock::time_point>();
  return [t, step] { return *t += step; };
}

TEST(EventDrain, BudgetOf128EventsThenTheRestNextFrame) {
  auto [tx, rx] = make_channel<AppEvent>();
  for (int i = 0; i < 200; ++i) tx.send(ev::Log{std::to_string(i)});
  std::vector<std::string> applied;
  auto apply = [&](AppEvent&& e) { applied.push_back(log_text(e)); };

  // With the clock standing still, only the count can stop the drain: 128 of the 200 now, the
  // other 72 in the second call.
  DrainResult first = drain_app_events(nullptr, rx, apply, stepping_clock(std::chrono::nanoseconds(0)));
  EXPECT_EQ(first.applied, 128u);
  EXPECT_TRUE(first.more_waiting);
  DrainResult second = drain_app_events(nullptr, rx, apply, stepping_clock(std::chrono::nanoseconds(0)));
  EXPECT_EQ(second.applied, 72u);
  EXPECT_FALSE(second.more_waiting);
  ASSERT_EQ(applied.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(applied[static_cast<size_t>(i)], std::to_string(i));
}

TEST(EventDrain, StopsAfterTwoMilliseconds) {
  auto [tx, rx] = make_channel<AppEvent>();
  for (int i = 0; i < 10; ++i) tx.send(ev::Log{"x"});
  int applied = 0;
  // Each read of the clock is 1 ms later: the start, then 1 ms elapsed (go),
  // then exactly 2 ms (stop).
  DrainResult r = drain_app_events(nullptr, rx, [&](AppEvent&&) { ++applied; },
                                   stepping_clock(std::chrono::milliseconds(1)));
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(r.applied, 1u);
  EXPECT_TRUE(r.more_waiting);
}

TEST(EventDrain, ControlChannelFirstEvenWhenSentLater) {
  auto [ui_tx, ui_rx] = make_channel<AppEvent>();
  auto [control_tx, control_rx] = make_channel<AppEvent>();
  ui_tx.send(ev::Log{"first result"});
  ui_tx.send(ev::Log{"second result"});
  control_tx.send(ev::TrayToggleVisibility{});
  std::vector<size_t> order;
  DrainResult r = drain_app_events(&control_rx, ui_rx, [&](AppEvent&& e) { order.push_back(e.index()); });
  // The variant's index tells the kinds of event apart without looking at their contents.
  const size_t log = AppEvent(ev::Log{}).index();
  EXPECT_EQ(order, (std::vector<size_t>{AppEvent(ev::TrayToggleVisibility{}).index(), log, log}));
  EXPECT_FALSE(r.more_waiting);

  // Both empty: nothing applied, no repaint asked.
  r = drain_app_events(&control_rx, ui_rx, [&](AppEvent&&) { FAIL(); });
  EXPECT_EQ(r.applied, 0u);
  EXPECT_FALSE(r.more_waiting);
}

}  // namespace
}  // namespace vk::shell
