// Repairing the game's Epic connection: close the game (waiting up to 30
// seconds for it to go), delete its web cache and flush the resolver's
// cache. The work runs on a short-lived worker; its one result comes back on
// a channel that the main window's UI collects each frame.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "events/channel.h"
#include "events/waker.h"
#include "utils/error.h"

namespace vk::desktop {

// The outside world the repair acts on, replaceable in tests.
struct EpicRepairSeams {
  std::function<bool()> game_running;
  std::function<Result<void>()> kill_game;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<Result<void>()> clear_web_cache;
  // Runs the resolver flush and waits: none when it succeeded, else how it
  // ended ("exit code: N", "signal: N"); an error when it could not start.
  std::function<Result<std::optional<std::string>>()> flush_dns;
};

// The game discovery, the game's kill and web cache, sleeping, and
// `resolvectl flush-caches`.
EpicRepairSeams system_epic_repair_seams();

// How a finished child process ended, as the repair reports it: "exit code:
// N" (hexadecimal with "0x" when the highest bit is set) or "signal: N".
std::string child_status_text(int wait_status);

// `resolvectl flush-caches`; a system without resolvectl has no resolver
// cache to flush, which counts as done.
Result<std::optional<std::string>> flush_resolver_cache();

// None on success, else the text the result window shows.
std::optional<std::string> close_game_wait(const EpicRepairSeams& seams);
std::optional<std::string> clear_game_web_cache_and_flush_dns(const EpicRepairSeams& seams);
std::optional<std::string> epic_repair_work(const EpicRepairSeams& seams);

struct EpicRepairResult {
  std::optional<std::string> error;  // none: repaired
};

struct EpicRepairState {
  std::optional<events::Receiver<EpicRepairResult>> result_rx;
  std::optional<EpicRepairResult> last_result;
  bool prompt_open = false;
  bool running = false;
};

// Closes the prompt, forgets the last result, marks the repair running and
// starts the worker; its send wakes the loop through the waker.
void start_epic_repair(EpicRepairState& state, std::shared_ptr<events::Waker> waker,
                       EpicRepairSeams seams = system_epic_repair_seams());

// Takes a result that has arrived, without waiting.
void collect_epic_repair_result(EpicRepairState& state);

}  // namespace vk::desktop
