// The shell's background jobs: starting, restarting and closing the game and
// the console's `server` facts. Each runs on a thread of its own that nobody
// joins, and reports on the UI channel with Log events; a failed send (the UI
// is gone) is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "events/app_event.h"
#include "events/channel.h"
#include "utils/threads.h"

namespace vk::shell {

enum class GameStartMode { start, restart };

// "[Core] Rocket League start requested." or "... start failed: <error>"
// (restart alike).
// Runs `body` on an unnamed thread that nobody joins; false when the thread
// cannot start.
template <class Body>
bool start_detached(Body&& body) {
  auto thread = threads::spawn("", std::forward<Body>(body));
  if (!thread) return false;
  thread->detach();
  return true;
}

void game_start_job_body(const std::string& game_path, GameStartMode mode,
                         const events::Sender<events::AppEvent>& ui_tx);
// "[Core] Rocket League close requested." or "... close failed: <error>".
void game_close_job_body(const events::Sender<events::AppEvent>& ui_tx);
// The current game's server facts from Launch.log, each line a Log event:
// "name", "ip"/"port", "region" or "playlist" gives one line, anything else
// (or none) all four. The sub-command is already lower-case.
void console_server_info_body(const events::Sender<events::AppEvent>& ui_tx, std::optional<std::string> sub,
                              std::uint16_t stats_api_port);

// Waits up to 10 s for the next key or mouse button (after every held one is
// let go) and sends HotkeyCaptured with its name, or none.
void keybind_capture_body(const events::Sender<events::AppEvent>& ui_tx);

// Start the bodies above on unnamed, detached threads. False when no thread
// could be started.
bool start_game_start_job(std::string game_path, GameStartMode mode, events::Sender<events::AppEvent> ui_tx);
bool start_game_close_job(events::Sender<events::AppEvent> ui_tx);
bool start_console_server_job(events::Sender<events::AppEvent> ui_tx, std::optional<std::string> sub,
                              std::uint16_t stats_api_port);
// The key-bind capture; the error is the thread's.
Result<void> start_keybind_capture_job(events::Sender<events::AppEvent> ui_tx);

}  // namespace vk::shell
