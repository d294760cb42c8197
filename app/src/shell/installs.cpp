// Starting the catalogue's jobs for the shell: from the install modal, from
// install links and, once per run, the plugin update check.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "plugins/catalogue.h"
#include "plugins/manager.h"
#include "shell/catalogue_jobs.h"
#include "shell/kova_app.h"

namespace vk::shell {

void KovaApp::start_plugin_download(std::string id) {
  auto& installing = tabs.install_modal.installing_plugin_id;
  // Copied before the id is moved into the job. If no thread starts, the mark is taken back, as no
  // job is there to report an end.
  installing = id;
  if (!start_plugin_download_job(std::move(id), plugins_dir, ui_tx)) {
    installing.reset();
    console.push("[Console] Plugin installation failed: failed to spawn thread");
  }
}

// The fetching mark is set and the former items and error are cleared before the job starts. If it
// cannot start, the mark is dropped here and the modal gets the error instead.
void KovaApp::start_catalog_fetch() {
  pages::InstallModalState& modal = tabs.install_modal;
  modal.catalog_fetching = true;
  modal.catalog_error.reset();
  modal.catalog_items.clear();
  if (!start_catalog_fetch_job(ui_tx)) {
    modal.catalog_fetching = false;
    modal.catalog_error = "failed to spawn thread";
  }
}

void KovaApp::take_install_modal_requests() {
  // Swapping in empty requests first means each one is acted on once, and a request made while
  // these are handled stays for the next call.
  pages::InstallModalRequests requests = std::exchange(tabs.install_modal.requests, {});
  if (requests.fetch) start_catalog_fetch();
  std::filesystem::path cache = plugins_dir / "cache" / "plugin_store";
  for (std::string& path : requests.banners) {
    if (!start_banner_fetch_job(path, cache, ui_tx)) {
      // No job will report on this banner, so its failure is recorded here under the same path.
      tabs.install_modal.banner_cache[path] = pages::Banner{pages::BannerState::failed, nullptr};
    }
  }
  if (requests.install) start_plugin_download(std::move(*requests.install));
}

void KovaApp::start_plugin_update_check() {
  std::optional<std::string> body = plugins::update_check_body(plugins.records);
  // Without a body there is no check to send, and nothing is said on the console.
  if (!body) return;
  if (!start_update_check_job(std::move(*body), ui_tx)) {
    console.push("[Core] Plugin update check failed: failed to spawn thread");
  }
}

void KovaApp::apply_plugin_updates(ev::PluginUpdatesFound& found) {
  if (!found.updates) {
    console.push("[Core] Plugin update check failed: " + found.updates.error().message);
    return;
  }
  if (found.updates->empty()) {
    console.push("[Core] All plugins are up to date.");
    return;
  }
  for (ev::PluginUpdate& update : *found.updates) {
    if (!update.id || update.id->empty()) continue;
    // Matching goes by the manifest's plugin id, not the slug. A record without an id never
    // matches, and an update that fits no record is skipped.
    auto record = std::find_if(plugins.records.begin(), plugins.records.end(), [&](const plugins::LoadedPlugin& r) {
      return r.manifest.plugin_id && *r.manifest.plugin_id == *update.id;
    });
    if (record == plugins.records.end()) continue;
    // Built before the plugin is stopped, so was_enabled keeps the state from before the update.
    PluginUpdateJob job{*update.id, plugins_dir, record->manifest.name, update.version, record->slug, record->enabled};
    // The files are replaced under a stopped plugin.
    if (job.was_enabled) {
      (void)plugins::set_plugin_enabled(plugins, job.slug, false, config);
      save_config_or_report();
    }
    // Without its job the plugin stays stopped, as after a failed download.
    if (!start_update_download_job(std::move(job), ui_tx)) {
      console.push("[Console] Plugin update failed: failed to spawn thread");
    }
  }
}

void KovaApp::start_theme_install(std::string id) {
  if (!start_theme_install_job(std::move(id), themes_dir, fonts_dir, ui_tx)) {
    console.push("[Console] Theme installation failed: failed to spawn thread");
  }
}

void KovaApp::take_install_links() {
  if (!install_links) return;
  // Takes what has already arrived and ends when nothing is waiting, so several queued links are
  // handled in one call. Within each result the plugins start before the themes.
  while (auto found = install_links->results.try_recv()) {
    for (auto& id : found->plugins) start_plugin_download(std::move(id));
    for (auto& id : found->themes) start_theme_install(std::move(id));
  }
}

}  // namespace vk::shell
