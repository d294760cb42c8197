// What the action button's actions do.
#include <system_error>

#include "shell/jobs.h"
#include "shell/kova_app.h"
#include "utils/text.h"
#include "vk/platform/shell_open.h"

namespace vk::shell {
namespace {

// Opens a folder with the desktop's handler: a failed start is said at once,
// an opener that ends with a failure status later, from its reaper thread.
void open_folder(KovaApp& app, const std::filesystem::path& folder, std::string_view what) {
  std::string prefix = "[Core] Could not open " + std::string(what) + " folder: ";
  auto opened = platform::open_with_default_handler(folder.string(), [ui_tx = app.ui_tx, prefix](int status) {
    if (status != 0) (void)ui_tx.send(ev::Log{prefix + "xdg-open ended with status " + std::to_string(status)});
  });
  if (!opened) app.console.push(prefix + opened.error());
}

}  // namespace

void KovaApp::perform_action(config::ActionButtonAction action) {
  using config::ActionButtonAction;
  switch (action) {
    case ActionButtonAction::StartRocketLeague:
    case ActionButtonAction::RestartRocketLeague: {
      std::string path = config.settings.rl_path;
      std::error_code ec;
      bool usable = config.settings.rl_path_confirmed && !text::trim(path).empty() &&
                    std::filesystem::exists(std::filesystem::path(path), ec);
      if (!usable) {
        launch_notice_visible = true;
        return;
      }
      auto mode = action == ActionButtonAction::StartRocketLeague ? GameStartMode::start : GameStartMode::restart;
      if (!start_game_start_job(std::move(path), mode, ui_tx))
        console.push("[Core] Could not start the game: failed to spawn thread");
      return;
    }
    case ActionButtonAction::CloseRocketLeague:
      if (!start_game_close_job(ui_tx)) console.push("[Core] Could not close the game: failed to spawn thread");
      return;
    case ActionButtonAction::OpenVostelFolder: open_folder(*this, data_dir, "Vostel"); return;
    case ActionButtonAction::OpenPluginsFolder: open_folder(*this, plugins_dir, "Plugins"); return;
    case ActionButtonAction::ReloadPlugins:
      plugins::reload_all_plugins(plugins, config);
      save_config_or_report();
      return;
    case ActionButtonAction::FixEpicConnection:
      // Never offered by the button; the System settings repair it.
      return;
  }
}

}  // namespace vk::shell
