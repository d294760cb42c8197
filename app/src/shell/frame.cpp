// KovaApp's frame: the logic step (the pending hide or show, then the event
// pump) and the UI step (what the window shows and when the next frame is due).
#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "game/game_window.h"
#include "game/game_discovery.h"
#include "pages/changelog.h"
#include "pages/epic_repair_ui.h"
#include "pages/main_window.h"
#include "pages/notices.h"
#include "pages/settings_page.h"
#include "plugins/dispatch.h"
#include "plugins/plugin_windows.h"
#include "shell/console_commands.h"
#include "shell/event_drain.h"
#include "shell/frame_pacing.h"
#include "shell/game_event_queue.h"
#include "shell/jobs.h"
#include "shell/kova_app.h"
#include "theme/apply_theme.h"
#include "shell/overlay_frame.h"
#include "shell/overlay_messages.h"
#include "shell/visibility.h"
#include "shell/update_jobs.h"
#include "shell/window_state.h"
#include "utils/service_settings.h"

namespace vk::shell {
namespace {

// A window extent in points as a whole number: fractions cut, negatives 0,
// saturating at the largest 32-bit value.
uint32_t whole_extent(float extent) {
  if (!(extent > 0.0f)) return 0;
  if (extent > 4294967040.0f) return UINT32_MAX;
  return static_cast<uint32_t>(extent);
}

// What the plugins ask of the next frame: to come sooner while the game runs
// and one of them ticks or draws, and never before their next tick is due.
FramePacing plugin_pacing(plugins::PluginManager& manager, bool game_running, std::chrono::milliseconds interval) {
  FramePacing pacing;
  pacing.game_running = game_running;
  bool ticks = plugins::any_plugin_has_on_tick(manager);
  bool draws = std::any_of(manager.records.begin(), manager.records.end(),
                           [](const plugins::LoadedPlugin& r) { return plugins::plugin_has_on_overlay(r); });
  pacing.plugins_animate = ticks || draws;
  if (ticks) {
    auto due = manager.last_tick + interval - manager.now();
    pacing.next_tick_in = std::max(std::chrono::ceil<std::chrono::milliseconds>(due), std::chrono::milliseconds(0));
  }
  return pacing;
}

}  // namespace

void KovaApp::logic(FrameControl& frame) {
  visibility->complete_if_settled(frame.pass(), main_window_ops());
  events::Receiver<events::AppEvent>* control = control_rx ? &*control_rx : nullptr;
  DrainResult drained =
      drain_app_events(control, ui_rx, [&](events::AppEvent&& e) { apply_app_event(std::move(e), frame); });
  // Only a budget that ran out asks for the next frame at once: the pump
  // never keeps the loop spinning.
  if (drained.more_waiting) frame.repaint_now();
  deliver_overlay_messages(*plugins.shared, overlay->webview_host.get());
  // The match events wait in a bounded queue of their own, drained with a larger budget.
  auto matches = drain_game_events(*game.events, [&](stats::StatsEvent&& e) { game.apply_game_event(std::move(e)); });
  if (matches.more_waiting) frame.repaint_now();
  take_install_links();
}

void KovaApp::ui(FrameControl& frame) {
  visibility->mark_ui_frame(frame.pass());
  remember_window_size();
  if (update_required) return update_gate_frame(frame);
  pages::PageContext context = page_context();
  pages::MainWindowFrame page;
  page.hidden = start_hidden;
  page.mono_font = mono_font;
  page.run_command = [&](std::string_view command) { run_console_command(*this, command); };
  page.rl_open = game.rl_open;
  page.status_text = game.status_text;
  page.status_colour = status_line_colour(game.status_colour, ImGui::GetStyle());
  page.perform_action = [&](config::ActionButtonAction action) { perform_action(action); };
  pages::SettingsPageState settings = settings_page_state();
  auto presentation = theme::current_theme_presentation(ui_theme);
  tabs.theme_list_width = presentation ? presentation->layout.secondary_navigation_width : 0;
  page.settings = &settings;
  page.over_main_window = [](platform::FileDialog dialog) { return file_dialog_for_main_window(std::move(dialog)); };
  page.ui_theme = &ui_theme;
  page.request_frame = [&frame] { frame.repaint_now(); };
  pages::main_window_page(context, tabs, page);
  take_install_modal_requests();
  auto tick_interval = game.rl_open ? kGameFrameDelay : kIdleFrameDelay;
  plugins::run_plugin_ticks(plugins, tick_interval);
  // A shown plugin window redraws continuously.
  if (run_plugin_windows()) frame.repaint_now();
  plugins::save_plugin_window_positions(plugins);
  overlay_frame_step(*overlay, plugins, config, game.rl_open, [&](std::string line) { console.push(line); });
  pages::NoticeState notices = notice_state();
  pages::notices_ui(context, notices);
  feed_windows_ui();
  frame.repaint_after(next_frame_delay(plugin_pacing(plugins, game.rl_open, tick_interval)));
}

void KovaApp::fix_epic_connection() {
  if (epic_repair.running) return;
  if (game_discovery::is_rocket_league_running()) {
    epic_repair.prompt_open = true;
  } else {
    desktop::start_epic_repair(epic_repair, waker);
  }
}

void KovaApp::feed_windows_ui() {
  if (changelog && !pages::changelog_window_ui(*changelog)) changelog.reset();
  pages::epic_connection_window(epic_repair, [this] { desktop::start_epic_repair(epic_repair, waker); });
  // A hidden window keeps its notice for when it shows again.
  if (!start_hidden && notification &&
      pages::notification_banner_ui(*notification, service_settings::api_base())) {
    config.notification_id = std::max(config.notification_id, notification->id);
    save_config_or_report();
    notification.reset();
  }
}

void KovaApp::update_gate_frame(FrameControl& frame) {
  if (pages::update_required_gate({*update_required, update_downloading, update_error})) {
    update_downloading = true;
    update_error.reset();
    if (!start_app_update_install(update_required->setup_url, data_dir, ui_tx)) {
      update_downloading = false;
      update_error = "failed to spawn thread";
    }
  }
  // Plugin windows and the overlay are windows of their own: left alone they
  // would keep their last picture on screen.
  if (plugin_windows) plugin_windows->hide_all();
  hide_overlay(*overlay);
  FramePacing pacing;
  pacing.update_gate = true;
  frame.repaint_after(next_frame_delay(pacing));
}

pages::SettingsPageState KovaApp::settings_page_state() {
  StatsApiFileState& ini = game.stats_api;
  pages::SettingsPageState state{
      tabs.settings_section,
      tabs.settings_pickers,
      [](platform::FileDialog dialog) { return file_dialog_for_main_window(std::move(dialog)); },
      {autostart, fullscreen_warning_visible, fullscreen_warning_dismissed,
       game.window_mode && game.window_mode->mode == save_file::GameWindowMode::Fullscreen, epic_repair.running,
       [this] { fix_epic_connection(); }},
      {game.discord, game.rl_open, game.in_match, game.match_ended, game.match_presence,
       discord_link ? &*discord_link : nullptr},
      {ini.packet_send_rate_text, ini.stats_port_text, ini.stats_web_port_text, ini.ini_packet_send_rate, ini.ini_port,
       ini.ini_web_port,
       [this](std::string_view key, std::string_view value) { game.write_statsapi_value(key, value); },
       [this] { game.check_stats_api_settings(); }},
      {capturing_hotkey,
       [this]() -> std::optional<std::string> {
         auto started = start_keybind_capture_job(ui_tx);
         return started ? std::nullopt : std::optional(started.error().message);
       }},
  };
  state.themes = theme_rows_state();
  return state;
}

pages::NoticeState KovaApp::notice_state() {
  return {fullscreen_warning_visible, fullscreen_warning_dismissed, game.stats_api.statsapi_notice,
          game.stats_api.statsapi_notice_hard,
          [this](std::string_view key, std::string_view value) { game.write_statsapi_value(key, value); },
          launch_notice_visible};
}

plugins::PluginWindowFrame KovaApp::plugin_window_frame(bool ask_desktop) {
  auto now = std::chrono::steady_clock::now();
  if (ask_desktop && now - focus_checked_ >= std::chrono::milliseconds(250)) {
    focus_checked_ = now;
    focused_ = game_window::rocket_league_is_focused() || foreground_window_is_ours();
  }
  if (ask_desktop && now - monitor_checked_ >= std::chrono::milliseconds(500)) {
    monitor_checked_ = now;
    platform::ScreenSize size = game_window::rocket_league_monitor_size();
    if (size.width > 0 && size.height > 0) {
      monitor_pixels_ = {static_cast<float>(size.width), static_cast<float>(size.height)};
    }
  }
  plugins::PluginWindowFrame frame;
  frame.pixels_per_point = bridge ? bridge->pixels_per_point() : 1.0f;
  frame.focused = focused_;
  frame.monitor_pixels = monitor_pixels_;
  frame.safe_rendering = safe_rendering_;
  // Asked while the main window's UI context is current, after its pages drew.
  frame.main_window_prompt = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  return frame;
}

bool KovaApp::run_plugin_windows() {
  if (!plugin_windows) return false;
  // Only a running plugin has a window to place: without one the desktop is
  // not asked (each question is a round trip to the X server).
  const bool any_running =
      std::any_of(plugins.records.begin(), plugins.records.end(), [](const auto& r) { return r.enabled && r.lua; });
  return plugin_windows->run(plugins, plugin_window_frame(any_running));
}

bool KovaApp::on_other_window_event(const SDL_Event& event) {
  return plugin_windows && plugin_windows->handle_event(event);
}

void KovaApp::remember_window_size() {
  if (!bridge) return;
  const auto& inner = bridge->viewport_info().inner_rect;
  if (!inner) return;
  last_window_size = {whole_extent(inner->max.x - inner->min.x), whole_extent(inner->max.y - inner->min.y)};
}

std::array<float, 4> KovaApp::clear_colour() const {
  // Where no fill covers it, a see-through window shows the desktop.
  return see_through_window ? std::array<float, 4>{0, 0, 0, 0} : std::array<float, 4>{0, 0, 0, 1};
}

}  // namespace vk::shell
