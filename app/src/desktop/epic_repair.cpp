/*
 * Closes the game, deletes its web cache and flushes the resolver cache, with each outside effect
 * called through the seams. The steps run in sequence on a detached worker thread, and the first
 * one to fail ends the run with its text. The worker reaches the UI only through a channel:
 * starting a repair puts the receiving end in the state, and collecting takes the one result and
 * drops that end. The worker never touches the state, so it needs no lock while starting and
 * collecting happen on the same thread.
 */
#include "desktop/epic_repair.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "game/game_control.h"
#include "game/game_discovery.h"
#include "utils/threads.h"

extern char** environ;

namespace vk::desktop {

namespace {

// 60 checks with a 500 ms pause after each make 30 seconds, the figure the timeout message names,
// so they change together.
constexpr int kCloseChecks = 60;
constexpr std::chrono::milliseconds kCloseCheckPause{500};

}  // namespace

std::string child_status_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) return fmt::format("signal: {}", WTERMSIG(wait_status));
  auto code = static_cast<std::uint32_t>(WEXITSTATUS(wait_status));
  if ((code & 0x80000000u) != 0) return fmt::format("exit code: {:#x}", code);
  return fmt::format("exit code: {}", code);
}

Result<std::optional<std::string>> flush_resolver_cache() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // No terminal of ours receives its chatter.
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  char name[] = "resolvectl";
  char verb[] = "flush-caches";
  char* argv[] = {name, verb, nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, name, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == ENOENT) {
    spdlog::info("resolvectl is not installed: no resolver cache to flush");
    return std::optional<std::string>{};
  }
  // posix_spawnp returns the error number rather than setting errno, so rc is what gets turned
  // into text.
  if (rc != 0) return fail(std::strerror(rc));
  int status = 0;
  // A signal can interrupt the wait while the child still runs; EINTR therefore repeats the call,
  // or the child would be left unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::optional<std::string>{};
  return std::optional<std::string>{child_status_text(status)};
}

EpicRepairSeams system_epic_repair_seams() {
  return {
      [] { return game_discovery::is_rocket_league_running(); },
      [] { return game_control::kill_rocket_league(); },
      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
      [] { return game_control::game_web_cache_dir(); },
      [] { return flush_resolver_cache(); },
  };
}

std::optional<std::string> close_game_wait(const EpicRepairSeams& seams) {
  if (!seams.game_running()) return std::nullopt;
  if (auto killed = seams.kill_game(); !killed) return "Could not close Rocket League: " + killed.error().message;
  // A kill that succeeded does not prove the game is gone, so it is polled until it no longer
  // shows as running.
  for (int check = 0; check < kCloseChecks; ++check) {
    if (!seams.game_running()) return std::nullopt;
    seams.sleep(kCloseCheckPause);
  }
  return "Rocket League did not close within 30 seconds";
}

std::optional<std::string> clear_game_web_cache_and_flush_dns(const EpicRepairSeams& seams) {
  if (auto cleared = seams.clear_web_cache(); !cleared) {
    return "Could not clear Rocket League WebCache: " + cleared.error().message;
  }
  auto flushed = seams.flush_dns();
  if (!flushed) return "Could not flush DNS: " + flushed.error().message;
  // The outer result fails when the flush could not be run; the inner text is set when it ran and
  // ended badly, so exit code 1 reads "DNS flush exited with exit code: 1".
  if (*flushed) return "DNS flush exited with " + **flushed;
  return std::nullopt;
}

std::optional<std::string> epic_repair_work(const EpicRepairSeams& seams) {
  // An error here skips the rest, so the cache is not deleted after a failed close.
  if (auto error = close_game_wait(seams)) return error;
  return clear_game_web_cache_and_flush_dns(seams);
}

void start_epic_repair(EpicRepairState& state, std::shared_ptr<events::Waker> waker, EpicRepairSeams seams) {
  state.prompt_open = false;
  state.last_result.reset();
  state.running = true;
  auto [tx, rx] = events::make_channel<EpicRepairResult>(std::move(waker));
  state.result_rx = std::move(rx);
  auto thread = threads::spawn("", [tx = std::move(tx), seams = std::move(seams)] {
    (void)tx.send(EpicRepairResult{epic_repair_work(seams)});
  });
  if (thread) {
    // Nothing joins the worker; it owns its sender and seams, so it may outlive the state.
    thread->detach();
    return;
  }
  // No worker: the repair ends at once with the reason, rather than the program.
  state.result_rx.reset();
  state.running = false;
  state.last_result = EpicRepairResult{thread.error().message};
}

void collect_epic_repair_result(EpicRepairState& state) {
  if (!state.result_rx) return;
  auto result = state.result_rx->try_recv();
  if (!result) return;
  state.running = false;
  state.result_rx.reset();
  state.last_result = std::move(*result);
}

}  // namespace vk::desktop
