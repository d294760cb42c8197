// Polled background jobs: a start queues a job for the service's one worker
// thread and returns a key; the plugin polls the key and sees nothing,
// "pending", or the stored result. One map of results per service, shared by
// all plugins, kept until the service's clear. The profile, launch-log and
// save-summary services are instances of JobService; the clock and the
// thread spawner are injected so that tests can drive them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

#include "utils/threads.h"

namespace vk::lua_api {

using JobClock = std::function<std::chrono::steady_clock::time_point()>;
// Starts a detached thread under the name running the body; false when the
// system refused.
using JobSpawner = std::function<bool(std::string name, std::function<void()> body)>;

inline std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

inline bool spawn_detached(std::string name, std::function<void()> body) {
  auto thread = threads::spawn(std::move(name), std::move(body));
  if (!thread) return false;
  thread->detach();
  return true;
}

// Frees what OpenSSL keeps for the calling thread; it builds that again when
// the thread next uses it. A worker that lives until the process ends calls
// it between jobs, so nothing of a finished job stays with the thread.
void release_thread_crypto_state();

enum class JobState { Absent, Pending, Done };

template <class Job, class Result>
class JobService {
 public:
  using Work = std::function<Result(const Job&)>;
  // What a job that threw stores, from the exception's text.
  using FailureResult = std::function<Result(const std::string& message)>;

  struct Options {
    std::string thread_name;
    Work work;
    FailureResult failure_result;
    // A done result is queued again by a start once this many whole seconds
    // have passed since it was stored; none: never (clear first).
    std::optional<std::chrono::seconds> refetch_after;
    JobClock clock = steady_now;
    JobSpawner spawner = spawn_detached;
  };

  explicit JobService(Options options) : shared_(std::make_shared<Shared>(std::move(options))) {}
  ~JobService() {
    // The worker ends once it sees that nobody can send any more.
    std::lock_guard lock(shared_->queue_mutex);
    shared_->closed = true;
    shared_->queue_ready.notify_all();
  }
  JobService(const JobService&) = delete;
  JobService& operator=(const JobService&) = delete;

  // Queues the job unless the key's entry says not to; true when queued.
  bool start(const std::string& key, Job job) {
    {
      std::lock_guard lock(shared_->map_mutex);
      auto it = shared_->entries.find(key);
      if (it != shared_->entries.end() && !refetchable(it->second)) return false;
      shared_->entries.insert_or_assign(key, Entry{});
    }
    ensure_worker();
    send(key, std::move(job));
    return true;
  }

  // The key's state; with a result, `convert` sees it while the map is locked.
  template <class F>
  JobState poll(const std::string& key, F&& convert) const {
    std::lock_guard lock(shared_->map_mutex);
    auto it = shared_->entries.find(key);
    if (it == shared_->entries.end()) return JobState::Absent;
    if (!it->second.result) return JobState::Pending;
    convert(*it->second.result);
    return JobState::Done;
  }
  JobState poll(const std::string& key) const {
    return poll(key, [](const Result&) {});
  }

  // Forgets every entry; jobs in flight store their results when they end.
  void clear() {
    std::lock_guard lock(shared_->map_mutex);
    shared_->entries.clear();
  }

 private:
  struct Entry {
    std::optional<Result> result;  // none while pending
    std::chrono::steady_clock::time_point finished_at{};
  };
  struct Queued {
    std::string key;
    Job job;
  };
  struct Shared {
    explicit Shared(Options o) : options(std::move(o)) {}
    Options options;
    mutable std::mutex map_mutex;
    std::map<std::string, Entry, std::less<>> entries;
    std::mutex queue_mutex;
    std::condition_variable queue_ready;
    std::deque<Queued> queue;
    bool closed = false;
    bool worker_alive = false;
    std::once_flag worker_once;
  };

  bool refetchable(const Entry& entry) const {
    if (!entry.result || !shared_->options.refetch_after) return false;
    auto age = std::chrono::duration_cast<std::chrono::seconds>(shared_->options.clock() - entry.finished_at);
    return age >= *shared_->options.refetch_after;
  }

  void ensure_worker() {
    std::call_once(shared_->worker_once, [this] {
      std::shared_ptr<Shared> shared = shared_;
      bool started = shared->options.spawner(shared->options.thread_name, [shared] { run(*shared); });
      std::lock_guard lock(shared->queue_mutex);
      // Without a worker every later send is dropped and its key stays pending.
      shared->worker_alive = started;
    });
  }

  void send(std::string key, Job job) {
    std::lock_guard lock(shared_->queue_mutex);
    if (!shared_->worker_alive) return;
    shared_->queue.push_back({std::move(key), std::move(job)});
    shared_->queue_ready.notify_one();
  }

  static void run(Shared& shared) {
    for (;;) {
      std::optional<Queued> next;
      {
        std::unique_lock lock(shared.queue_mutex);
        shared.queue_ready.wait(lock, [&] { return shared.closed || !shared.queue.empty(); });
        if (shared.queue.empty()) return;
        next.emplace(std::move(shared.queue.front()));
        shared.queue.pop_front();
      }
      std::optional<Result> result;
      // A job that throws must not end the worker: later keys would stay
      // pending for ever. Its key gets the service's failure result.
      try {
        result.emplace(shared.options.work(next->job));
      } catch (const std::exception& e) {
        spdlog::error("{}: job for '{}' failed: {}", shared.options.thread_name, next->key, e.what());
        result.emplace(shared.options.failure_result(e.what()));
      } catch (...) {
        spdlog::error("{}: job for '{}' failed", shared.options.thread_name, next->key);
        result.emplace(shared.options.failure_result("unknown error"));
      }
      release_thread_crypto_state();
      std::lock_guard lock(shared.map_mutex);
      shared.entries.insert_or_assign(next->key, Entry{std::move(result), shared.options.clock()});
    }
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace vk::lua_api
