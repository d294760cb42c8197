/*
 * Changes one setting inside an encrypted save file, or puts a backup in place of the save, so
 * that the save's own name is switched to finished content in one rename. An edit finds the
 * setting's row, patches its bytes in the decrypted payload, encrypts it again and writes the
 * whole file to a temporary name. Only when that file passes check_save_crc is the old save copied
 * to a backup and the temporary file renamed over it. A restore tests the backup first, copies the
 * current save, then swaps through a temporary file as well. Both stop at once when the hook says
 * the game is running.
 */
#include "save_file/settings_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "save_file/file_io.h"
#include "save_file/save_discovery.h"
#include "save_file/settings_list.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::save_file {
namespace fs = std::filesystem;
namespace {

std::unexpected<SdkError> parse_error(std::string message) { return std::unexpected(SdkError::parse(std::move(message))); }
std::unexpected<SdkError> io_error(int err) { return std::unexpected(SdkError::io_errno(err)); }

// Backups of one save taken within the same millisecond step to the next
// free millisecond; this bounds the search.
constexpr int kMaxBackupNameTries = 10'000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<bool> parse_boolean(std::string_view s) {
  if (s == "true") return true;
  if (s == "false") return false;
  return std::nullopt;
}

// Parsing as 64 bits first lets the range test see the true number: "2147483648" is refused here
// instead of wrapping to a negative value.
std::optional<int32_t> parse_integer(std::string_view s) {
  auto v = text::parse_decimal_i64(s);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

// Digits with an optional plus sign; "-0" is no byte value.
std::optional<uint8_t> parse_byte(std::string_view s) {
  if (s.starts_with('-')) return std::nullopt;
  auto v = text::parse_decimal_i64(s);
  // A leading minus was refused above, so only the upper bound is tested: 255 passes, 256 does
  // not.
  if (!v || *v > 255) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

// A plain decimal: sign, digits with an optional point (a digit beside it)
// and an optional exponent. Words such as "inf" and hexadecimal are refused.
bool is_decimal_number(std::string_view s) {
  size_t i = 0;
  // Moves i past a run of digits and returns its length, so an empty run can be told from a real
  // one.
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < s.size() && s[i] == '.') {
    ++i;
    // Digits on both sides of the point are added up, so "5." and ".5" pass while "." alone leaves
    // zero and is refused.
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Anything left over refuses the text: "1.5x" stops at index 3 of 4.
  return i == s.size();
}

// Finite single-precision values only; a number too small for a float
// becomes zero (or a subnormal), one too large is refused.
std::optional<float> parse_float(std::string_view s) {
  if (!is_decimal_number(s)) return std::nullopt;
  // The process locale may use a comma as decimal point, and "1.5" would then be read as 1. The
  // "C" locale is created on the first call and kept for the life of the process.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  // strtof_l needs a terminating zero, which a string_view does not promise.
  std::string text(s);
  float value = strtof_l(text.c_str(), nullptr, c_locale);
  // A number past the float range comes back as infinity: "1e39" ends here.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The host's byte order is copied as it is, so the result is little-endian on a little-endian
// host. There is no bounds test here; callers ask fits first.
void put_le(std::string& d, size_t at, const void* bytes, size_t n) { std::memcpy(d.data() + at, bytes, n); }

// Written as a subtraction because at + n could wrap round; the first test keeps the subtraction
// itself from wrapping. With 100 bytes, four bytes fit at 96 but not at 97.
bool fits(const std::string& d, size_t at, size_t n) { return at <= d.size() && d.size() - at >= n; }

// Writes the value's bytes for the row into the decrypted payload.
SdkResult<void> patch_payload(std::string& d, const SaveSetting& row, std::string_view value) {
  const std::unexpected<SdkError> outside = parse_error("the setting lies outside the save data; list the settings again");
  // Row offsets count from 24 bytes into the payload: offset 100 is index 124.
  const size_t p = static_cast<size_t>(row.byte_offset) + 24;
  // Each editable kind changes the payload only after both the value and the range have passed, so
  // a refused edit leaves it as it was.
  switch (row.editor_kind) {
    case SaveEditorKind::ReadOnly: return parse_error("this setting is read-only");
    case SaveEditorKind::Boolean: {
      auto b = parse_boolean(value);
      if (!b) return parse_error("enter true or false");
      if (!fits(d, p, 1)) return outside;
      d[p] = *b ? 1 : 0;
      return {};
    }
    case SaveEditorKind::Integer: {
      if (!fits(d, p, 4)) return outside;
      auto i = parse_integer(value);
      if (!i) return parse_error("enter a whole number");
      put_le(d, p, &*i, 4);
      return {};
    }
    case SaveEditorKind::Float: {
      auto f = parse_float(value);
      if (!f) return parse_error("enter a valid number");
      if (!fits(d, p, 4)) return outside;
      put_le(d, p, &*f, 4);
      return {};
    }
    case SaveEditorKind::Byte: {
      auto b = parse_byte(value);
      if (!b) return parse_error("enter a value from 0 to 255");
      if (!fits(d, p, 1)) return outside;
      d[p] = static_cast<char>(*b);
      return {};
    }
  }
  // Each case above returns, so only a kind without a case gets here, and it counts as not
  // editable.
  return parse_error("this setting is read-only");
}

// memcpy works at any alignment. The caller must make sure that four bytes exist at this position.
uint32_t le_u32(std::string_view f, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, f.data() + at, 4);
  return v;
}

// "A.save" -> "A.save.<suffix>"; a name without extension gets ".<suffix>".
fs::path temp_path(const fs::path& save_path, std::string_view suffix) {
  fs::path p = save_path;
  // replace_extension adds the dot that the suffix lacks. The file stays in the save's directory,
  // because rename cannot move it across file systems.
  return p.replace_extension(std::string(suffix));
}

// Closes the descriptor on early returns. Code that needs the result of close first swaps in -1,
// so the destructor does not close the same number twice.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

SdkResult<void> write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    // write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // The data must reach the disk before a caller renames the file, or a crash could leave the
  // save's name on incomplete contents.
  if (::fsync(fd) != 0) return io_error(errno);
  return {};
}

// Creates or truncates the file and writes the bytes.
SdkResult<void> write_file(const fs::path& path, std::string_view bytes) {
  Fd out;
  out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out.fd < 0) return io_error(errno);
  if (auto r = write_fd(out.fd, bytes); !r) return r;
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(std::exchange(out.fd, -1)) != 0) return io_error(errno);
  return {};
}

