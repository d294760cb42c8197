// Reading files and rewriting them whole, safely.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/error.h"

namespace vk::files {

// Replaces the file with the bytes: writes "<name>.tmp" beside it, flushes and
// fsyncs it, then renames it over the target, so a crash or a full disk never
// leaves a half-written file. The target's permission bits are kept; a
// symbolic link is followed and its target rewritten. A target that exists and
// is not writable (no write bits, or no access) is left alone and the write fails.
// A target that did not exist gets `new_file_mode`, less the umask.
// With Links::replace a link at the target is replaced by the new file and
// nothing behind it is touched (for copies no link of the user's should be at).
enum class Links { follow, replace };
Result<void> write_whole(const std::filesystem::path& target, std::string_view bytes, unsigned new_file_mode = 0666,
                         Links links = Links::follow);

// The cap for files whose format has no natural bound (config.toml,
// settings.toml, plugin.toml, message files, themes).
inline constexpr size_t kTextFileCap = size_t{16} << 20;
inline constexpr size_t kNoCap = static_cast<size_t>(-1);

// The whole file as bytes. Only a regular file is read (a FIFO or a device,
// also behind a link, is refused without waiting on it), and one longer
// than max_bytes is refused.
Result<std::string> read_all(const std::filesystem::path& path, size_t max_bytes = kNoCap);

// The same, failing with the system's error itself (for callers that report
// it in their own words); a file that is not regular or is too long fails
// with an error of its own ("not a regular file", "file is too large").
std::expected<std::string, std::error_code> read_bytes(const std::filesystem::path& path, size_t max_bytes = kNoCap);

// Writes all the bytes to a file descriptor, retrying after interruptions;
// stops at any other failure or at a write that takes nothing. Calls only
// write(2), so a signal handler may use it. False when not all was written.
bool write_fully(int fd, const char* data, size_t size) noexcept;

// The system's text for an errno value.
std::string errno_text(int err);

}  // namespace vk::files
