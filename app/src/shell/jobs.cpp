/*
 * Runs slow game and input work away from the UI thread and reports the outcome as events on the
 * UI channel. Each start function moves its arguments into a closure, because the thread may
 * outlive the caller, and detaches the thread that runs the matching body. The bodies do the work
 * synchronously and share no state with one another. A false or error return from a start function
 * means that the body never ran, so no event will follow.
 */
#include "shell/jobs.h"

#include <fmt/format.h>

#include <utility>

#include "game/game_control.h"
#include "i18n/lookup.h"
#include "input/key_capture.h"
#include "launch_log/snapshot.h"
#include "utils/threads.h"

namespace vk::shell {

namespace {

void send_line(const events::Sender<events::AppEvent>& ui_tx, std::string line) {
  (void)ui_tx.send(ev::Log{std::move(line)});
}

}  // namespace

// The mode picks both the call and the verb in the message, so a failed restart reads "Rocket
// League restart failed:" and then the error. "Requested" says that the call succeeded, not that
// the game is already up.
void game_start_job_body(const std::string& game_path, GameStartMode mode,
                         const events::Sender<events::AppEvent>& ui_tx) {
  bool restart = mode == GameStartMode::restart;
  std::string_view verb = restart ? "restart" : "start";
  auto result =
      restart ? game_control::restart_rocket_league(game_path) : game_control::launch_rocket_league(game_path);
  if (result) {
    send_line(ui_tx, fmt::format("[Core] Rocket League {} requested.", verb));
  } else {
    send_line(ui_tx, fmt::format("[Core] Rocket League {} failed: {}", verb, result.error().message));
  }
}

void game_close_job_body(const events::Sender<events::AppEvent>& ui_tx) {
  if (auto killed = game_control::kill_rocket_league(); killed) {
    send_line(ui_tx, "[Core] Rocket League close requested.");
  } else {
    send_line(ui_tx, "[Core] Rocket League close failed: " + killed.error().message);
  }
}

// Takes a snapshot first and builds all four lines from it, so they describe the same match; the
// sub-command then decides which of them are sent.
void console_server_info_body(const events::Sender<events::AppEvent>& ui_tx, std::optional<std::string> sub,
                              std::uint16_t stats_api_port) {
  launch_log::SnapshotOptions options;
  options.probe = true;
  options.environment = "INT";
  options.stats_api_port = stats_api_port;
  options.game_running = [] { return game_control::rocket_league_running(); };
  launch_log::LaunchLogInfo info = launch_log::launch_log_snapshot(options);
  // Without a game one translated line tells why: the game is not running, it runs and the Stats
  // API is available but there is no match, or it runs and the API is not available. The process
  // is asked about afresh here.
  if (!info.game) {
    std::string_view id = "execute-command-rocket-league-is-not-running";
    if (game_control::rocket_league_running()) {
      id = info.stats_api_available ? "execute-command-not-in-a-game" : "execute-command-can-t-read-the-match-the";
    }
    send_line(ui_tx, "[Console] " + i18n::i18n_text(id));
    return;
  }
  const launch_log::LaunchGame& game = *info.game;
  const std::string unknown = i18n::i18n_text("execute-command-unknown");
  auto text_or_unknown = [&](const std::optional<std::string>& value) { return value.value_or(unknown); };
  // Covers the port and the playlist, which are numbers. Each missing fact is replaced on its own,
  // so a known server IP without a port still shows the IP, followed by the translated word for
  // unknown.
  auto number_or_unknown = [&](const auto& value) { return value ? std::to_string(*value) : unknown; };

  std::string name = fmt::format("[Console] Server Name: {}", text_or_unknown(game.server_name));
  std::string address = fmt::format("[Console] Server IP/Port: {}:{}", text_or_unknown(game.server_ip),
                                    number_or_unknown(game.server_port));
  std::string region = fmt::format("[Console] Server Region: {}", text_or_unknown(game.region));
  std::string playlist = fmt::format("[Console] Playlist ID: {}", number_or_unknown(game.playlist_id));

  // No sub-command becomes an empty string, which matches no name below and so gives all four
  // lines, as an unrecognised word does.
  std::string which = sub.value_or("");
  if (which == "name") {
    send_line(ui_tx, std::move(name));
  } else if (which == "ip" || which == "port") {
    send_line(ui_tx, std::move(address));
  } else if (which == "region") {
    send_line(ui_tx, std::move(region));
  } else if (which == "playlist") {
    send_line(ui_tx, std::move(playlist));
  } else {
    // Moving from the strings is fine because this is their last use; the list sets the order of
    // the lines.
    for (std::string* line : {&name, &address, &region, &playlist}) send_line(ui_tx, std::move(*line));
  }
}

// Blocks its thread while it waits. The event is sent even when no key came, so the receiver
// learns that the capture is over.
void keybind_capture_body(const events::Sender<events::AppEvent>& ui_tx) {
  // The channel's waker brings the pump round at once.
  (void)ui_tx.send(ev::HotkeyCaptured{input::capture_key_press(std::chrono::seconds(10))});
}

bool start_game_start_job(std::string game_path, GameStartMode mode, events::Sender<events::AppEvent> ui_tx) {
  return start_detached([game_path = std::move(game_path), mode, ui_tx = std::move(ui_tx)] {
    game_start_job_body(game_path, mode, ui_tx);
  });
}

bool start_game_close_job(events::Sender<events::AppEvent> ui_tx) {
  return start_detached([ui_tx = std::move(ui_tx)] { game_close_job_body(ui_tx); });
}

bool start_console_server_job(events::Sender<events::AppEvent> ui_tx, std::optional<std::string> sub,
                              std::uint16_t stats_api_port) {
  return start_detached([ui_tx = std::move(ui_tx), sub = std::move(sub), stats_api_port] {
    console_server_info_body(ui_tx, sub, stats_api_port);
  });
}

// Spawns the thread itself instead of using start_detached, which reduces a failure to false,
// because the caller here gets the thread's error.
Result<void> start_keybind_capture_job(events::Sender<events::AppEvent> ui_tx) {
  auto thread = threads::spawn("", [ui_tx = std::move(ui_tx)] { keybind_capture_body(ui_tx); });
  if (!thread) return std::unexpected(thread.error());
  thread->detach();
  return {};
}

}  // namespace vk::shell
