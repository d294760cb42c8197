/*
 * Checks the bounded queue between the stats events and the code that applies them: what gives way
 * when it is full, and how a drain works through it in limited time. Events carry a number in
 * their match id, so the tests can tell which ones survived and in what order. The queue counts
 * its losses, and the drain turns that count into a single warning.
 */
#include "shell/game_event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace vk::shell {
namespace {

// An empty id leaves match_guid unset, and drain_names then adds no colon.
stats::StatsEvent named(std::string type, std::string guid = {}) {
  stats::StatsEvent e;
  e.event_type = std::move(type);
  if (!guid.empty()) e.match_guid = std::move(guid);
  return e;
}

std::vector<std::string> drain_names(GameEventQueue& queue) {
  std::vector<std::string> out;
  while (auto e = queue.pop()) out.push_back(e->event_type + (e->match_guid ? ":" + *e->match_guid : ""));
  return out;
}

TEST(GameEventQueue, AFullQueueDropsStateFirstThenMinorEventsNeverMatchEvents) {
  struct Case {
    const char* name;
    std::vector<std::string> pushed;  // into a queue of 3
    std::vector<std::string> kept;
    uint64_t dropped;
  };
  // In the fourth case three match events fill the queue, so UpdateState:4 and BallHit:5 are both
  // turned away and the count is 2. The last case shows that even a match event is refused when
  // nothing lesser waits.
  const std::vector<Case> cases = {
      {"the oldest state update goes",
       {"UpdateState:1", "ClockUpdatedSeconds:2", "UpdateState:3", "UpdateState:4"},
       {"ClockUpdatedSeconds:2", "UpdateState:3", "UpdateState:4"},
       1},
      {"state goes before a minor event",
       {"BallHit:1", "UpdateState:2", "GoalScored:3", "MatchEnded:4"},
       {"BallHit:1", "GoalScored:3", "MatchEnded:4"},
       1},
      {"a minor event goes when no state waits",
       {"BallHit:1", "MatchCreated:2", "StatfeedEvent:3", "GoalScored:4"},
       {"MatchCreated:2", "StatfeedEvent:3", "GoalScored:4"},
       1},
      {"match events stay; a newcomer that is not one goes",
       {"MatchCreated:1", "GoalScored:2", "MatchEnded:3", "UpdateState:4", "BallHit:5"},
       {"MatchCreated:1", "GoalScored:2", "MatchEnded:3"},
       2},
      {"with only match events waiting, the bound still holds",
       {"MatchCreated:1", "GoalScored:2", "MatchEnded:3", "MatchDestroyed:4"},
       {"MatchCreated:1", "GoalScored:2", "MatchEnded:3"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameEventQueue queue(3);
    for (const auto& p : c.pushed) {
      auto colon = p.find(':');
      queue.push(named(p.substr(0, colon), p.substr(colon + 1)));
      // Checked after each push, since the queue may not exceed its bound even for a moment
      // between pushes.
      EXPECT_LE(queue.size(), 3u);
    }
    EXPECT_EQ(drain_names(queue), c.kept);
    EXPECT_EQ(queue.take_dropped(), c.dropped);
    // Taking the count resets it, so the same losses are not reported twice.
    EXPECT_EQ(queue.take_dropped(), 0u);
  }
}

TEST(GameEventQueue, DrainTakesEventsInOrderWithinItsTimeAndReportsAFloodOnce) {
  GameEventQueue queue(100);
  // 150 events go into 100 places, so numbers 0 to 49 are lost and 50 to 149 stay.
  for (int i = 0; i < 150; ++i) queue.push(named(i == 149 ? "GoalScored" : "ClockUpdatedSeconds", std::to_string(i)));
  // A clock that moves 1 ms per look: the budget of 12 ms passes after 11 events.
  auto t = std::chrono::steady_clock::time_point{};
  auto clock = [&] { return t += std::chrono::milliseconds(1); };
  std::vector<std::string> seen;
  auto apply = [&](stats::StatsEvent&& e) { seen.push_back(*e.match_guid); };
  test::LogCapture log;
  GameDrainResult first = drain_game_events(queue, apply, kGameEventDrainTime, clock);
  EXPECT_GT(first.applied, 0u);
  EXPECT_LT(first.applied, 100u);
  EXPECT_TRUE(first.more_waiting);
  // Events still wait after the first drain, so the warning is held back until the queue has been
  // emptied.
  EXPECT_TRUE(log.messages("warning").empty());
  // The oldest 50 gave way; the rest come in order and the goal last.
  EXPECT_EQ(seen.front(), "50");
  GameDrainResult rest = drain_game_events(queue, apply, std::chrono::hours(1));
  EXPECT_FALSE(rest.more_waiting);
  EXPECT_EQ(first.applied + rest.applied, 100u);
  EXPECT_EQ(seen.back(), "149");
  // Neighbouring numbers must differ by exactly one, which rules out a gap or a swap where the
  // first drain stopped and the second went on.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(std::stoi(seen[i]), std::stoi(seen[i - 1]) + 1);
  EXPECT_EQ(log.messages("warning"),
            std::vector<std::string>{"Stats API events came faster than they could be handled: 50 were dropped"});
  // Said once per flood.
  drain_game_events(queue, apply);
  EXPECT_EQ(log.messages("warning").size(), 1u);
}

}  // namespace
}  // namespace vk::shell
