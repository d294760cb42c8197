// The self-updater's two jobs: the check once per start on the thread
// "kova-update-checker", and the install the forced-update window's button
// starts. Both report on the UI channel only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "desktop/updater.h"
#include "events/app_event.h"
#include "events/channel.h"

namespace vk::shell {

using UpdateFetch = std::function<Result<desktop::UpdateCheck>(std::string_view running_version)>;
using UpdateInstall = std::function<std::string(std::string_view setup_url, const std::filesystem::path& data_dir)>;

// A failed check sends nothing; otherwise AppUpdateFetched, then
// ChangelogFetched when the release notes are wanted.
void app_update_check_body(bool changelog_wanted, const events::Sender<events::AppEvent>& ui_tx,
                           const UpdateFetch& fetch = desktop::fetch_update_info);
bool start_app_update_check(bool changelog_wanted, events::Sender<events::AppEvent> ui_tx);

// The install returns only when it failed: that text goes out as AppUpdateFailed.
void app_update_install_body(const std::string& setup_url, const std::filesystem::path& data_dir,
                             const events::Sender<events::AppEvent>& ui_tx,
                             const UpdateInstall& install = desktop::download_and_run_update);
bool start_app_update_install(std::string setup_url, std::filesystem::path data_dir,
                              events::Sender<events::AppEvent> ui_tx);

}  // namespace vk::shell
