// Unpacks a zip archive into one folder and nowhere else. Only files and
// folders are written; an entry named absolutely, with a drive, with a ".."
// component ("\" separates as "/" does) or stored as a symbolic link fails the
// whole archive before anything is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace vk::zip {

// The entry's path split into its components, both separators counted and
// "." or empty components dropped; none when the name is absolute, names a
// drive or holds "..".
std::optional<std::vector<std::string>> confined_components(std::string_view entry_name);

// Reads the archive's end record and central directory; the reader's text
// when they do not hold.
Result<void> check_archive(const std::filesystem::path& archive);

// Extracts every entry of `archive` under `destination` (created when
// missing), keeping the archive's folders and replacing existing files. The
// expanded bytes are capped at `max_total_bytes`. Fails with the reader's or
// the file system's text.
Result<void> extract_confined(const std::filesystem::path& archive, const std::filesystem::path& destination,
                              std::uint64_t max_total_bytes = std::uint64_t{1} << 30);

}  // namespace vk::zip