SdkResult<std::string> read_file(const fs::path& path) {
  auto bytes = files::read_bytes(path);
  if (!bytes) return std::unexpected(SdkError::io(bytes.error()));
  return std::move(*bytes);
}

// Copies the save to a backup name no file has yet: two edits within one
// millisecond must not overwrite the first copy, which may be the only copy of
// the original save. Returns the name used.
SdkResult<fs::path> copy_to_new_backup(const fs::path& save_path, std::string_view tag, uint64_t millis) {
  auto bytes = read_file(save_path);
  if (!bytes) return std::unexpected(bytes.error());
  struct stat st {};
  // The mask keeps the permission bits and drops the file type; 0666 stands in when stat fails.
  mode_t mode = ::stat(save_path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0666;
  for (int attempt = 0; attempt < kMaxBackupNameTries; ++attempt) {
    fs::path backup = save_backup_path(save_path, tag, millis + static_cast<uint64_t>(attempt));
    Fd out;
    // O_EXCL makes the test for a free name and the creation one step, so no other process can
    // take the name in between. The copy is private to the owner until fchmod gives it the save's
    // mode.
    out.fd = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out.fd < 0) {
      // Only a taken name leads to the next attempt: if 1000 exists, 1001 is tried. Other errors
      // end the search.
      if (errno == EEXIST) continue;
      return io_error(errno);
    }
    if (auto r = write_fd(out.fd, *bytes); !r) return std::unexpected(r.error());
    if (::fchmod(out.fd, mode) != 0) return io_error(errno);
    if (::close(std::exchange(out.fd, -1)) != 0) return io_error(errno);
    return backup;
  }
  return io_error(EEXIST);
}

// rename replaces the target in one step, so a reader finds either the old file or the new one,
// and a failure leaves the old one in place.
SdkResult<void> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return io_error(errno);
  return {};
}

// Components of a path with "/" and "\" both taken as separators; ".." and
// links are left as they are.
std::vector<std::string> path_components(const fs::path& path) {
  // Used to compare paths as text: "/a//./b" becomes "/", "a", "b", and "a\b" equals "a/b". The
  // leading "/" entry keeps absolute and relative paths apart.
  std::vector<std::string> parts;
  const std::string& s = path.native();
  if (!s.empty() && (s[0] == '/' || s[0] == '\\')) parts.emplace_back("/");
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find_first_of("/\\", i);
    if (j == std::string::npos) j = s.size();
    std::string_view part(s.data() + i, j - i);
    // Repeated separators and "." in the middle name nothing.
    if (!part.empty() && !(part == "." && !parts.empty())) parts.emplace_back(part);
    i = j + 1;
  }
  return parts;
}

