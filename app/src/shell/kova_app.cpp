#include "shell/kova_app.h"

#include <imgui.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "config/config_io.h"
#include "desktop/autostart.h"
#include "desktop/monitor.h"
#include "desktop/notices_feed.h"
#include "desktop/updater.h"
#include "events/process_values.h"
#include "game/game_discovery.h"
#include "input/controller_monitor.h"
#include "plugins/plugin_windows.h"
#include "save_file/action_bindings_cache.h"
#include "shell/game_event_queue.h"
#include "shell/hotkey.h"
#include "shell/overlay_frame.h"
#include "shell/start_up.h"
#include "shell/tray_menu.h"
#include "shell/update_jobs.h"
#include "shell/visibility.h"
#include "shell/window_state.h"
#include "utils/data_dir.h"
#include "utils/threads.h"
#include "utils/version.h"
#include "vk/platform/desktop_windows.h"
#include "vk/platform/single_instance.h"

namespace vk::shell {
namespace fs = std::filesystem;

namespace {

// A later start of the program asks this one to show its window. The
// listener lives as long as the process, like the hotkey watcher.
void listen_for_later_starts(const events::Sender<events::AppEvent>& control_tx) {
  auto listener = platform::listen_for_later_starts(kSingleInstanceMutex);
  if (!listener) {
    spdlog::warn("a later start cannot show this window: {}", listener.error());
    return;
  }
  auto thread = threads::spawn("later-starts", [fd = *listener, tx = control_tx](std::stop_token stop) {
    platform::serve_later_starts(fd, stop, [&] { tx.send(ev::ShowMainWindow{}); });
  });
  if (thread) thread->detach();
}

}  // namespace

std::unique_ptr<KovaApp> kova_app_new(CreationContext& cc, bool safe_rendering) {
  auto app = std::make_unique<KovaApp>(safe_rendering);
  app->bridge = cc.bridge;
  app->see_through_window = cc.see_through;
  app->waker = cc.waker;
  app->game.events->set_waker(cc.waker);

  // The main window's handle, for the helpers that act on it.
  events::set_main_window_handle(cc.window);

  // Pads and the game's key bindings are read in the background from now
  // on; the pad library starts here, on the UI thread.
  input::start_controller_library();
  save_file::start_input_background_workers();

  app->data_dir = data_dir::data_base_dir();
  app->themes_dir = app->data_dir / "themes";
  app->fonts_dir = app->data_dir / "fonts";
  app->plugins_dir = app->data_dir / "plugins";
  for (const auto& dir : {app->themes_dir, app->fonts_dir, app->plugins_dir}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
  }

  app->config = config::load_config(app->data_dir);
  if (config::config_writes_held()) {
    app->console.push("[Console] config.toml could not be read and no copy of it could be kept: it is left "
                      "unchanged, and settings changed now last only for this run.");
  }

  app->apply_configured_theme();

  auto [ui_tx, ui_rx] = events::make_channel<events::AppEvent>(cc.waker);
  auto [control_tx, control_rx] = events::make_channel<events::AppEvent>(cc.waker);
  app->ui_tx = std::move(ui_tx);
  app->ui_rx = std::move(ui_rx);
  app->control_rx = std::move(control_rx);

  desktop::spawn_notification_checker(app->config.notification_id, app->ui_tx);

  // Nothing in this program writes ".launch"; a stale one goes.
  {
    std::error_code ec;
    fs::remove(app->data_dir / ".launch", ec);
  }
  // The updater leaves ".first" before the installer runs: the notes of the new release are wanted.
  {
    std::error_code ec;
    bool changelog_wanted = fs::exists(app->data_dir / desktop::kFirstStartMarker, ec);
    (void)start_app_update_check(changelog_wanted, app->ui_tx);
  }

  // The game monitor; the Stats API clients start when the game's port answers.
  app->game.start_monitor({app->config.settings.statsapi_path, app->config.settings.rl_path, kDefaultStatsPort});

  app->plugin_windows = std::make_unique<plugins::PluginWindows>(cc.ui);
  app->plugins = plugins::plugin_manager_new(app->plugins_dir, app->ui_tx, kVersion);
  app->plugins.shared->capture_prompt = [](const std::string& title, const std::string& text) {
    auto answer = show_message_dialog({title, text, MessageDialog::Level::info, {"Yes", "No"}, 0});
    return answer == 0u;
  };
  app->plugins.shared->dialog_owner = [](platform::FileDialog dialog) {
    return file_dialog_for_main_window(std::move(dialog));
  };
  // The Stats API file first: a launch-log probe a plugin starts in on_load
  // asks the port the game was told to use.
  app->game.check_stats_api_settings();
  plugins::load_all_plugins(app->plugins, app->config);
  // New plugin folders were added to the enabled map; a failed save waits for the next change.
  (void)config::save_config(app->config, app->data_dir);
  app->start_plugin_update_check();

  bool hidden = app->config.settings.start_in_tray && !safe_rendering;
  spdlog::info("main window startup settings hidden={} theme={}", hidden, app->config.settings.theme);

  app->tray = start_tray(app->data_dir, hidden, control_tx, app->visibility);

  // A refused key name leaves the watcher idle until a valid key is captured.
  app->hotkey = new_hotkey_state();
  parse_hotkey_text(*app->hotkey, app->config.settings.hotkey);
  spawn_hotkey_listener(app->hotkey, control_tx, app->visibility);
  listen_for_later_starts(control_tx);

  // Discord: the presence worker with the game's state as it stands, and the linked accounts.
  app->game.discord = desktop::spawn_discord_presence(app->config.settings.discord_rich_presence);
  desktop::update_discord_presence_idle(app->game.discord, app->config.settings,
                                        game_discovery::is_rocket_league_running());
  app->discord_link = desktop::load_discord_link_state(app->data_dir, app->waker);

  app->overlay->native = overlay::create_native_overlay();
  app->overlay->desktop = desktop_of_this_session(app->data_dir, app->waker);
  app->autostart = desktop::autostart_is_enabled();

  // Links queued by this start or by later ones reach the catalogue jobs through here.
  if (auto worker = desktop::spawn_install_link_worker(app->data_dir, app->waker)) {
    app->install_links = std::move(*worker);
  } else {
    spdlog::error("{}", worker.error().message);
  }

  app->start_hidden = hidden;
  if (hidden) {
    events::main_window_hidden().store(true);
    main_window_ops().apply_hidden(true);
    app->bridge->send_viewport_command(bridge::cmd::MousePassthrough{true});
  }

  app->plugins.shared->is_gui_open = !hidden;

  // The start state is a transition of its own: toggles wait until the
  // window really stands as it should.
  if (app->visibility->begin_change(0, hidden)) app->visibility->start_completion_checker(app->waker);

  // The constructor's own control sender goes now; the tray thread and the
  // hotkey watcher keep their clones.
  { auto own = std::move(control_tx); }
  return app;
}

KovaApp::KovaApp(bool safe_rendering)
    : visibility(main_window_visibility()),
      game({config, console, plugins, ui_tx, [this] { save_config_or_report(); }}),
      overlay(std::make_unique<OverlayFrame>()),
      end_process([](int status) { ::_exit(status); }),
      update_lock_skipped([] { return data_dir::portable_txt_flag("skip_update_lock"); }),
      safe_rendering_(safe_rendering) {}

KovaApp::~KovaApp() {
  if (hotkey) hotkey->stop.store(true);
  // The game link stops the monitor when it goes.
  // Nothing more when the orderly quit unloaded the plugins already.
  plugins::unload_all_plugins(plugins);
}

pages::PageContext KovaApp::page_context() {
  return {plugins, config, console, [this] { save_config_or_report(); },
          [this] { relabel_tray_items(tray.get(), start_hidden); }};
}

bool foreground_window_is_ours() {
  // A hidden main window is unmapped and loses the focus, where other systems
  // let an invisible window keep the foreground: when nothing took the focus
  // after it, the foreground still counts as this program's.
  auto active = platform::active_window();
  return !active || active->process == static_cast<int64_t>(::getpid());
}

}  // namespace vk::shell
