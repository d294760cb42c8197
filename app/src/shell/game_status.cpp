// The game's status on the UI thread: the Stats API settings file, the game
// monitor's reports (the install folder, the Stats API listener and the
// status line) and the events of a running match.
#include "shell/game_status.h"

#include <fmt/format.h>
#include <imgui.h>

#include "config/config.h"
#include "desktop/monitor.h"
#include "desktop/stats_api_ini.h"
#include "formats/json_node.h"
#include "game/game_discovery.h"
#include "launch_log/snapshot.h"
#include "pages/console.h"
#include "plugins/dispatch.h"
#include "plugins/removal.h"
#include "shell/game_event_queue.h"
#include "stats/client.h"
#include "stats/websocket.h"
#include "utils/text.h"

namespace vk::shell {

namespace {

constexpr std::array<uint8_t, 4> kConnectedColour{46, 204, 113, 255};

// Game folders compare without trailing separators and without ASCII case.
bool same_game_folder(std::string_view a, std::string_view b) {
  // Only the ends are trimmed: "C:\Games\" matches "c:\games", but "C:/Games" does not, because
  // inner separators are compared as they stand.
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.remove_suffix(1);
    return s;
  };
  return text::iequals_ascii(trimmed(a), trimmed(b));
}

const json::Json& connection_lost() {
  static const json::Json data = {{"reason", "connection_lost"}};
  return data;
}

}  // namespace

GameLink::GameLink(GameLinkPeers peers)
    : stats_client(std::make_shared<stats::StatsClient>("127.0.0.1", kDefaultStatsPort)),
      stats_ws(std::make_shared<stats::StatsWebSocket>("127.0.0.1", kDefaultStatsWebPort)),
      events(std::make_shared<GameEventQueue>()),
      peers_(std::move(peers)) {}

GameLink::~GameLink() {
  if (monitor_) monitor_->run_flag->store(false);
}

void GameLink::start_monitor(const desktop::MonitorSettings& settings) {
  // The old monitor is told to stop while its handle is still held; once the handle is replaced
  // its flag is out of reach here, and two monitors could report at once.
  if (monitor_) monitor_->run_flag->store(false);
  monitor_ = std::make_unique<desktop::MonitorHandle>(desktop::spawn_monitor(settings, peers_.ui_tx));
}

// Only asks the clients and the monitor to stop. Unlike stop_listener it leaves the match flags
// alone and tells the plugins nothing.
void GameLink::request_stop() {
  stats_client->request_stop();
  stats_ws->request_stop();
  if (monitor_) monitor_->run_flag->store(false);
}

// Rereads the file, replaces stats_api as a whole, then hands the port to the plugins' shared
// state and the monitor. A listener that is already running is not touched here; start_listener
// picks the port up the next time it runs.
void GameLink::check_stats_api_settings() {
  const auto& settings = peers_.config.settings;
  auto path = desktop::default_stats_api_ini_path(settings.statsapi_path, settings.rl_path);
  stats_api = stats_api_file_state(desktop::read_stats_api_ini(path));
  // Plugins' launch-log probes ask the port the game was told to use.
  peers_.plugins.shared->stats_port = stats_api.stats_port;
  if (monitor_) {
    desktop::update_monitor_settings(*monitor_->settings,
                                     {settings.statsapi_path, settings.rl_path, stats_api.stats_port});
  }
}

void GameLink::write_statsapi_value(std::string_view key, std::string_view value) {
  const auto& settings = peers_.config.settings;
  auto path = desktop::default_stats_api_ini_path(settings.statsapi_path, settings.rl_path);
  if (auto written = desktop::set_stats_api_ini_value(path, key, value); written) {
    peers_.console.push(fmt::format("[Console] Set {} to {}.", key, value));
  } else {
    peers_.console.push(fmt::format("[Console] Failed to set {}: {}", key, written.error().message));
  }
  // Reread after a failure too, so stats_api shows what the file holds rather than what was asked
  // for.
  check_stats_api_settings();
}

