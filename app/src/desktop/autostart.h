// Starting with the session: an XDG autostart entry,
// "<config home>/autostart/vostel-kova.desktop", that runs this executable.
#pragma once

#include <filesystem>
#include <optional>

#include "utils/error.h"

namespace vk::desktop {

// The entry's path; none when the configuration folder is unknown.
std::optional<std::filesystem::path> autostart_entry_path();

// The entry exists and does not say Hidden=true. The executable it names is
// not compared with this one.
bool autostart_is_enabled();

// On: writes the entry (whole, through a temporary file) for the current
// executable. Off: removes it; only an entry that is already missing counts
// as success, so a caller that re-reads the state sees the truth.
Result<void> set_autostart(bool enable);

}  // namespace vk::desktop
