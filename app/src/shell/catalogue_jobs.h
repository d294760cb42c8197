// The catalogue's jobs: the plugin list, its banners (kept in a disk
// cache), a plugin downloaded and unpacked into the plugins folder, a theme
// into the themes and fonts folders, and the plugin update check with its
// downloads. Each runs on an unnamed detached thread and answers with one
// event; a send the UI no longer takes is dropped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "events/app_event.h"
#include "events/channel.h"

namespace vk::shell {

// GETs "/plugins" and sends PluginFetch.
void plugin_catalog_fetch_body(const std::string& api_base, const events::Sender<events::AppEvent>& ui_tx);

// The banner's address: the site's base with the banner path, backslashes
// made slashes and joined with one "/", set as the URL's path (URL-encoded),
// so no path can name another host.
Result<std::string> banner_url(std::string_view site_base, std::string_view banner_path);
// The banner's cache file: the path without leading slashes under the cache
// folder; none when a component is not a plain name ("..", a drive).
std::optional<std::filesystem::path> banner_cache_file(const std::filesystem::path& cache_dir,
                                                       std::string_view banner_path);
// The banner's bytes from its cache file, else from the site (then cached);
// sends PluginImage under the path as given, empty bytes when neither gave any.
void catalog_banner_fetch_body(const std::string& site_base, const std::string& banner_path,
                               const std::filesystem::path& cache_dir, const events::Sender<events::AppEvent>& ui_tx);

// POSTs the request body (update_check_body) to "/check" and sends PluginUpdatesFound.
void plugin_update_check_body(const std::string& api_base, const std::string& body,
                              const events::Sender<events::AppEvent>& ui_tx);

// What one plugin update needs.
struct PluginUpdateJob {
  std::string plugin_id;
  std::filesystem::path plugins_dir;
  std::string name;
  std::string version;
  std::string slug;
  bool was_enabled = false;
};
// Downloads and unpacks the plugin again; sends PluginAutoUpdateDone with
// "Successfully updated {name} to {version}." or the failure.
void plugin_update_download_body(const std::string& api_base, const PluginUpdateJob& job,
                                 const events::Sender<events::AppEvent>& ui_tx);

// Looks the plugin up, downloads and unpacks it; sends PluginDownloadDone
// with "{name} by {author} was installed." or the failure.
void plugin_download_body(const std::string& api_base, const std::string& id, const std::filesystem::path& plugins_dir,
                          const events::Sender<events::AppEvent>& ui_tx);
// Installs the theme; sends ThemeInstallDone.
void theme_install_body(const std::string& api_base, const std::string& id, const std::filesystem::path& themes_dir,
                        const std::filesystem::path& fonts_dir, const events::Sender<events::AppEvent>& ui_tx);

// The bodies above on detached threads; false when no thread could start.
bool start_plugin_download_job(std::string id, std::filesystem::path plugins_dir,
                               events::Sender<events::AppEvent> ui_tx);
bool start_theme_install_job(std::string id, std::filesystem::path themes_dir, std::filesystem::path fonts_dir,
                             events::Sender<events::AppEvent> ui_tx);
bool start_catalog_fetch_job(events::Sender<events::AppEvent> ui_tx);
bool start_banner_fetch_job(std::string banner_path, std::filesystem::path cache_dir,
                            events::Sender<events::AppEvent> ui_tx);
bool start_update_check_job(std::string body, events::Sender<events::AppEvent> ui_tx);
bool start_update_download_job(PluginUpdateJob job, events::Sender<events::AppEvent> ui_tx);

}  // namespace vk::shell
