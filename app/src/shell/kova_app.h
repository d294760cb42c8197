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
#include <string_view>

#include "config/config.h"
#include "desktop/discord_link.h"
#include "desktop/epic_repair.h"
#include "desktop/install_links.h"
#include "desktop/tray.h"
#include "events/app_event.h"
#include "events/channel.h"
#include "events/notification.h"
#include "pages/console.h"
#include "pages/main_window.h"
#include "pages/notices.h"
#include "plugins/manager.h"
#include "shell/game_status.h"
#include "shell/window_shell.h"
#include "theme/theme_fonts.h"
#include "theme/ui_style.h"

struct ImFont;

namespace vk::plugins {
class PluginWindows;
struct PluginWindowFrame;
}  // namespace vk::plugins

namespace vk::shell {

struct HotkeyState;
class MainWindowVisibility;
struct OverlayFrame;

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
  pages::DevConsole console;

  // Every worker, the plugin manager and every plugin send on clones of ui_tx.
  events::Sender<events::AppEvent> ui_tx;
  events::Receiver<events::AppEvent> ui_rx;
  // Only the tray thread and the hotkey watcher send here; none means no control traffic.
  std::optional<events::Receiver<events::AppEvent>> control_rx;
  // Wakes the loop; other threads' sends on the channels do so already.
  std::shared_ptr<events::Waker> waker;

  // The main window's hide and show transitions (the process-wide record).
  std::shared_ptr<MainWindowVisibility> visibility;
  // The tray icon and its thread; null without a session bus.
  desktop::TrayPtr tray;
  // The menu-toggle hotkey and its watcher; null when there is none.
  std::shared_ptr<HotkeyState> hotkey;
  // Every plugin and the state they share; all enabled plugins run from construction on.
  plugins::PluginManager plugins;
  // The plugins' own windows; null until the main window's UI exists.
  std::unique_ptr<plugins::PluginWindows> plugin_windows;
  // The tabs' state: the current tab and what is selected on them.
  pages::MainWindowPages tabs;
  // The game, its monitor and its Stats API, and the Discord presence they drive.
  GameLink game;
  // The Discord account link of the Settings page.
  std::optional<desktop::DiscordLinkState> discord_link;

  // The plugins' drawings over the game window.
  std::unique_ptr<OverlayFrame> overlay;
  // The main window is in its hidden state.
  bool start_hidden = false;
  // A key-bind capture for the hotkey runs.
  bool capturing_hotkey = false;
  // The notice the banner offers.
  std::optional<events::Notification> notification;
  bool fullscreen_warning_visible = false;
  // The user closed the fullscreen warning in this run.
  bool fullscreen_warning_dismissed = false;
  // A required update locks the window until it is installed.
  std::optional<pages::UpdateRequired> update_required;
  bool update_downloading = false;
  std::optional<std::string> update_error;
  // The Epic connection repair: its prompt, its worker's result and whether it runs.
  desktop::EpicRepairState epic_repair;
  // The release notes shown once after an update, until the user closes them.
  std::optional<events::ChangelogEntry> changelog;
  WindowSize last_window_size;
  // The orderly quit is under way.
  bool quitting = false;
  // The main window is to stay on top (the monitor's last word).
  bool keep_topmost = false;
  // A start or restart was asked for without a usable game folder: the
  // launch notice asks the user to set it.
  bool launch_notice_visible = false;
  // The autostart entry is on, as last read or set.
  bool autostart = false;

  // The install-link worker's ends; none when it could not start.
  std::optional<desktop::InstallLinkWorker> install_links;

  // Ends the process at the end of the orderly quit; replaceable for tests.
  std::function<void(int status)> end_process;
  // portable.txt's skip_update_lock, read when an update is offered; replaceable for tests.
  std::function<bool()> update_lock_skipped;

