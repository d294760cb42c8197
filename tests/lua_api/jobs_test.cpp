// The polled-job machinery with a stand-in service: a worker whose jobs wait
// for the test's word, a clock the test sets, and a spawner that can refuse.
#include "lua_api/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "support/test_support.h"

namespace vk::lua_api {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Jobs wait until released; the service's results are "<job> done".
class StandIn {
 public:
  // Counts the jobs let through the gate. It is atomic because the worker changes it while the
  // test reads it.
  std::atomic<int> runs{0};
  // Time moves only when a test sets it, so the age of a result is exact.
  std::atomic<Clock::time_point> now{Clock::time_point{} + 1000s};
  bool spawn_fails = false;

  JobService<std::string, std::string>::Options options(std::optional<std::chrono::seconds> refetch_after) {
    return {
        .thread_name = "stand-in-worker",
        .work =
            [this](const std::string& job) {
              std::unique_lock lock(mutex_);
              // Both counters are running totals, so a release given before the worker arrives is
              // not lost. With released_ at 1 and runs at 0 one job passes, and the next waits for
              // a second release.
              gate_.wait(lock, [&] { return released_ > runs.load(); });
              // Counted before the throw, so a failing job uses up its release like any other.
              ++runs;
              if (job == "throw") throw std::runtime_error("the service broke");
              return job + " done";
            },
        .failure_result = [](const std::string& message) { return "failed: " + message; },
        .refetch_after = refetch_after,
        .clock = [this] { return now.load(); },
        .spawner =
            [this](std::string name, std::function<void()> body) {
              // Returning false plays a thread that could not be started; otherwise a real
              // detached thread is used.
              if (spawn_fails) return false;
              return spawn_detached(std::move(name), std::move(body));
            },
    };
  }

  // Lets the next `n` jobs run.
  void release(int n = 1) {
    std::lock_guard lock(mutex_);
    released_ += n;
    gate_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  int released_ = 0;
};

std::string poll_text(const JobService<std::string, std::string>& service, const std::string& key) {
  std::string out;
  // The callback fills the text only when a result is there, and the outcome is chosen by the
  // returned state.
  switch (service.poll(key, [&](const std::string& r) { out = r; })) {
    case JobState::Absent: return "nil";
    case JobState::Pending: return "pending";
    case JobState::Done: return out;
  }
  return "?";
}

bool done(const JobService<std::string, std::string>& service, const std::string& key) {
  return test::eventually([&] { return service.poll(key) == JobState::Done; });
}

TEST(PolledJobs, NothingThenPendingThenOneJobForTwoStarts) {
  StandIn stand_in;
  JobService<std::string, std::string> service(stand_in.options(std::nullopt));
  EXPECT_EQ(poll_text(service, "k"), "nil");
  EXPECT_TRUE(service.start("k", "a"));
  EXPECT_EQ(poll_text(service, "k"), "pending");
  EXPECT_FALSE(service.start("k", "b")) << "the key is already pending";
  // Two releases are given though one job is expected. Had the refused start queued "b" as well,
  // it would run too and could push the count past one.
  stand_in.release(2);
  ASSERT_TRUE(done(service, "k"));
  EXPECT_EQ(poll_text(service, "k"), "a done");
  EXPECT_EQ(poll_text(service, "k"), "a done") << "polling leaves the result";
  EXPECT_FALSE(service.start("k", "c")) << "a done result stays until cleared";
  EXPECT_EQ(poll_text(service, "k"), "a done");
  EXPECT_EQ(poll_text(service, "K"), "nil") << "keys are exact";
  EXPECT_EQ(stand_in.runs, 1);
}

TEST(PolledJobs, StatsResultsRefetchAfterFifteenWholeSeconds) {
  StandIn stand_in;
  JobService<std::string, std::string> service(stand_in.options(15s));
  // The clock stands still while the job runs, so the result is stored at exactly this time.
  Clock::time_point stored = stand_in.now;
  ASSERT_TRUE(service.start("k", "first"));
  stand_in.release();
  ASSERT_TRUE(done(service, "k"));

  // 14.9 seconds counts as 14 whole seconds, which is under 15, so the old result stays. At
  // exactly 15 the start is accepted.
  stand_in.now = stored + 14900ms;
  EXPECT_FALSE(service.start("k", "second"));
  EXPECT_EQ(poll_text(service, "k"), "first done");

  stand_in.now = stored + 15000ms;
  EXPECT_TRUE(service.start("k", "second"));
  EXPECT_EQ(poll_text(service, "k"), "pending") << "the old result is gone while the new job runs";
  stand_in.release();
  ASSERT_TRUE(done(service, "k"));
  EXPECT_EQ(poll_text(service, "k"), "second done");
}

TEST(PolledJobs, ClearWhileAJobRunsThenItsResultReturns) {
  StandIn stand_in;
  JobService<std::string, std::string> service(stand_in.options(std::nullopt));
  ASSERT_TRUE(service.start("k", "a"));
  // clear() forgets the key but does not cancel the job, whose result is stored under the key once
  // the gate opens.
  service.clear();
  EXPECT_EQ(poll_text(service, "k"), "nil");
  stand_in.release();
  ASSERT_TRUE(done(service, "k"));
  EXPECT_EQ(poll_text(service, "k"), "a done");
}

TEST(PolledJobs, AWorkerThatCannotStartLeavesKeysPending) {
  StandIn stand_in;
  stand_in.spawn_fails = true;
  JobService<std::string, std::string> service(stand_in.options(std::nullopt));
  // start() answers true although no worker came up, and the key stays pending because nothing
  // will run the job. Clearing it allows another start with the same outcome.
  EXPECT_TRUE(service.start("k", "a"));
  EXPECT_EQ(poll_text(service, "k"), "pending");
  service.clear();
  EXPECT_EQ(poll_text(service, "k"), "nil");
  EXPECT_TRUE(service.start("k", "a"));
  EXPECT_EQ(poll_text(service, "k"), "pending");
  EXPECT_EQ(stand_in.runs, 0);
}

TEST(PolledJobs, AThrowingJobStoresTheFailureAndTheWorkerGoesOn) {
  StandIn stand_in;
  JobService<std::string, std::string> service(stand_in.options(std::nullopt));
  // The capture has to exist before the gate opens, or the worker's message could be logged too
  // early to be seen.
  test::LogCapture log;
  ASSERT_TRUE(service.start("bad", "throw"));
  ASSERT_TRUE(service.start("good", "b"));
  stand_in.release(2);
  // Waiting for the later key is enough: jobs are taken in order, so the failed one has been
  // stored by then.
  ASSERT_TRUE(done(service, "good"));
  EXPECT_EQ(poll_text(service, "bad"), "failed: the service broke");
  EXPECT_EQ(poll_text(service, "good"), "b done");
  EXPECT_TRUE(log.contains("the service broke"));
}

}  // namespace
}  // namespace vk::lua_api
