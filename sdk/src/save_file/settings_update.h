// Changing a save file while the game is closed: one setting written at the
// byte offset the settings list reported, the payload re-encrypted, a new
// checksum, the result verified in a temporary file before it replaces the
// save; restoring a backup over the save. Each operation first keeps a
// byte-for-byte copy of the save beside it, which is never deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "save_file/save_setting.h"
#include "game/game_discovery.h"
#include "utils/sdk_error.h"

namespace vk::save_file {

// What the edits ask of the world; tests put their own in.
struct SaveEditHooks {
  std::function<bool()> game_running = game_discovery::is_rocket_league_running;
  std::function<std::chrono::system_clock::time_point()> clock = std::chrono::system_clock::now;
};

// Writes the value into the setting with this id (the first row of the
// settings list that has it). Returns the path of the "edit" backup.
SdkResult<std::filesystem::path> update_save_setting(const std::filesystem::path& save_path, std::string_view setting_id,
                                                     std::string_view value, const SaveEditHooks& hooks = {});

// Puts the backup's bytes in place of the save. The save must be a regular
// file named like a save ("<account id>[_<n>].save"); a damaged save may be
// replaced. Returns the path of the "before-restore" copy of the old save.
SdkResult<std::filesystem::path> restore_save_backup(const std::filesystem::path& save_path,
                                                     const std::filesystem::path& backup_path,
                                                     const SaveEditHooks& hooks = {});

// The stored checksum matches the payload and the settings list builds.
SdkResult<void> check_save_crc(const std::filesystem::path& path);

// "<save path>.<tag>-<milliseconds>.bak".
std::filesystem::path save_backup_path(const std::filesystem::path& save_path, std::string_view tag,
                                       std::uint64_t unix_millis);

// Milliseconds since 1970-01-01 UTC; 0 for earlier times.
std::uint64_t unix_millis(std::chrono::system_clock::time_point time);

}  // namespace vk::save_file
