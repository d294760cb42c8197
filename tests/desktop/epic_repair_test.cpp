// The Epic connection repair's steps through their seams, and the start-up
// clean-up of what older versions left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "desktop/epic_repair.h"
#include "desktop/recovery.h"
#include "support/test_support.h"

namespace vk::desktop {
namespace {
namespace fs = std::filesystem;

// A game that runs for a given number of checks after the kill, and a record
// of what the repair did.
struct World {
  // What the first seam reports. That seam clears it itself once the checks allowed after the kill
  // are used up.
  bool running = false;
  int runs_after_kill = 0;  // checks that still see it; -1: it never goes
  bool killed = false;
  int sleeps = 0;
  bool cache_cleared = false;
  bool flushed = false;
  Result<void> clear_result = {};
  // Three outcomes: an empty optional is success, a text says how the command ended badly, and an
  // error means that it could not be started.
  Result<std::optional<std::string>> flush_result = std::optional<std::string>{};

  // The seams go in by position: running check, kill, sleep, clear cache, flush DNS. They capture
  // this, so the World has to outlive the work that uses them.
  EpicRepairSeams seams() {
    return {
        [this] {
          if (!running) return false;
          if (!killed) return true;
          if (runs_after_kill < 0) return true;
          // The assignment is also the answer: it returns false and leaves the game closed for
          // later checks.
          if (runs_after_kill == 0) return running = false;
          --runs_after_kill;
          return true;
        },
        [this] {
          killed = true;
          return Result<void>{};
        },
        [this](std::chrono::milliseconds) { ++sleeps; },
        [this] {
          cache_cleared = true;
          return clear_result;
        },
        [this] {
          flushed = true;
          return flush_result;
        },
    };
  }
};

TEST(EpicRepair, ClosedGameIsNotKilledAndTheRepairGoesThrough) {
  World world;
  EXPECT_EQ(epic_repair_work(world.seams()), std::nullopt);
  EXPECT_FALSE(world.killed);
  EXPECT_TRUE(world.cache_cleared);
  EXPECT_TRUE(world.flushed);

  World slow;
  slow.running = true;
  // The checks after the kill count 3, 2, 1 and then find the game gone. Each one that still sees
  // it costs one sleep, hence three.
  slow.runs_after_kill = 3;
  EXPECT_EQ(epic_repair_work(slow.seams()), std::nullopt);
  EXPECT_TRUE(slow.killed);
  EXPECT_EQ(slow.sleeps, 3);
}

TEST(EpicRepair, AGameThatStaysOpenKeepsItsCache) {
  World world;
  world.running = true;
  world.runs_after_kill = -1;
  EXPECT_EQ(epic_repair_work(world.seams()), "Rocket League did not close within 30 seconds");
  // The fake sleep just counts, so the 30 seconds of the message pass at once; spread over 60
  // waits they come to half a second each.
  EXPECT_EQ(world.sleeps, 60);
  EXPECT_FALSE(world.cache_cleared);
  EXPECT_FALSE(world.flushed);
}

TEST(EpicRepair, StepFailuresNameTheirStep) {
  World cache;
  cache.clear_result = fail("Permission denied");
  EXPECT_EQ(epic_repair_work(cache.seams()), "Could not clear Rocket League WebCache: Permission denied");
  // A failed clear ends the repair, so the DNS step is not reached.
  EXPECT_FALSE(cache.flushed);

  World exit1;
  // A wait status holds the exit code in its second byte, so 1 << 8 stands for a child that exited
  // with 1.
  exit1.flush_result = std::optional<std::string>{child_status_text(1 << 8)};
  auto error = epic_repair_work(exit1.seams());
  EXPECT_EQ(error, "DNS flush exited with exit code: 1");

  World no_start;
  no_start.flush_result = fail("No such file or directory");
  EXPECT_EQ(epic_repair_work(no_start.seams()), "Could not flush DNS: No such file or directory");

  // The status texts of a real child.
  int status = 0;
  // The child kills itself at once and so never runs on into the rest of the test; the parent's
  // waitpid collects it.
  pid_t pid = fork();
  if (pid == 0) ::raise(SIGKILL);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(child_status_text(status), "signal: 9");
}

TEST(EpicRepair, TheResultArrivesOnceAndEndsTheRunningMark) {
  EpicRepairState state;
  state.prompt_open = true;
  state.last_result = EpicRepairResult{"old"};
  World world;
  world.clear_result = fail("busy");
  // The seams point into world, so it must stay alive until the result has been collected below.
  start_epic_repair(state, nullptr, world.seams());
  EXPECT_FALSE(state.prompt_open);
  EXPECT_FALSE(state.last_result) << "a new repair forgets the shown result";
  // The running mark falls when the result is collected on this side, so the test has to keep
  // polling.
  ASSERT_TRUE(test::eventually([&] {
    collect_epic_repair_result(state);
    return !state.running;
  }));
  ASSERT_TRUE(state.last_result);
  EXPECT_EQ(state.last_result->error, "Could not clear Rocket League WebCache: busy");
  // With the receiver gone, a later collect has nothing left to deliver a second time.
  EXPECT_FALSE(state.result_rx);
}

struct Leftovers {
  test::TempDir data;
  bool running = false;
  bool cache_cleared = false;
  RecoverySeams seams() {
    return {[this] { return running; },
            [this] {
              cache_cleared = true;
              return Result<void>{};
            }};
  }
  void leave_files() {
    test::write_file(data / "state/proxy_session.dirty", "x");
    test::write_file(data / "rank_spoofer_frames.log", "x");
  }
};

TEST(RecoveryTasks, RunsOnceWithTheGameClosed) {
  Leftovers l;
  l.leave_files();
  l.running = true;
  // An open game postpones everything: a text for the user comes back, the files and the cache
  // stay, and no marker is written, so the next run tries again.
  EXPECT_EQ(run_recovery_tasks(l.data.path(), l.seams()),
            "WebSocket cache cleanup will run at the next Vostel start with Rocket League closed.");
  EXPECT_FALSE(l.cache_cleared);
  EXPECT_TRUE(fs::exists(l.data / "state/proxy_session.dirty"));
  EXPECT_TRUE(fs::exists(l.data / "rank_spoofer_frames.log"));
  EXPECT_FALSE(fs::exists(l.data / std::string(kRecoveryMarker)));

  l.running = false;
  EXPECT_EQ(run_recovery_tasks(l.data.path(), l.seams()), std::nullopt);
  EXPECT_TRUE(l.cache_cleared);
  EXPECT_FALSE(fs::exists(l.data / "state/proxy_session.dirty"));
  EXPECT_FALSE(fs::exists(l.data / "rank_spoofer_frames.log"));
  std::string marker = test::read_file(l.data / std::string(kRecoveryMarker));
  EXPECT_EQ(marker, "WebSocket bypass retired; hosts file left untouched");
  // 51 bytes is the bare sentence, with no line feed at its end.
  EXPECT_EQ(marker.size(), 51u);

  // Done: nothing more happens, whatever is there now.
  l.leave_files();
  l.cache_cleared = false;
  l.running = true;
  // The marker outranks the running game: this call returns nothing instead of the postponement
  // text.
  EXPECT_EQ(run_recovery_tasks(l.data.path(), l.seams()), std::nullopt);
  EXPECT_FALSE(l.cache_cleared);
  EXPECT_TRUE(fs::exists(l.data / "rank_spoofer_frames.log"));
}

TEST(RecoveryTasks, MissingLeftoversAndStateFolderStillGiveTheMarker) {
  Leftovers l;
  // No file or folder is laid out first. A leftover that is already absent counts as removed and
  // does not hold back the marker.
  EXPECT_EQ(run_recovery_tasks(l.data.path(), l.seams()), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(l.data / std::string(kRecoveryMarker)));

  // A leftover that cannot go keeps the clean-up pending.
  Leftovers stuck;
  // A folder with something inside, under the log's name, cannot be deleted as a plain file, which
  // forces the failure.
  fs::create_directories(stuck.data / "rank_spoofer_frames.log/inside");
  EXPECT_TRUE(run_recovery_tasks(stuck.data.path(), stuck.seams()).has_value());
  EXPECT_FALSE(fs::exists(stuck.data / std::string(kRecoveryMarker)));
}

}  // namespace
}  // namespace vk::desktop