// A restore writes over a path a plugin gave: only a regular file (not a
// link) named like a save may be replaced.
SdkResult<void> check_restore_target(const fs::path& save_path) {
  struct stat st {};
  // lstat looks at the link itself, so a link fails the regular-file test below. A missing save is
  // an error here, so a restore cannot create one.
  if (::lstat(save_path.c_str(), &st) != 0) return io_error(errno);
  fs::path name = save_path.filename();
  std::string ext = name.extension().string();
  std::string stem = name.stem().string();
  bool save_name = ext.size() == 5 && text::iequals_ascii(ext, ".save") && text::is_valid_utf8(stem) &&
                   is_save_account_id(stem);
  if (!S_ISREG(st.st_mode) || !save_name) return parse_error("the restore target is not a save file");
  return {};
}

}  // namespace

uint64_t unix_millis(std::chrono::system_clock::time_point time) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // Negative counts must become 0 before the cast, which would turn them into huge unsigned
  // numbers.
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

fs::path save_backup_path(const fs::path& save_path, std::string_view tag, uint64_t unix_millis) {
  return fs::path(fmt::format("{}.{}-{}.bak", save_path.native(), tag, unix_millis));
}

SdkResult<void> check_save_crc(const fs::path& path) {
  auto block = read_save_block(path);
  if (!block) return std::unexpected(block.error());
  const std::string_view f = block->file;
  // The file starts with the payload length at 0 and the checksum at 4, followed by the encrypted
  // payload at 8. The checksum covers the encrypted bytes.
  const uint32_t len = le_u32(f, 0);
  if (save_crc32(f.substr(8, len)) != le_u32(f, 4)) return parse_error("the save file failed its Rocket League CRC check");
  // A matching checksum shows only that the bytes are intact; building the list shows that the
  // contents can also be read.
  auto rows = list_save_settings(path);
  if (!rows) return std::unexpected(rows.error());
  return {};
}

SdkResult<fs::path> update_save_setting(const fs::path& save_path, std::string_view setting_id, std::string_view value,
                                        const SaveEditHooks& hooks) {
  if (hooks.game_running()) return parse_error("close Rocket League before changing a save file");
  auto rows = list_save_settings(save_path);
  if (!rows) return std::unexpected(rows.error());
  auto row = std::find_if(rows->begin(), rows->end(), [&](const SaveSetting& r) { return r.id == setting_id; });
  if (row == rows->end()) return parse_error("save setting was not found");

  // The edit is made on a fresh read of the file.
  auto block = read_save_block(save_path);
  if (!block) return std::unexpected(block.error());
  if (auto patched = patch_payload(block->payload, *row, value); !patched) return std::unexpected(patched.error());
  auto key = configured_save_key();
  if (!key) return std::unexpected(key.error());
  std::string cipher = encrypt_save_payload(block->payload, *key);
  std::string& f = block->file;
  const uint32_t len = le_u32(f, 0);
  // The new bytes go back into the same space, so another length would overwrite what follows or
  // leave old bytes behind.
  if (cipher.size() != len) return parse_error("edited save has an unexpected length");
  const uint32_t crc = save_crc32(cipher);
  std::memcpy(f.data() + 4, &crc, 4);
  std::memcpy(f.data() + 8, cipher.data(), len);  // bytes after the payload stay as they were

  const fs::path temp = temp_path(save_path, "save.vostel.tmp");
  if (auto r = write_file(temp, f); !r) return std::unexpected(r.error());
  // A failure here returns before the save is touched or a backup is made.
  if (auto r = check_save_crc(temp); !r) return std::unexpected(r.error());
  // The copy must come before the rename, which takes the old contents away from the save's name.
  auto backup = copy_to_new_backup(save_path, "edit", unix_millis(hooks.clock()));
  if (!backup) return std::unexpected(backup.error());
  if (auto r = rename_over(temp, save_path); !r) return std::unexpected(r.error());
  return *backup;
}

SdkResult<fs::path> restore_save_backup(const fs::path& save_path, const fs::path& backup_path,
                                        const SaveEditHooks& hooks) {
  if (hooks.game_running()) return parse_error("close Rocket League before restoring a save file");
  if (path_components(save_path) == path_components(backup_path))
    return parse_error("choose a backup file rather than the active save");
  if (auto r = check_restore_target(save_path); !r) return std::unexpected(r.error());
  // The backup has to prove readable before anything is written.
  if (auto r = check_save_crc(backup_path); !r) return std::unexpected(r.error());

  auto safety_copy = copy_to_new_backup(save_path, "before-restore", unix_millis(hooks.clock()));
  if (!safety_copy) return std::unexpected(safety_copy.error());
  const fs::path temp = temp_path(save_path, "save.vostel.restore.tmp");
  auto bytes = read_file(backup_path);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto r = write_file(temp, *bytes); !r) return std::unexpected(r.error());
  if (auto r = rename_over(temp, save_path); !r) return std::unexpected(r.error());
  // The rename has already happened, so an error here means the new bytes are in place; the
  // previous save is in the safety copy.
  if (auto r = check_save_crc(save_path); !r) return std::unexpected(r.error());
  return *safety_copy;
}

}  // namespace vk::save_file
