// The self-updater: the once-per-start check against the service's "/info",
// the version comparison, and the install step that downloads the setup
// archive from "/download-setup", unpacks it into a staging folder, leaves
// the first-start marker and hands over to setup.exe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/update_info.h"
#include "utils/error.h"

namespace vk::desktop {

inline constexpr std::string_view kUpdaterUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// The first-start marker in the data directory.
inline constexpr std::string_view kFirstStartMarker = ".first";

// The pieces between "." that are unsigned 32-bit decimal numbers (an
// optional "+" then digits only); every other piece is dropped.
std::vector<std::uint32_t> version_parts(std::string_view text);
// Offered is newer than running: the first differing piece decides, a
// missing piece counts as 0.
bool version_is_newer(std::string_view offered, std::string_view running);

struct UpdateCheck {
  std::optional<events::UpdateInfo> update;        // only when newer
  std::optional<events::ChangelogEntry> changelog;  // whenever the history has an element
};

// The reply of "/info" read against the running version.
Result<UpdateCheck> read_update_reply(std::string_view body, std::string_view running_version);

// One GET of "<api base>/info" (https only, 10 s, at most 5 redirects).
Result<UpdateCheck> fetch_update_info(std::string_view running_version);

// Where the install step leaves things before starting the installer.
struct StagedUpdate {
  std::filesystem::path staging;
  std::filesystem::path setup;
};

// Steps up to and including the first-start marker: the download into a new
// staging folder, its extraction and the check for setup.exe. The failure
// texts are those shown in the forced-update window.
Result<StagedUpdate> stage_update(const std::filesystem::path& data_dir);

// Stages the update, starts setup.exe and ends the process with status 0.
// Returns only a failure text. The setup address is not consulted: the
// archive always comes from "/download-setup".
std::string download_and_run_update(std::string_view setup_url, const std::filesystem::path& data_dir);

}  // namespace vk::desktop
