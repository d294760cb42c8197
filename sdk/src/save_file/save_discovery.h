// Finding the game's save files: the save folder (the running game's, else the
// Steam or Epic folder under Documents with the newer save), the save files in
// it newest first, and one account per save with a display name taken from the
// game's logs. Nothing is cached and nothing fails: every call looks at the
// disk again, and what cannot be read is left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::save_file {

struct SaveFileEntry {
  uint64_t modified = 0;  // last-write time in nanoseconds since 1970; only compared
  std::filesystem::path path;
};

struct SaveAccount {
  std::string account_id;    // lower-case
  std::string display_name;  // from the logs, else "Account (<id>)"
  std::filesystem::path path;  // the account's newest save
};

// A save file stem: 32 hex digits, or 10 to 20 decimal digits, optionally
// followed by "_" and one or more digits.
bool is_save_account_id(std::string_view stem);

// The regular "<account id>.save" files of a folder (extension in any case),
// newest first, ties in path order; empty when the folder cannot be read.
std::vector<SaveFileEntry> list_save_files(const std::filesystem::path& folder);

// The newest save of the folder, or of the detected save folder when none is given.
std::optional<std::filesystem::path> newest_save_file(const std::optional<std::filesystem::path>& folder = {});

// The running game's save folder when it holds a save, else whichever of the
// Steam and Epic folders under Documents has the newer save (Steam on a tie).
std::optional<std::filesystem::path> detect_save_data_dir();

// One account per account id, ordered by its newest save, newest first.
std::vector<SaveAccount> discover_save_accounts(const std::optional<std::filesystem::path>& folder = {});

}  // namespace vk::save_file
