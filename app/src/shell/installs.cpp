// Starting the catalogue's install jobs for the shell: from the catalogue's
// buttons and from install links.
#include <spdlog/spdlog.h>

#include "shell/catalogue_jobs.h"
#include "shell/kova_app.h"

namespace vk::shell {

void KovaApp::start_plugin_download(std::string id) {
  installing_plugin_id = id;
  if (!start_plugin_download_job(std::move(id), plugins_dir, ui_tx)) {
    installing_plugin_id.reset();
    console.push("[Console] Plugin installation failed: failed to spawn thread");
  }
}

void KovaApp::start_theme_install(std::string id) {
  if (!start_theme_install_job(std::move(id), themes_dir, fonts_dir, ui_tx)) {
    console.push("[Console] Theme installation failed: failed to spawn thread");
  }
}

void KovaApp::take_install_links() {
  if (!install_links) return;
  while (auto found = install_links->results.try_recv()) {
    for (auto& id : found->plugins) start_plugin_download(std::move(id));
    for (auto& id : found->themes) start_theme_install(std::move(id));
  }
}

}  // namespace vk::shell
