// Loading config.toml from the data directory, with the legacy config.ini and
// the defaults as fall-backs, and saving it whole and atomically. The replay
// upload API key is kept in the user's credential store, never in the file.
#pragma once

#include <filesystem>
#include <string_view>

#include "config/config.h"
#include "utils/error.h"

namespace vk::config {

inline constexpr std::string_view kConfigFileName = "config.toml";
inline constexpr std::string_view kInvalidCopyFileName = "config.toml.invalid";
inline constexpr std::string_view kLegacyIniFileName = "config.ini";
// The name under which the credential store keeps the replay upload API key.
inline constexpr std::string_view kApiKeyCredential = "replay_upload.api_key";

// Always gives a usable configuration: config.toml when it reads (with the
// action-button lists repaired), else the imported config.ini, else the
// defaults, which are then saved at once. A config.toml that exists but gives
// no configuration is first copied to config.toml.invalid (mode 0600: it may
// hold a key); when that copy fails the file is left as it is, and every
// later save of this run leaves it too (see config_writes_held).
Config load_config(const std::filesystem::path& data_dir);

// True after a load found config.toml unreadable and could keep no copy of
// it: until a later load finds it readable, saves write nothing, so the
// user's only copy of their settings is never replaced.
bool config_writes_held();

// Rewrites config.toml whole (temporary file, fsync, rename). A non-empty API
// key goes to the credential store and the file gets it empty; when the store
// cannot take it, the file keeps it and one warning is logged. While writes
// are held it writes nothing and succeeds: the hold was announced once.
Result<void> save_config(const Config& config, const std::filesystem::path& data_dir);

// The legacy file's truth values: "1", "on", "yes" and "true", trimmed, any case.
bool parse_ini_bool(std::string_view text);

}  // namespace vk::config
