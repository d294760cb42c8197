// The data directory that holds everything the program keeps, the optional
// portable.txt beside the executable, and the user's Documents folder.
// Nothing is cached: every call looks again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vk::data_dir {

// The folder name under the roaming application-data and temporary folders.
inline constexpr std::string_view kFolderName = "Vostel";

// The data directory, created with its parents if missing. Never fails: when
// creating it fails, a line goes to standard error and the path is returned.
std::filesystem::path data_base_dir();

// "portable.txt" beside the running executable; none when the executable's
// folder cannot be told.
std::optional<std::filesystem::path> portable_txt_path();

// The value of the first portable.txt line naming the key ("true" for a bare
// key); none when the file is missing, unreadable, not UTF-8 or lacks the key.
std::optional<std::string> portable_txt_value(std::string_view key);

// parse_truthy of the key's value; false when there is none.
bool portable_txt_flag(std::string_view key);

// "1", "yes" or "true", ASCII case ignored; everything else is false.
bool parse_truthy(std::string_view value);

// Value lookup on portable.txt's text itself (split out for tests).
std::optional<std::string> portable_value_in(std::string_view file_text, std::string_view key);

}  // namespace vk::data_dir
