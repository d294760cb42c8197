// A value that a named worker thread recomputes on a fixed interval (or at
// once on request) and publishes as an immutable snapshot: readers take the
// latest snapshot and never wait for a computation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "utils/crash.h"
#include "utils/threads.h"

namespace vk {

namespace detail {
template <class T>
struct CacheShared {
  std::mutex slot_mutex;
  std::shared_ptr<const T> slot;

  // The refresh channel: at most one request waits; closed when the cache goes.
  std::mutex channel_mutex;
  std::condition_variable channel_ready;
  bool refresh_pending = false;
  bool closed = false;
};
}  // namespace detail

template <class T>
class BackgroundCache {
 public:
  // One pass of the worker: force is true on the first pass and after a
  // refresh request. None means nothing changed (nothing is published).
  using Step = std::function<std::optional<T>(bool force)>;

  // Starts the worker, which computes at once and then every interval; the
  // thread is detached. A thread that cannot start ends the program.
  BackgroundCache(std::string name, std::chrono::milliseconds interval, T initial, Step step)
      : shared_(std::make_shared<detail::CacheShared<T>>()) {
    shared_->slot = std::make_shared<const T>(std::move(initial));
    auto thread = threads::spawn(std::move(name), [shared = shared_, interval, step = std::move(step)] {
      run(*shared, interval, step);
    });
    if (!thread) crash::fatal("failed to spawn background cache worker");
    thread->detach();
  }

  // Closes the refresh channel: the worker ends after its current wait.
  ~BackgroundCache() {
    {
      std::lock_guard lock(shared_->channel_mutex);
      shared_->closed = true;
    }
    shared_->channel_ready.notify_all();
  }
  BackgroundCache(const BackgroundCache&) = delete;
  BackgroundCache& operator=(const BackgroundCache&) = delete;

  std::shared_ptr<const T> snapshot() const {
    std::lock_guard lock(shared_->slot_mutex);
    return shared_->slot;
  }

  // Asks for a pass now; requests made before the worker takes one coalesce.
  void request_refresh() const {
    {
      std::lock_guard lock(shared_->channel_mutex);
      if (shared_->refresh_pending) return;
      shared_->refresh_pending = true;
    }
    shared_->channel_ready.notify_all();
  }

 private:
  static void run(detail::CacheShared<T>& shared, std::chrono::milliseconds interval, const Step& step) {
    bool force = true;
    while (true) {
      if (std::optional<T> value = step(force)) {
        auto fresh = std::make_shared<const T>(std::move(*value));
        {
          std::lock_guard lock(shared.slot_mutex);
          fresh.swap(shared.slot);
        }
        // fresh now holds the old snapshot, released here outside the lock.
      }
      std::unique_lock lock(shared.channel_mutex);
      shared.channel_ready.wait_for(lock, interval, [&] { return shared.refresh_pending || shared.closed; });
      if (shared.closed) return;
      force = shared.refresh_pending;
      shared.refresh_pending = false;
    }
  }

  std::shared_ptr<detail::CacheShared<T>> shared_;
};

}  // namespace vk
