// KovaApp, the main application object: lives on the UI thread for the whole
// run and owns the configuration, the developer console and the receiving
// ends of the UI event and control channels. Each frame it completes the main
// window's pending hide or show, applies the queued events (the event pump),
// draws the window and says when the next frame is due. Each subsystem adds
// its fields and its construction steps where the construction order places them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "desktop/monitor.h"
#include "events/notification.h"
#include "plugins/manager.h"
#include "plugins/plugin_windows.h"
#include "events/app_event.h"
#include "events/channel.h"
#include "shell/console.h"
#include "shell/hotkey.h"
#include "shell/overlay_frame.h"
#include "shell/stats_api_status.h"
#include "shell/visibility.h"
#include "shell/window_shell.h"

struct ImFont;

namespace vk::stats {
class StatsClient;
class StatsWebSocket;
}  // namespace vk::stats

namespace vk::shell {

// The tabs, by value (the strip shows them as Console, Settings, Plugins, About).
enum Tab : int { kTabConsole = 0, kTabPlugins = 1, kTabSettings = 2, kTabAbout = 3 };

// Inner width and height of the main window in points; 0 while unknown.
struct WindowSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

class KovaApp final : public ShellApp {
 public:
  std::filesystem::path data_dir;
  std::filesystem::path themes_dir;
  std::filesystem::path fonts_dir;
  std::filesystem::path plugins_dir;
  config::Config config;
  DevConsole console;

  // Every worker, the plugin manager and every plugin send on clones of ui_tx.
  events::Sender<events::AppEvent> ui_tx;
  events::Receiver<events::AppEvent> ui_rx;
  // Only the tray thread and the hotkey watcher send here; none means no control traffic.
  std::optional<events::Receiver<events::AppEvent>> control_rx;
  // Wakes the loop; other threads' sends on the channels do so already.
  std::shared_ptr<events::Waker> waker;

  // The main window's hide and show transitions (the process-wide record).
  std::shared_ptr<MainWindowVisibility> visibility = main_window_visibility();
  // The menu-toggle hotkey and its watcher; null when there is none.
  std::shared_ptr<HotkeyState> hotkey;
  // Every plugin and the state they share; all enabled plugins run from construction on.
  plugins::PluginManager plugins;
  // The plugins' own windows; null until the main window's UI exists.
  std::unique_ptr<plugins::PluginWindows> plugin_windows;
  // The Settings tab shows the plugins' settings (else the program's own).
  bool plugin_settings_mode = false;
  // The folder of the plugin whose settings page shows.
  std::optional<std::string> selected_plugin_settings;
  // The width of the Settings tab's side list; the user drags it within 200..320.
  float settings_list_width = 200;
  // The folder of the plugin whose deletion waits for the user's answer.
  std::optional<std::string> plugin_to_remove;

  // The plugins' drawings over the game window.
  OverlayFrame overlay;
  int current_tab = kTabConsole;
  // The main window is in its hidden state.
  bool start_hidden = false;
  // A key-bind capture for the hotkey runs.
  bool capturing_hotkey = false;
  // The notice the banner offers.
  std::optional<events::Notification> notification;
  // The game's window mode as last reported; none before the first report.
  std::optional<ev::WindowMode> rl_window_mode;
  bool fullscreen_warning_visible = false;
  // The user closed the fullscreen warning in this run.
  bool fullscreen_warning_dismissed = false;
  WindowSize last_window_size;
  // The orderly quit is under way.
  bool quitting = false;

  // The game's Stats API: the event stream reader, whose events the relay
  // thread takes from stats_event_tx's channel to the UI channel, and the
  // command channel. Both run while the game and its port are up.
  std::shared_ptr<stats::StatsClient> stats_client;
  std::shared_ptr<stats::StatsWebSocket> stats_ws;
  events::Sender<stats::StatsEvent> stats_event_tx;
  // The game monitor; none until it is started.
  std::optional<desktop::MonitorHandle> monitor;
  // DefaultStatsAPI.ini as last read: ports, edit buffers, the notice.
  StatsApiFileState stats_api;
  // The game runs (plugins tick every 50 ms then); its Stats API port
  // answers; the Stats API clients were started and not stopped since; a
  // match runs; the match ended and was not left yet.
  bool rl_open = false;
  bool api_open = false;
  bool listener_active = false;
  bool in_match = false;
  bool match_ended = false;
  // The main window is to stay on top (the monitor's last word).
  bool keep_topmost = false;
  // The connection status line of the main window.
  std::string status_text = "⌛ Waiting for Rocket League...";
  std::array<uint8_t, 4> status_colour{220, 228, 238, 255};

  // Ends the process at the end of the orderly quit; replaceable for tests.
  std::function<void(int status)> end_process;

  bridge::WindowBridge* bridge = nullptr;
  ImFont* mono_font = nullptr;

  KovaApp();
  ~KovaApp() override;

  void logic(FrameControl& frame) override;
  void ui(FrameControl& frame) override;
  std::array<float, 4> clear_colour() const override;
  // Closing the main window, SIGTERM and SIGINT: the orderly quit.
  bool on_close_requested() override;
  // Events of the plugin windows.
  bool on_other_window_event(const SDL_Event& event) override;

  // Applies one event on the UI thread.
  void apply_app_event(events::AppEvent&& event, FrameControl& frame);

  // Shows or hides the main window; nothing when another transition is pending.
  void set_main_window_hidden(FrameControl& frame, bool hidden);
  // Saves the configuration; a failure becomes "[Console] Could not save config: {}".
  void save_config_or_report();
  // Stores the window size when both parts are known, saves the
  // configuration, tells the services to stop, flushes the log and ends the
  // process with status 0. No worker is waited for.
  void quit_orderly(std::string_view reason);

  // Starts the thread that takes the Stats API reader's events to the UI channel.
  void start_stats_relay();
  // Re-reads DefaultStatsAPI.ini into stats_api and hands the monitor its settings.
  void check_stats_api_settings();
  // Writes one value into DefaultStatsAPI.ini, says so on the console and checks again.
  void write_statsapi_value(std::string_view key, std::string_view value);
  // The game monitor's status and one Stats API event of a running match.
  void apply_rl_status(const ev::RlStatus& status);
  void apply_game_event(stats::StatsEvent&& event);

 private:
  void apply_hotkey_captured(const ev::HotkeyCaptured& event);
  void toggle_from_hotkey(FrameControl& frame);
  void remember_window_size();
  void start_listener();
  void stop_listener();
  // The plugin windows of this frame; true while one shows.
  bool run_plugin_windows();
  plugins::PluginWindowFrame plugin_window_frame();

  // The plugin windows' view of the desktop, asked at most every 250 ms
  // (focus) and 500 ms (monitor).
  std::chrono::steady_clock::time_point focus_checked_{};
  bool focused_ = true;
  std::chrono::steady_clock::time_point monitor_checked_{};
  bridge::Vec2 monitor_pixels_{1920, 1080};
  void classic_page_frame();
  void classic_tab_strip();
};

// Builds the application object once the window and the renderer exist.
std::unique_ptr<KovaApp> kova_app_new(CreationContext& cc);

// The foreground window belongs to this process (or no window is in front).
bool foreground_window_is_ours();

}  // namespace vk::shell
