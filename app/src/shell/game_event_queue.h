// The bounded queue of Stats API events from the stream reader to the UI
// thread. A peer may send far faster than plugins take events: the queue
// holds at most a limit, dropping the oldest state and clock updates first,
// then other minor events, and never a match's start, end or goals while
// anything else can go. The UI drains it with a budget of its own, larger
// than a frame's share while events wait, so a backlog clears in moments.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "events/channel.h"
#include "stats/event.h"

namespace vk::shell {

inline constexpr size_t kGameEventQueueLimit = 4096;
// Time for game events per frame; with more waiting the next frame comes at once.
inline constexpr std::chrono::milliseconds kGameEventDrainTime{12};

class GameEventQueue {
 public:
  explicit GameEventQueue(size_t limit = kGameEventQueueLimit, std::shared_ptr<events::Waker> waker = nullptr);

  // The UI loop's waker, once the loop exists.
  void set_waker(std::shared_ptr<events::Waker> waker);
  // From the reader thread; wakes the UI loop.
  void push(stats::StatsEvent event);
  // The oldest event kept; none when empty.
  std::optional<stats::StatsEvent> pop();
  bool empty() const;
  size_t size() const;
  // Events dropped since the last call; the count restarts.
  uint64_t take_dropped();

 private:
  struct Entry {
    uint64_t order;
    stats::StatsEvent event;
  };
  // Dropped first, dropped next, dropped only when nothing else is left.
  enum Class { kState, kMinor, kKept, kClasses };
  static Class class_of(const stats::StatsEvent& event);

  size_t limit_;
  std::shared_ptr<events::Waker> waker_;
  mutable std::mutex mutex_;
  std::deque<Entry> queues_[kClasses];
  size_t size_ = 0;
  uint64_t next_order_ = 0;
  uint64_t dropped_ = 0;
};

struct GameDrainResult {
  uint32_t applied = 0;
  bool more_waiting = false;
};

// Hands waiting events to apply, in order, until the queue is empty or the
// time is used up (tested before each event). When the queue runs empty
// after a flood, the count it dropped is logged once.
GameDrainResult drain_game_events(GameEventQueue& queue, const std::function<void(stats::StatsEvent&&)>& apply,
                                  std::chrono::nanoseconds budget = kGameEventDrainTime,
                                  const std::function<std::chrono::steady_clock::time_point()>& clock = nullptr);

}  // namespace vk::shell
