/*
 * Extracts zip archives through libzip in two passes over one open archive. The first pass checks
 * each entry's type, path and declared size and builds a plan; the second creates the folders and
 * streams the files by entry index. A single byte budget is shared by the files of the second pass
 * and counts what really comes out of decompression. A failure in the second pass ends the
 * extraction and leaves what was already written on disk.
 */
#include "formats/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace vk::zip {
namespace fs = std::filesystem;

namespace {

// Discarding closes the archive without writing any change back to it, which suits archives opened
// only for reading.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

// The message belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// Matches "C:" and also "c:name", where the path follows the colon directly.
bool is_drive(std::string_view component) {
  return component.size() >= 2 && component[1] == ':' &&
         ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// Files and folders only: an entry made on Unix carries its file type in the
// high half of the external attributes.
std::optional<std::string> refused_type(zip_t* z, zip_uint64_t index, const std::string& name) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &system, &attributes) != 0) return std::nullopt;
  if (system != ZIP_OPSYS_UNIX) return std::nullopt;
  // For attributes 0xA1FF0000 the shift gives 0xA1FF, octal 120777, and the mask leaves 120000, a
  // symbolic link.
  mode_t type = (attributes >> 16) & S_IFMT;
  if (type == 0 || type == S_IFREG || type == S_IFDIR) return std::nullopt;
  if (type == S_IFLNK) return fmt::format("Archive entry '{}' is a symbolic link", name);
  return fmt::format("Archive entry '{}' is neither a file nor a folder", name);
}

// Creates each missing folder below `root`; an existing component that is a
// link or not a folder stops it, so no write can be steered outside `root`.
Result<fs::path> make_folders(const fs::path& root, const std::vector<std::string>& parts, size_t count) {
  fs::path at = root;
  for (size_t i = 0; i < count; ++i) {
    at /= parts[i];
    std::error_code ec;
    // symlink_status looks at the component itself. A plain status call would follow a link to a
    // folder and report it as a folder.
    auto status = fs::symlink_status(at, ec);
    if (status.type() == fs::file_type::not_found) {
      if (!fs::create_directory(at, ec) && ec) return fail(fmt::format("{}: {}", at.string(), ec.message()));
    } else if (status.type() != fs::file_type::directory) {
      return fail(fmt::format("{}: not a folder", at.string()));
    }
  }
  return at;
}

// The budget is the caller's running total, lowered by each chunk, so many small files use it up
// just as one large file does.
Result<void> write_entry(zip_t* z, zip_uint64_t index, const fs::path& target, std::uint64_t& budget) {
  Entry entry(zip_fopen_index(z, index, 0));
  if (!entry) return fail(zip_error_strerror(zip_get_error(z)));
  std::error_code ec;
  // A link in the file's place is removed, not followed, and O_NOFOLLOW makes the open fail should
  // one still be there.
  if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(fmt::format("{}: {}", target.string(), std::strerror(errno)));
  // Closes the descriptor on every return below. It points at fd, which is declared earlier and so
  // outlives it.
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  char buffer[64 * 1024];
  for (;;) {
    zip_int64_t n = zip_fread(entry.get(), buffer, sizeof buffer);
    if (n < 0) return fail(zip_file_strerror(entry.get()));
    if (n == 0) break;
    // Checked before the chunk is written, so the bytes on disk stay within the budget.
    if (static_cast<std::uint64_t>(n) > budget) return fail("Archive expands beyond its size limit");
    budget -= static_cast<std::uint64_t>(n);
    // write may take fewer bytes than asked, so the loop goes on from where it stopped, and an
    // interrupted call is simply repeated.
    for (zip_int64_t done = 0; done < n;) {
      ssize_t w = ::write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(fmt::format("{}: {}", target.string(), std::strerror(errno)));
      }
      done += w;
    }
  }
  return {};
}

}  // namespace

std::optional<std::vector<std::string>> confined_components(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  // The bound includes the end of the name, so "a/" yields a last empty part, which is dropped.
  // "a/../b" is refused although it would stay inside. A name such as "./" gives an empty list,
  // which is not the same as none.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    // Tests the first component kept, so "./C:/x" is refused as well, since "." adds nothing to
    // the list.
    if (parts.empty() && is_drive(part)) return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Opening with ZIP_CHECKCONS does the whole check; no entry is opened or unpacked.
Result<void> check_archive(const fs::path& archive) {
  int code = 0;
  Archive z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!z) return fail(open_error_text(code));
  return {};
}

Result<void> extract_confined(const fs::path& archive, const fs::path& destination, std::uint64_t max_total_bytes) {
  int code = 0;
  Archive z(zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!z) return fail(open_error_text(code));

  struct Planned {
    zip_uint64_t index;
    std::vector<std::string> parts;
    bool folder;
  };
  std::vector<Planned> plan;
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::uint64_t declared = 0;
  // Every entry is judged before the first byte is written.
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    if (zip_stat_index(z.get(), index, 0, &stat) != 0) return fail(zip_error_strerror(zip_get_error(z.get())));
    std::string name = stat.name != nullptr ? stat.name : "";
    if (auto refused = refused_type(z.get(), index, name)) return fail(*refused);
    auto parts = confined_components(name);
    if (!parts) return fail(fmt::format("Archive entry '{}' leads outside the destination folder", name));
    bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    if (parts->empty()) {
      // A folder entry such as "./" means the destination itself, so there is nothing to plan.
      if (folder) continue;
      return fail(fmt::format("Archive entry '{}' has no file name", name));
    }
    // An early stop on declared sizes: with a limit of 100, entries of 60 and 50 fail at the
    // second. Entries without a stated size are left to the budget in write_entry.
    if ((stat.valid & ZIP_STAT_SIZE) != 0) declared += stat.size;
    if (declared > max_total_bytes) return fail("Archive expands beyond its size limit");
    plan.push_back({index, std::move(*parts), folder});
  }

  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return fail(fmt::format("{}: {}", destination.string(), ec.message()));
  std::uint64_t budget = max_total_bytes;
  for (const auto& entry : plan) {
    // For a folder all components are created, for a file all but the last: "a/b/" makes two
    // folders, "a/b.txt" one. The subtraction cannot wrap, as entries without components never
    // reach the plan.
    auto parent = make_folders(destination, entry.parts, entry.folder ? entry.parts.size() : entry.parts.size() - 1);
    if (!parent) return std::unexpected(parent.error());
    if (entry.folder) continue;
    if (auto written = write_entry(z.get(), entry.index, *parent / entry.parts.back(), budget); !written) return written;
  }
  return {};
}

}  // namespace vk::zip
