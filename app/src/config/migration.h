// The one-time copy of legacy data from the executable's folder into the data
// directory. Nothing already in the data directory is ever replaced, and a
// marker file keeps the copy from running again once it has completed.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "utils/error.h"

namespace vk::config {

// Looked up by name in the executable's folder and copied in this order.
inline constexpr std::array<std::string_view, 21> kLegacyEntries = {
    "themes", "fonts", "plugins", "balls", "boosts", "decals", "presets",
    "assets", "spoofer", "curl-impersonate", "config.toml", "config.ini", "vostel.ico", "vostel.log",
    "vostel.log.old", "vostel-kova.log", "crash.txt", "theme_errors.txt", "spoofer_settings.json",
    "owned_products.json", "friends.json"};

inline constexpr std::string_view kMigrationMarker = ".appdata-migration-v1";
inline constexpr std::string_view kMigrationMarkerText = "migrated from the legacy executable directory\n";

// Copies the legacy entries into data_dir once. Fails only when data_dir itself
// cannot be created; a copy that stops half-way is logged and retried at the
// next start.
Result<void> migrate_legacy_data(const std::filesystem::path& data_dir);

// Copies a file, or a folder with everything below it, leaving every file that
// already exists at the target untouched. Stops at the first error. A missing
// source copies nothing.
Result<void> copy_tree_no_overwrite(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vk::config