// The folder is handled before the listener because a new folder can bring another settings file
// and port, which start_listener then reads from stats_api. A report without a folder leaves the
// saved folder and the detected platform as they were.
void GameLink::apply_rl_status(const ev::RlStatus& status) {
  if (status.root_dir) {
    auto& settings = peers_.config.settings;
    // True until a folder has been confirmed once, so the first report is saved even when the
    // folder already matches. Later reports of the same folder do not write the configuration
    // again.
    bool confirm = !settings.rl_path_confirmed;
    if (!same_game_folder(*status.root_dir, settings.rl_path)) {
      // The running game is installed elsewhere: follow it.
      settings.rl_path = *status.root_dir;
      // Both paths must be set before the check below, which works out the settings file from
      // them.
      settings.statsapi_path = text::utf8_lossy(desktop::stats_api_ini_below(*status.root_dir).string());
      check_stats_api_settings();
      confirm = true;
    }
    if (confirm) {
      settings.rl_path_confirmed = true;
      peers_.save_config();
    }
    // Plugins may only run on some stores: a change of store while the game
    // runs re-enables the plugins the configuration has on.
    std::string platform(game_discovery::platform_name(game_discovery::detect_install_platform(*status.root_dir)));
    // Compared before the new name is stored, or no change would ever show; the name is stored
    // before plugins are re-enabled, so they are judged by the new store.
    bool changed = peers_.plugins.shared->detected_platform != platform;
    peers_.plugins.shared->detected_platform = platform;
    if (status.rl_open && changed) plugins::reenable_plugins(peers_.plugins, peers_.config);
  }

  rl_open = status.rl_open;
  api_open = status.api_open;
  // Reports repeat, so listener_active turns them into single starts and stops: game and API both
  // open starts an inactive listener, the same report again does nothing, and either one closing
  // stops it.
  if (rl_open && api_open && !listener_active) {
    start_listener();
  } else if (listener_active && !(rl_open && api_open)) {
    stop_listener();
  }
  // Tested after the start or stop above, so a listener stopped by this report gets its waiting
  // text at once, while an active one keeps what start_listener set.
  if (!listener_active) {
    status_text = rl_open ? "⌛ Rocket League starting..." : "⌛ Waiting for Rocket League...";
    status_colour.reset();
  }
  peers_.plugins.shared->rl_connected = listener_active;
  // A running or just ended match keeps its own presence. stop_listener clears both flags, so a
  // lost connection falls back to idle in this same call.
  if (!in_match && !match_ended) show_idle_presence();
}

std::array<uint8_t, 4> status_line_colour(const std::optional<std::array<uint8_t, 4>>& own, const ImGuiStyle& style) {
  if (own) return *own;
  ImU32 text = ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]);
  // ImGui's shift macros follow its configured channel order, and each cast keeps the low byte. In
  // the default layout 0xFF71CC2E gives 46, 204, 113, 255.
  return {static_cast<uint8_t>(text >> IM_COL32_R_SHIFT), static_cast<uint8_t>(text >> IM_COL32_G_SHIFT),
          static_cast<uint8_t>(text >> IM_COL32_B_SHIFT), static_cast<uint8_t>(text >> IM_COL32_A_SHIFT)};
}

void GameLink::show_idle_presence() { desktop::update_discord_presence_idle(discord, peers_.config.settings, rl_open); }

void GameLink::start_listener() {
  listener_active = true;
  status_text = "✔ Rocket League Connected";
  status_colour = kConnectedColour;

  stats_client->set_port(stats_api.stats_port);
  // Each event waits in the bounded queue; its bound holds however fast the peer sends.
  stats_client->start([queue = events](stats::StatsEvent event) {
    // The callback holds its own share of the queue and does not use this object, so the queue
    // stays alive for as long as the callback does.
    queue->push(std::move(event));
    return true;
  });

  std::uint16_t web_port = stats_web_port(stats_api.ini_web_port);
  stats_ws->set_port(web_port);
  // Match events reach the plugins through the stream reader alone; what the
  // game sends on the command channel is taken and dropped.
  stats_ws->start([](stats::StatsEvent) { return true; });

  plugins::dispatch_game_event(peers_.plugins, "GameConnected", json::Json::object());
  peers_.console.push("[Monitor] Rocket League & StatsAPI detected. Starting listener.");
  peers_.console.push(fmt::format("[Core] Connected to Rocket League StatsAPI on 127.0.0.1:{} (TCP) and {} (WS)",
                                  stats_api.stats_port, web_port));
}