  bridge::WindowBridge* bridge = nullptr;
  ImFont* mono_font = nullptr;
  // The theme's look, fonts and presentation; ImGui gets a copy after each change.
  theme::UiContext ui_theme;
  // The theme picker's names: the built-in ones, then the themes folder's.
  std::vector<std::string> theme_names;
  // The main window blends with the desktop (a compositing manager runs):
  // the opacity shows through its fills. Otherwise they stay opaque.
  bool see_through_window = false;

  // safe_rendering: started with --safe-rendering (opaque windows, shown at start).
  explicit KovaApp(bool safe_rendering = false);
  ~KovaApp() override;

  void before_frame() override;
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
  // process with status 0. Only the Discord worker is waited for, at most
  // two seconds, so that Discord drops the presence at once.
  void quit_orderly(std::string_view reason);
  // Carries out an action of the action button.
  void perform_action(config::ActionButtonAction action);
  // The changelog window, the Epic repair's windows and the notice dialog
  // (not while the window is hidden) of this frame.
  void feed_windows_ui();
  // The Fix Epic Connection button: asks first while the game runs.
  void fix_epic_connection();
  // Downloads and enables a catalogue plugin; the pump reports the outcome.
  void start_plugin_download(std::string id);
  // Installs a catalogue theme; the pump reports the outcome.
  void start_theme_install(std::string id);
  // Fetches the catalogue list for the install modal.
  void start_catalog_fetch();
  // Starts what the install modal asked for in this frame.
  void take_install_modal_requests();
  // Asks the maker's service for updates of the plugins with a catalogue id;
  // nothing when no plugin has one.
  void start_plugin_update_check();
  // Disables each plugin the reply names and starts its download.
  void apply_plugin_updates(ev::PluginUpdatesFound& found);
  // Starts the installs the install-link worker found since the last frame.
  void take_install_links();
  // Applies a theme by name, then the configured opacity; an error leaves the look as it was.
  Result<void> apply_theme_named(std::string_view name);
  // Start-up: the configured theme, else "Dark" (saved as the setting), the
  // opacity and the list of theme names.
  void apply_configured_theme();
  // Hands the current theme style to ImGui.
  void push_theme_to_imgui();
  // What the settings page's theme rows reach.
  pages::ThemeRowsState theme_rows_state();
  // What the main window's pages reach.
  pages::PageContext page_context();
  // What the settings page and the notices reach of the game link.
  pages::SettingsPageState settings_page_state();
  pages::NoticeState notice_state();

 private:
  void apply_window_mode(const ev::WindowMode& mode);
  void apply_hotkey_captured(const ev::HotkeyCaptured& event);
  void toggle_from_hotkey(FrameControl& frame);
  void remember_window_size();
  // The forced-update gate in place of everything else of the frame.
  void update_gate_frame(FrameControl& frame);
  void apply_update_fetched(ev::AppUpdateFetched& event, FrameControl& frame);
  // The plugin windows of this frame; true while one shows.
  bool run_plugin_windows();
  // With ask_desktop false, the focus and the game's monitor as last asked.
  plugins::PluginWindowFrame plugin_window_frame(bool ask_desktop = true);

  bool safe_rendering_ = false;
  // What the font atlas holds; the renderer's texture exists after the first frame.
  theme::FontBuildKey fonts_built_;
  bool font_texture_made_ = false;
  // The plugin windows' view of the desktop, asked at most every 250 ms
  // (focus) and 500 ms (monitor).
  std::chrono::steady_clock::time_point focus_checked_{};
  bool focused_ = true;
  std::chrono::steady_clock::time_point monitor_checked_{};
  bridge::Vec2 monitor_pixels_{1920, 1080};
};

// Builds the application object once the window and the renderer exist.
std::unique_ptr<KovaApp> kova_app_new(CreationContext& cc, bool safe_rendering);

// The foreground window belongs to this process (or no window is in front).
bool foreground_window_is_ours();

}  // namespace vk::shell
