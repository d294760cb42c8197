// GameLink: the game and its Stats API as the UI thread sees them. It owns
// the game monitor, the Stats API's stream reader and command channel, what
// DefaultStatsAPI.ini says, the open flags, the match state and the status
// line, and applies the monitor's reports and the match events, which also
// decide what Discord shows. The reader puts each match event in the bounded
// queue `events`, in the order read, which the UI thread drains.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/discord_presence.h"
#include "desktop/presence_content.h"
#include "events/app_event.h"
#include "events/channel.h"
#include "shell/stats_api_status.h"

struct ImGuiStyle;

namespace vk::config {
struct Config;
}  // namespace vk::config

namespace vk::desktop {
struct MonitorHandle;
struct MonitorSettings;
}  // namespace vk::desktop

namespace vk::pages {
class DevConsole;
}  // namespace vk::pages

namespace vk::plugins {
struct PluginManager;
}  // namespace vk::plugins

namespace vk::stats {
class StatsClient;
class StatsWebSocket;
}  // namespace vk::stats

namespace vk::shell {

class GameEventQueue;

// What the link reaches of the rest of the program; each outlives the link.
struct GameLinkPeers {
  config::Config& config;
  pages::DevConsole& console;
  plugins::PluginManager& plugins;
  // The UI channel the monitor reports on.
  const events::Sender<events::AppEvent>& ui_tx;
  // Saves the configuration; a failure becomes a console line.
  std::function<void()> save_config;
};

class GameLink {
 public:
  explicit GameLink(GameLinkPeers peers);
  ~GameLink();
  GameLink(const GameLink&) = delete;
  GameLink& operator=(const GameLink&) = delete;

  // Starts the game monitor, which reports on the UI channel.
  void start_monitor(const desktop::MonitorSettings& settings);
  // Re-reads DefaultStatsAPI.ini into stats_api and hands the monitor its settings.
  void check_stats_api_settings();
  // Writes one value into DefaultStatsAPI.ini, says so on the console and checks again.
  void write_statsapi_value(std::string_view key, std::string_view value);

  // The monitor's reports and one Stats API event of a running match.
  void apply_rl_status(const ev::RlStatus& status);
  void apply_stats_api_initialised();
  void apply_window_mode(const ev::WindowMode& mode);
  void apply_game_event(stats::StatsEvent&& event);
  // A plugin's command for the game; a refusal is said on the console.
  void send_ws_command(stats::WsCommand&& command);

  // The orderly quit: every service is told to stop; none is waited for.
  void request_stop();

  // The game runs (plugins tick every 50 ms then); its Stats API port
  // answers; the Stats API clients were started and not stopped since; a
  // match runs; the match ended and was not left yet.
  bool rl_open = false;
  bool api_open = false;
  bool listener_active = false;
  bool in_match = false;
  bool match_ended = false;
  // The game's window mode as last reported; none before the first report.
  std::optional<ev::WindowMode> window_mode;
  // DefaultStatsAPI.ini as last read: ports, edit buffers, the notice.
  StatsApiFileState stats_api;
  // The connection status line of the main window.
  std::string status_text = "⌛ Waiting for Rocket League...";
  // Its own colour (connected); none while waiting: the theme's text colour,
  // which reads on the theme's own page.
  std::optional<std::array<uint8_t, 4>> status_colour;

  // Discord Rich Presence's worker, and what it shows of the current match
  // (from the match's first update until it is left).
  desktop::DiscordPresence discord;
  std::optional<desktop::PresenceMatch> match_presence;

  // The Stats API's event stream reader and command channel; both run while
  // the game and its port are up.
  std::shared_ptr<stats::StatsClient> stats_client;
  std::shared_ptr<stats::StatsWebSocket> stats_ws;
  // The reader's match events on their way to the UI thread.
  std::shared_ptr<GameEventQueue> events;

 private:
  void start_listener();
  void stop_listener();
  // The menu or idle presence, unless a match is running or waits to be left.
  void show_idle_presence();

  GameLinkPeers peers_;
  // The game monitor; none until it is started.
  std::unique_ptr<desktop::MonitorHandle> monitor_;
};

// The status line's colour: the game link's own, else the style's text colour.
std::array<uint8_t, 4> status_line_colour(const std::optional<std::array<uint8_t, 4>>& own, const ImGuiStyle& style);

}  // namespace vk::shell
