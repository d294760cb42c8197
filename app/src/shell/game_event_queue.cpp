/*
 * Events wait in three first-in, first-out queues, one per importance class, which share a size
 * limit, a lock and an arrival counter. push files an event under its class, makes room at the
 * limit and then wakes the loop; pop restores arrival order across the classes. drain_game_events
 * alternates pop and apply until nothing waits or the budget is spent, and leaves the dropped
 * count untouched while a backlog remains.
 */
#include "shell/game_event_queue.h"

#include <spdlog/spdlog.h>

namespace vk::shell {

// With a limit of 0 every push would find the queue full with nothing to evict and drop its own
// event, so 0 becomes 1.
GameEventQueue::GameEventQueue(size_t limit, std::shared_ptr<events::Waker> waker)
    : limit_(limit == 0 ? 1 : limit), waker_(std::move(waker)) {}

GameEventQueue::Class GameEventQueue::class_of(const stats::StatsEvent& event) {
  const std::string& type = event.event_type;
  if (type == "UpdateState" || type == "ClockUpdatedSeconds") return kState;
  if (type == "MatchCreated" || type == "MatchInitialized" || type == "MatchEnded" || type == "MatchDestroyed" ||
      type == "GoalScored") {
    return kKept;
  }
  return kMinor;
}

void GameEventQueue::set_waker(std::shared_ptr<events::Waker> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

void GameEventQueue::push(stats::StatsEvent event) {
  std::shared_ptr<events::Waker> waker;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock but called after its release, so the woken thread does not block on
    // this mutex and a concurrent set_waker cannot destroy the waker in mid-call.
    waker = waker_;
    Class c = class_of(event);
    if (size_ >= limit_) {
      // The oldest of the least important class makes room; when only kept
      // events wait, the newcomer itself goes, so the bound always holds.
      Class victim = kClasses;
      // The newcomer's class plays no part here: at a limit of 2 holding a GoalScored and one
      // minor event, an arriving UpdateState evicts the minor event, while two waiting GoalScored
      // events would make it drop itself.
      for (Class k : {kState, kMinor}) {
        if (!queues_[k].empty()) {
          victim = k;
          break;
        }
      }
      ++dropped_;
      if (victim == kClasses) return;
      queues_[victim].pop_front();
      --size_;
    }
    queues_[c].push_back({next_order_++, std::move(event)});
    ++size_;
  }
  if (waker) waker->wake();
}

std::optional<stats::StatsEvent> GameEventQueue::pop() {
  std::lock_guard lock(mutex_);
  std::deque<Entry>* oldest = nullptr;
  for (auto& q : queues_) {
    // Each queue is already in arrival order, so the smallest order among the fronts is the oldest
    // event overall.
    if (!q.empty() && (!oldest || q.front().order < oldest->front().order)) oldest = &q;
  }
  if (!oldest) return std::nullopt;
  stats::StatsEvent event = std::move(oldest->front().event);
  oldest->pop_front();
  --size_;
  return event;
}

bool GameEventQueue::empty() const {
  std::lock_guard lock(mutex_);
  return size_ == 0;
}

size_t GameEventQueue::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

uint64_t GameEventQueue::take_dropped() {
  std::lock_guard lock(mutex_);
  return std::exchange(dropped_, 0);
}

GameDrainResult drain_game_events(GameEventQueue& queue, const std::function<void(stats::StatsEvent&&)>& apply,
                                  std::chrono::nanoseconds budget,
                                  const std::function<std::chrono::steady_clock::time_point()>& clock) {
  auto now = [&] { return clock ? clock() : std::chrono::steady_clock::now(); };
  const auto started = now();
  GameDrainResult result;
  while (now() - started < budget) {
    auto event = queue.pop();
    if (!event) break;
    apply(std::move(*event));
    ++result.applied;
  }
  result.more_waiting = !queue.empty();
  if (!result.more_waiting) {
    if (uint64_t dropped = queue.take_dropped(); dropped > 0) {
      spdlog::warn("Stats API events came faster than they could be handled: {} were dropped", dropped);
    }
  }
  return result;
}

}  // namespace vk::shell
