// The catalogue's install jobs: a plugin downloaded and unpacked into the
// plugins folder, a theme into the themes and fonts folders. Each runs on an
// unnamed detached thread and answers with one event.
#pragma once

#include <filesystem>
#include <string>

#include "events/app_event.h"
#include "events/channel.h"

namespace vk::shell {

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

}  // namespace vk::shell
