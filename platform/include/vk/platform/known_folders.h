// Where the running program and the user's standard folders are.
// Linux reads these from /proc and the XDG environment; every call reads afresh.
#pragma once

#include <filesystem>
#include <optional>

namespace vk::platform {

// Full path of the running executable; none when it cannot be told.
std::optional<std::filesystem::path> executable_path();

// Tests stand the executable somewhere else; none restores the real path.
void set_executable_path_for_testing(std::optional<std::filesystem::path> path);

// The per-user roaming application-data folder: $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The per-user configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> config_home_dir();

// The per-user cache folder: $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_home_dir();

// The user's Documents folder by the XDG rules: $XDG_DOCUMENTS_DIR, else the
// XDG_DOCUMENTS_DIR line of user-dirs.dirs; none when neither names one.
std::optional<std::filesystem::path> xdg_documents_dir();

// The user's home (profile) folder: $HOME, else the password database.
std::optional<std::filesystem::path> home_dir();

// The system's temporary folder: $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

}  // namespace vk::platform