void GameLink::stop_listener() {
  listener_active = false;
  match_ended = false;
  peers_.plugins.shared->in_match = false;
  stats_client->stop();
  stats_ws->stop();
  // in_match is still unchanged here, so GameLeft goes out only when a match was running, and
  // before GameDisconnected. After MatchEnded it is already false and plugins get GameDisconnected
  // alone.
  if (in_match) {
    in_match = false;
    peers_.console.push("[Core] Stats API connection lost. Resetting plugin metrics.");
    plugins::dispatch_game_event(peers_.plugins, "GameLeft", connection_lost());
  }
  plugins::dispatch_game_event(peers_.plugins, "GameDisconnected", connection_lost());
  peers_.console.push("[Monitor] Connection lost. Halting listener...");
}

void GameLink::apply_stats_api_initialised() {
  check_stats_api_settings();
  peers_.console.push("[Monitor] StatsAPI initialised. Restart Rocket League to use the changed setting.");
}

void GameLink::apply_window_mode(const ev::WindowMode& mode) { window_mode = mode; }

void GameLink::send_ws_command(stats::WsCommand&& command) {
  if (!stats_ws->send_command(std::move(command))) {
    peers_.console.push("[Core] Could not send StatsAPI websocket command.");
  }
}

// Two flags hold the match state: both false between matches, in_match during play, and
// match_ended from MatchEnded until MatchDestroyed or a stopped listener. The flags and the
// plugins' shared copy change before the dispatch, so handlers see the new state.
void GameLink::apply_game_event(stats::StatsEvent&& event) {
  const std::string& type = event.event_type;
  if (type == "MatchEnded") {
    in_match = false;
    match_ended = true;
    peers_.plugins.shared->in_match = false;
    if (match_presence) {
      desktop::update_discord_presence_match(discord, peers_.config.settings, *match_presence);
    } else {
      show_idle_presence();
    }
  } else if (type == "MatchDestroyed") {
    in_match = false;
    match_ended = false;
    peers_.plugins.shared->in_match = false;
    match_presence.reset();
    show_idle_presence();
    if (!peers_.config.settings.suppress_left_alerts)
      peers_.console.push("[Core] Left match or game closed. Resetting plugin metrics.");
    // Plugins hear of a left match, never of the destroyed one.
    plugins::dispatch_game_event(peers_.plugins, "GameLeft", json::get(event.raw_data));
    return;
  } else if (type == "UpdateState") {
    // Must be read before in_match is set below, or the first update would pass for a later one
    // and the mode would not be looked up.
    bool match_known = in_match || match_ended;
    // Updates that still arrive after MatchEnded do not put the match back in play.
    if (!match_ended) {
      in_match = true;
      peers_.plugins.shared->in_match = true;
    }
    if (const auto* update = std::get_if<stats::UpdateStateData>(&event.data)) {
      if (!match_known) {
        // The first update of a match: the mode comes from the game's log,
        // asked now with the probe on the port the listener uses.
        launch_log::SnapshotOptions options;
        options.probe = true;
        options.environment = "INT";
        options.stats_api_port = stats_api.stats_port;
        // Called directly on the UI thread, so it is kept to one call per match: the first
        // UpdateState with parsed data takes this path with both flags false, and the next finds
        // in_match set and only refreshes map and teams.
        launch_log::LaunchLogInfo info = launch_log::launch_log_snapshot(options);
        match_presence = desktop::game_mode_display_name(update->game, info.game);
      } else if (match_presence) {
        desktop::set_presence_map_and_teams(*match_presence, update->game);
      }
      if (match_presence) desktop::update_discord_presence_match(discord, peers_.config.settings, *match_presence);
    }
  }
  // The event has not been moved from, so type, a reference into it, is still valid here. Event
  // types without a branch above arrive unchanged.
  plugins::dispatch_match_event(peers_.plugins, type, event.match_guid, json::get(event.raw_data));
}

}  // namespace vk::shell
