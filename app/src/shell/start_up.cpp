/*
 * Takes the process from its arguments to the window loop and turns the outcome into the exit
 * status. Logging, link queueing, data migration and the crash hooks come before the
 * single-instance check; only the first instance goes on to the web runtime, the recovery tasks,
 * the configuration and the window. The remaining functions prepare what that path needs: the
 * guard's state, the window's description and its icon. Status 0 also covers a launch that found
 * another instance running.
 */
#include "shell/start_up.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config_io.h"
#include "config/migration.h"
#include "desktop/install_links.h"
#include "desktop/recovery.h"
#include "embedded/assets.h"
#include "events/process_values.h"
#include "formats/image_header.h"
#include "i18n/localisation.h"
#include "shell/kova_app.h"
#include "shell/window_shell.h"
#include "ui/image_cache.h"
#include "utils/crash.h"
#include "utils/data_dir.h"
#include "utils/files.h"
#include "utils/logging.h"
#include "utils/threads.h"
#include "utils/utf8_locale.h"
#include "vk/platform/desktop_windows.h"
#include "vk/platform/overlay_window.h"
#include "vk/platform/single_instance.h"
#include "webview/runtime.h"

namespace vk::shell {
namespace fs = std::filesystem;

platform::InstanceGuard acquire_single_instance_guard() {
  auto result = platform::acquire_single_instance_guard(kSingleInstanceMutex);
  auto log = logging::target("vostel_kova::winutil");
  switch (result.state) {
    case platform::InstanceGuard::first: break;
    case platform::InstanceGuard::already_running:
      log->warn("another Vostel Kova instance is already running; this launch will exit without initializing graphics");
      break;
    case platform::InstanceGuard::failed:
      log->error("could not open the single-instance guard error={}", result.error);
      // Nobody reads the log of a program that never opened a window.
      std::fprintf(stderr, "Error: could not open the single-instance guard: %s\n", result.error.c_str());
      break;
  }
  return result.state;
}

bridge::ViewportDescription main_window_description(const config::Config& config, bool safe_rendering,
                                                    bool compositing, std::shared_ptr<const bridge::IconData> icon) {
  bridge::ViewportDescription d;
  d.title = std::string(kMainWindowTitle);
  // The saved size is raised to a floor on each side separately: 600 x 900 opens as 760 x 900, and
  // an unknown 0 x 0 as 760 x 520. The smaller minimum below limits resizing, so a window shrunk
  // to 520 x 360 opens larger at the next start.
  d.inner_size = bridge::Vec2{static_cast<float>(std::max<uint32_t>(config.window.width, 760)),
                              static_cast<float>(std::max<uint32_t>(config.window.height, 520))};
  d.min_inner_size = bridge::Vec2{520, 360};
  // See-through only where a compositing manager blends it; else opaque.
  d.transparent = !safe_rendering && compositing;
  // Hidden only when start_in_tray is set and safe rendering is off; safe rendering shows the
  // window whatever the setting says.
  d.visible = !(config.settings.start_in_tray && !safe_rendering);
  d.icon = std::move(icon);
  return d;
}

// Null when the bytes do not decode or a side exceeds kMaxWindowIconSide; load_window_icon then
// falls back or goes without an icon.
std::shared_ptr<const bridge::IconData> decode_window_icon(std::string_view bytes) {
  auto decoded = ui::decode_image(bytes, std::nullopt, formats::ImageCheck{.max_side = kMaxWindowIconSide});
  if (!decoded) return nullptr;
  auto icon = std::make_shared<bridge::IconData>();
  icon->width = static_cast<uint32_t>(decoded->width);
  icon->height = static_cast<uint32_t>(decoded->height);
  icon->rgba = std::move(decoded->rgba);
  return icon;
}

std::shared_ptr<const bridge::IconData> load_window_icon(const fs::path& data_dir) {
  // A file that is too large, not an image, or over the size the tray takes
  // leaves the built-in icon in its place.
  if (auto bytes = files::read_all(data_dir / "vostel.ico", kMaxWindowIconBytes)) {
    if (auto icon = decode_window_icon(*bytes)) return icon;
    spdlog::warn("vostel.ico is not used: it does not decode as an image of at most {} x {} pixels",
                 kMaxWindowIconSide, kMaxWindowIconSide);
  }
  // The built-in icon passes the same decoder and size limit, so the result can still be null.
  if (auto builtin = assets::find("icons/vostel.ico")) return decode_window_icon(*builtin);
  return nullptr;
}

std::vector<std::string> arguments_of(int argc, char** argv) {
  std::vector<std::string> args;
  // A null argv gives an empty list, and a null entry ends it early even when argc is larger.
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
  return args;
}

int kova_main(std::span<const std::string> args) {
  threads::set_current_thread_name("main", false);
  // Runs before the log exists, so the result is kept and logged further down.
  const std::string ctype = utf8_locale::export_utf8_ctype();
  const bool safe_rendering = events::safe_rendering_in(args);
  fs::path data_dir = data_dir::data_base_dir();
  logging::install(data_dir / "vostel-kova.log", logging::filter_from_environment());
  spdlog::info("main window rendering mode safe_rendering={}", safe_rendering);
  spdlog::info("character type locale for message boxes {}", ctype);

  // Before the guard: a second instance started for a link queues it for the
  // first one and then leaves.
  desktop::register_and_queue_links(data_dir, args);

  // A failed migration is only logged; the start goes on with the folder as it is.
  if (auto migrated = config::migrate_legacy_data(data_dir); !migrated) {
    spdlog::warn("failed to prepare Vostel runtime assets: {}", migrated.error().message);
  }

  crash::set_crash_file(data_dir / "crash.txt");
  crash::install_crash_hooks();

  switch (acquire_single_instance_guard()) {
    case platform::InstanceGuard::first: break;
    case platform::InstanceGuard::already_running:
      // A hidden window is shown by the running instance when told; a shown
      // one is brought to the front from here.
      platform::tell_running_instance(kSingleInstanceMutex);
      platform::focus_window_titled(kMainWindowTitle);
      return 0;
    case platform::InstanceGuard::failed: return 1;
  }
  (void)webview::install_webview_runtime();

  // Placed after the guard, so a second launch does not run these tasks beside the running
  // instance. A returned text is logged and does not stop the start.
  if (auto left = desktop::run_recovery_tasks(data_dir)) spdlog::warn("WebSocket proxy cleanup: {}", *left);

  // Loaded after the migration, so it reads the data folder as that step left it. This copy serves
  // the language and the window description; kova_app_new is not handed it.
  config::Config config = config::load_config(data_dir);
  i18n::init_localisation(config.settings.language, data_dir / "locales");

  ShellOptions options{std::string(kMainWindowTitle),
                       main_window_description(config, safe_rendering, platform::compositing_manager_running(),
                                               load_window_icon(data_dir))};
  // The application object is built from inside run_native, through this callback, because it
  // needs the CreationContext.
  auto ran = run_native(options, [safe_rendering](CreationContext& cc) -> std::unique_ptr<ShellApp> {
    return kova_app_new(cc, safe_rendering);
  });
  if (!ran) {
    std::fprintf(stderr, "Error: %s\n", ran.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vk::shell
