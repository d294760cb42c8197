// The event pump's handlers: what each AppEvent does to the application,
// the main-window switch, the reported configuration save and the orderly quit.
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "config/config_io.h"
#include "events/process_values.h"
#include "game/game_window.h"
#include "i18n/lookup.h"
#include "plugins/dispatch.h"
#include "plugins/removal.h"
#include "shell/hotkey.h"
#include "shell/kova_app.h"
#include "shell/tray_menu.h"
#include "shell/visibility.h"
#include "shell/window_state.h"
#include "theme/apply_theme.h"
#include "utils/text.h"
#include "vk/overloaded.h"
#include "vk/platform/desktop_windows.h"

namespace vk::shell {

void KovaApp::apply_app_event(events::AppEvent&& event, FrameControl& frame) {
  // One handler per event: a new event without one does not compile.
  std::visit(
      overloaded{
          [&](ev::NotificationFetched& e) {
            // notification_id moves only when the user dismisses the notice.
            if (e.notification.id > config.notification_id && !text::trim(e.notification.message).empty()) {
              notification = std::move(e.notification);
            }
          },
          [&](ev::Log& e) { console.push(e.text); },
          [&](ev::GameEvent& e) { game.apply_game_event(std::move(e.event)); },
          [&](ev::RlStatus& e) { game.apply_rl_status(e); },
          [&](ev::StatsApiInitialised&) { game.apply_stats_api_initialised(); },
          [&](ev::WindowMode& e) { apply_window_mode(e); },
          [&](ev::ToggleVisibility&) { toggle_from_hotkey(frame); },
          [&](ev::TrayToggleVisibility&) { set_main_window_hidden(frame, !start_hidden); },
          [&](ev::TrayQuit&) { quit_orderly("handling tray quit on UI thread"); },
          // Showing maps and raises the window; a shown one the second start brings to the front itself.
          [&](ev::ShowMainWindow&) {
            if (start_hidden) set_main_window_hidden(frame, false);
          },
          [&](ev::HotkeyCaptured& e) { apply_hotkey_captured(e); },
          // Applied even when already wanted: showing may have found the
          // focus between windows and left the window off top.
          [&](ev::Topmost& e) {
            keep_topmost = e.on;
            update_main_window_topmost(e.on);
          },
          // Nothing shows toasts yet: they are dropped with a trace.
          [](ev::Toast& e) { spdlog::debug("toast from plugin {} not shown: no toast window", e.slug); },
          // Results of the plugins' own requests go back to the plugin that asked.
          [&](ev::PluginHttpReply& e) {
            plugins::dispatch_http_reply(plugins, e.slug, ev::http_reply_callback(e.kind), e.req_id, e.status, e.text);
          },
          [&](ev::PluginAssetImported& e) {
            plugins::dispatch_asset_imported(plugins, e.slug, e.req_id, e.name, e.error);
          },
          [&](ev::PluginHttpResult& e) {
            plugins::dispatch_http_result(plugins, e.slug, e.req_id, e.status, e.body, e.headers);
          },
          [&](ev::PluginWsOpen& e) { plugins::call_plugin_callback_with_args(plugins, e.slug, "on_ws_open", e.id); },
          [&](ev::PluginWsMessage& e) {
            plugins::call_plugin_callback_with_args(plugins, e.slug, "on_ws_message", e.id, e.data);
          },
          [&](ev::PluginWsClose& e) {
            plugins::call_plugin_callback_with_args(plugins, e.slug, "on_ws_close", e.id, e.reason);
          },
          [&](ev::PluginFetch& e) {
            pages::InstallModalState& modal = tabs.install_modal;
            modal.catalog_fetching = false;
            if (!e.result) {
              modal.catalog_error = e.result.error().message;
            } else if (!*e.result) {
              modal.catalog_items.clear();
              modal.catalog_error = i18n::i18n_text("handle-messages-plugin-catalog-returned-an-invalid-respo");
            } else {
              modal.catalog_items = std::move(**e.result);
              modal.catalog_error.reset();
            }
          },
          [&](ev::PluginImage& e) {
            pages::Banner banner{pages::BannerState::failed, nullptr};
            if (!e.bytes.empty()) {
              banner = {pages::BannerState::loaded, std::make_shared<const std::string>(e.bytes.begin(), e.bytes.end())};
            }
            tabs.install_modal.banner_cache.insert_or_assign(std::move(e.key), std::move(banner));
          },
          [&](ev::PluginDownloadDone& e) {
            tabs.install_modal.installing_plugin_id.reset();
            if (!e.result) {
              console.push("[Console] Plugin installation failed: " + e.result.error().message);
              return;
            }
            if (auto error = plugins::refresh_plugin_list(plugins, e.result->catalogue_id, config)) {
              console.push("[Console] Plugin was installed but could not be enabled: " + *error);
            } else {
              console.push("[Console] " + e.result->message);
            }
            save_config_or_report();
          },
          [&](ev::ThemeInstallDone& e) {
            if (!e.result) {
              console.push("[Console] Theme installation failed: " + e.result.error().message);
              return;
            }
            console.push("[Console] Installed Theme " + e.result->name + " by " + e.result->author);
            theme_names = theme::list_themes(themes_dir);
          },
          // The button comes back with the failure shown above it.
          [&](ev::AppUpdateFailed& e) {
            update_downloading = false;
            update_error = std::move(e.error);
          },
          [&](ev::AppUpdateFetched& e) { apply_update_fetched(e, frame); },
          // The notes arrived: the marker has done its work.
          [&](ev::ChangelogFetched& e) {
            if (!e.result) return;
            changelog = std::move(e.result);
            std::error_code ec;
            std::filesystem::remove(data_dir / ".first", ec);
          },
          [&](ev::PluginUpdatesFound& e) { apply_plugin_updates(e); },
          [&](ev::PluginAutoUpdateDone& e) {
            if (!e.result) {
              console.push("[Console] Plugin update failed: " + e.result.error().message);
              return;
            }
            console.push("[Console] " + *e.result);
            plugins::set_plugin_enabled_after_rescan(plugins, e.slug, e.was_enabled, config);
            save_config_or_report();
          },
          [&](ev::SendWsCommand& e) { game.send_ws_command(std::move(e.command)); },
          // Only wakes the loop: the frame's own focus check hides the overlays.
          [](ev::OverlaysMayNotShow&) {},
      },
      event);
}

void KovaApp::apply_update_fetched(ev::AppUpdateFetched& event, FrameControl& frame) {
  if (!event.result) return;
  console.push("[Core] Update available: v" + event.result->version);
  if (update_lock_skipped && update_lock_skipped()) {
    console.push("[Core] skip_update_lock is set in portable.txt, not locking for the update.");
    return;
  }
  update_required = pages::UpdateRequired{event.result->version, event.result->setup_url};
  // The window the update locks must be seen.
  if (start_hidden) set_main_window_hidden(frame, false);
}

void KovaApp::apply_window_mode(const ev::WindowMode& mode) {
  fullscreen_warning_visible = mode.mode == save_file::GameWindowMode::Fullscreen &&
                               !config.settings.suppress_fullscreen_warning && !fullscreen_warning_dismissed;
  game.apply_window_mode(mode);
}

void KovaApp::toggle_from_hotkey(FrameControl& frame) {
  // The hotkey acts while this program or the game is in front, or anywhere
  // when the setting allows it.
  bool allowed = !config.settings.restrict_hotkey_to_vostel_or_rocket_league || foreground_window_is_ours() ||
                 game_window::rocket_league_is_focused();
  if (allowed) {
    set_main_window_hidden(frame, !start_hidden);
  } else {
    spdlog::debug("menu hotkey ignored: another program is in front");
    // The watcher claimed the record before sending; nothing began.
    visibility->release();
  }
}

void KovaApp::apply_hotkey_captured(const ev::HotkeyCaptured& event) {
  capturing_hotkey = false;
  if (!event.key) return;
  if (hotkey && parse_hotkey_text(*hotkey, *event.key)) {
    config.settings.hotkey = *event.key;
    save_config_or_report();
    console.push("[Console] Menu toggle keybind updated to: " + text::ascii_upper(*event.key));
  } else {
    console.push("[Console] Could not bind that key.");
  }
}

void KovaApp::set_main_window_hidden(FrameControl& frame, bool hidden) {
  if (!visibility->begin_change(frame.pass(), hidden)) return;
  // Asked before mapping: while the window comes up the focus is between windows.
  bool game_in_front = false;
  if (!hidden) {
    game_in_front = game_window::rocket_league_is_focused();
    // Shown over another program: whether hiding again hands the keyboard
    // back depends on whether that program is the game.
    auto active = platform::active_window();
    if (!active || active->process != static_cast<int64_t>(::getpid())) {
      events::focus_handback_pending().store(game_in_front);
    }
  }
  start_hidden = hidden;
  events::main_window_hidden().store(hidden);
  relabel_tray_visibility_item(tray.get(), hidden);
  // Unmapping hides the window (also from the taskbar); mapping shows and raises it.
  main_window_ops().apply_hidden(hidden);
  if (bridge) bridge->send_viewport_command(bridge::cmd::MousePassthrough{hidden});
  if (hidden) {
    keep_topmost = false;
    update_main_window_topmost(false);
    return_focus_to_game();
  } else {
    if (keep_topmost || game_in_front) {
      keep_topmost = true;
      put_main_window_on_top();
    }
    bring_main_window_to_front();
  }
  plugins::notify_gui_visibility(plugins, !hidden);
  frame.repaint_now();
  visibility->start_completion_checker(waker);
}

void KovaApp::save_config_or_report() {
  if (auto saved = config::save_config(config, data_dir); !saved) {
    console.push("[Console] Could not save config: " + saved.error().message);
  }
}

bool KovaApp::on_close_requested() {
  if (quitting) return false;
  quit_orderly("handling quit request on UI thread");
  return true;
}

void KovaApp::quit_orderly(std::string_view reason) {
  spdlog::info("{}", reason);
  quitting = true;
  if (last_window_size.width != 0 && last_window_size.height != 0) {
    config.window.width = last_window_size.width;
    config.window.height = last_window_size.height;
  }
  save_config_or_report();
  // Each plugin stores its window position and gets on_unload, once.
  plugins::unload_all_plugins(plugins);
  // What plugins logged while unloading is still queued: write it down
  // before the process ends. Nothing else queued matters any more.
  for (int taken = 0; taken < 100'000; ++taken) {
    std::optional<events::AppEvent> pending = ui_rx.try_recv();
    if (!pending) break;
    if (auto* line = std::get_if<ev::Log>(&*pending)) console.push(line->text);
  }
  // Services are told to stop; none is waited for.
  game.request_stop();
  if (hotkey) hotkey->stop.store(true);
  // The one wait of the quit, bounded: Discord drops the activity at once.
  desktop::stop_discord_presence(game.discord);
  // The icon leaves the panel with the program.
  tray.reset();
  spdlog::default_logger()->flush();
  end_process(0);
}

}  // namespace vk::shell
