#include "shell/catalogue_jobs.h"

#include <fmt/format.h>

#include <utility>

#include "plugins/catalogue.h"
#include "plugins/catalogue_download.h"
#include "shell/jobs.h"
#include "utils/service_settings.h"
#include "utils/threads.h"

namespace vk::shell {

void plugin_download_body(const std::string& api_base, const std::string& id, const std::filesystem::path& plugins_dir,
                          const events::Sender<events::AppEvent>& ui_tx) {
  auto done = [&]() -> Result<ev::InstalledPlugin> {
    auto item = plugins::fetch_plugin_catalog_entry(api_base, id);
    if (!item) return std::unexpected(item.error());
    plugins::DownloadSource source{api_base};
    if (auto installed = plugins::download_plugin_archive(id, plugins_dir, source); !installed)
      return std::unexpected(installed.error());
    return ev::InstalledPlugin{id, fmt::format("{} by {} was installed.", item->name, item->author)};
  }();
  (void)ui_tx.send(ev::PluginDownloadDone{std::move(done)});
}

void theme_install_body(const std::string& api_base, const std::string& id, const std::filesystem::path& themes_dir,
                        const std::filesystem::path& fonts_dir, const events::Sender<events::AppEvent>& ui_tx) {
  auto installed = plugins::install_theme_by_id(api_base, id, themes_dir, fonts_dir);
  Result<ev::InstalledTheme> result = installed ? Result<ev::InstalledTheme>(ev::InstalledTheme{installed->name,
                                                                                              installed->author})
                                                : std::unexpected(installed.error());
  (void)ui_tx.send(ev::ThemeInstallDone{std::move(result)});
}

bool start_plugin_download_job(std::string id, std::filesystem::path plugins_dir,
                               events::Sender<events::AppEvent> ui_tx) {
  return start_detached([id = std::move(id), dir = std::move(plugins_dir), ui_tx = std::move(ui_tx)] {
    plugin_download_body(service_settings::api_base(), id, dir, ui_tx);
  });
}

bool start_theme_install_job(std::string id, std::filesystem::path themes_dir, std::filesystem::path fonts_dir,
                             events::Sender<events::AppEvent> ui_tx) {
  return start_detached([id = std::move(id), themes = std::move(themes_dir), fonts = std::move(fonts_dir),
                         ui_tx = std::move(ui_tx)] {
    theme_install_body(service_settings::api_base(), id, themes, fonts, ui_tx);
  });
}

}  // namespace vk::shell
