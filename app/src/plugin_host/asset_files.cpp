/*
 * Reads, writes, lists and clears a plugin's assets and copies a chosen file into them. Names for
 * writing go through resolve_plugin_asset_path_for_write, which works on the text alone, while
 * read_file_under_roots compares a canonical path with the given roots. An import runs in a fixed
 * order: find the source, clean the name, check its extension, read the bytes within the size cap,
 * pick a stored name, then write through a temporary file. Picking the name needs the bytes,
 * because a file with equal content is reused.
 */
#include "plugin_host/asset_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "utils/files.h"
#include "utils/join.h"
#include "utils/text.h"

namespace vk::plugin_host {
namespace fs = std::filesystem;

namespace {

// read_file takes files of any kind of content, but not without end.
constexpr size_t kMaxReadFileBytes = size_t{256} << 20;

// Component-wise: "/a/Database" does not lie inside "/a/Data".
bool lies_inside(const fs::path& path, const fs::path& folder) {
  // The folder is a prefix when all its components matched; the four-iterator form also stops at
  // the end of a shorter path. A trailing slash on the folder adds an empty last component, and
  // then nothing below it matches.
  auto folder_end = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
  return folder_end == folder.end();
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

// Slashes are absent because the caller has already cut the name at its last separator. 127 to 159
// are DEL and the C1 control characters.
bool is_unsafe_name_char(char32_t c) {
  if (c < 32 || (c >= 127 && c <= 159)) return true;
  switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|': return true;
    default: return false;
  }
}

std::string_view trim_chars(std::string_view s, std::string_view chars) {
  size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(chars);
  return s.substr(first, last - first + 1);
}

// The text after the last dot; none for a name without one.
std::optional<std::string> extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

// The value same means a regular file with exactly these bytes, other a name that is taken or
// cannot be compared, free a name with nothing found at it.
enum class Candidate { same, other, free };

Candidate compare_candidate(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    // Not there at all (a dangling link counts as unusable, not free).
    std::error_code link_ec;
    return fs::exists(fs::symlink_status(path, link_ec)) ? Candidate::other : Candidate::free;
  }
  if (!fs::is_regular_file(status)) return Candidate::other;
  auto size = fs::file_size(path, ec);
  if (ec || size != bytes.size()) return Candidate::other;
  auto existing = files::read_bytes(path, kMaxImportBytes);
  if (!existing || *existing != bytes) return Candidate::other;
  return Candidate::same;
}

// Writes the bytes beside the target under a temporary name, then renames.
std::optional<std::string> store_import(const fs::path& assets_dir, const std::string& name, std::string_view bytes) {
  fs::path temp = assets_dir / ("." + name + ".importing");
  // O_TRUNC reuses a leftover from an interrupted import, and O_NOFOLLOW makes the open fail when
  // the temporary name is a link. Being in the target's folder lets the rename replace the name in
  // one step.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return files::errno_text(errno);
  bool written = files::write_fully(fd, bytes.data(), bytes.size());
  // errno is saved at once, since later calls such as close may overwrite it before the message is
  // built.
  int write_errno = errno;
  bool synced = written && ::fsync(fd) == 0;
  if (written && !synced) write_errno = errno;
  ::close(fd);
  std::error_code ec;
  if (written && synced) {
    fs::rename(temp, assets_dir / name, ec);
    if (!ec) return std::nullopt;
  }
  // Either ec holds the rename failure or write_errno the write or sync failure, with EIO standing
  // in for 0. The text is built before remove, which reuses ec.
  std::string why = ec ? error_text(ec) : files::errno_text(write_errno != 0 ? write_errno : EIO);
  fs::remove(temp, ec);
  return why;
}

}  // namespace

std::optional<fs::path> resolve_plugin_asset_path_for_write(const fs::path& plugin_dir, std::string_view name) {
  std::string rest(name);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // A leading slash would make the rest absolute, and joining it would then discard
  // plugin_dir/assets. A name of slashes only is erased entirely, because npos removes everything.
  rest.erase(0, rest.find_first_not_of('/'));
  if (rest.empty()) return std::nullopt;
  // For "icons/a.png" the pieces are "icons" and "a.png"; start then becomes 11 + 1 = 12, past the
  // size, and the loop ends.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = std::min(rest.find('/', start), rest.size());
    std::string_view piece = std::string_view(rest).substr(start, end - start);
    if (piece == ".." || piece.find(':') != std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
  return plugin_dir / "assets" / rest;
}

bool write_plugin_asset(const fs::path& plugin_dir, std::string_view name, std::string_view bytes) {
  auto target = resolve_plugin_asset_path_for_write(plugin_dir, name);
  if (!target) return false;
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  // Whole or not at all: a crash or a full disk never leaves half a file.
  return files::write_whole(*target, bytes).has_value();
}

bool clear_plugin_asset_dir(const fs::path& plugin_dir, std::string_view name) {
  auto folder = resolve_plugin_asset_path_for_write(plugin_dir, name);
  if (!folder) return false;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return false;
  bool all_deleted = true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // Following links: a link to a folder is kept, a link to a file deleted.
    if (!it->is_regular_file(entry_ec) || entry_ec) continue;
    if (!fs::remove(it->path(), entry_ec) || entry_ec) all_deleted = false;
  }
  // A failed step of the iterator ends the loop and leaves ec set, so a partly listed folder also
  // gives false.
  return all_deleted && !ec;
}

std::vector<std::string> list_plugin_assets(const fs::path& plugin_dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(plugin_dir / "assets", ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // The link test comes first because is_directory follows links.
    if (it->is_symlink(entry_ec) || entry_ec) continue;
    if (it->is_directory(entry_ec) || entry_ec) continue;
    std::string file_name = it->path().filename().native();
    if (!text::is_valid_utf8(file_name)) continue;
    names.push_back(std::move(file_name));
  }
  return names;
}

std::optional<std::string> read_file_under_roots(const fs::path& path, const std::vector<fs::path>& roots) {
  std::error_code ec;
  // Links and ".." are resolved before the comparison, so the roots must be given in canonical
  // form too. The read below uses the canonical path, not the one passed in.
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  auto root = std::find_if(roots.begin(), roots.end(), [&](const fs::path& r) { return lies_inside(canonical, r); });
  if (root == roots.end()) return std::nullopt;
  auto bytes = files::read_bytes(canonical, kMaxReadFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::string> asset_import_collect(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const auto& entry : extensions) {
    std::string_view e = text::trim(entry);
    // ".PNG" becomes "png". For an entry of dots only the search gives npos, which min turns into
    // the full length, so it ends up empty and is dropped.
    e.remove_prefix(std::min(e.find_first_not_of('.'), e.size()));
    if (!e.empty()) out.push_back(text::ascii_lower(e));
  }
  return out;
}

std::string usable_asset_file_name(std::string_view wanted) {
  size_t cut = wanted.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? wanted : wanted.substr(cut + 1);
  last = text::trim(last);
  std::string cleaned;
  for (size_t i = 0; i < last.size();) {
    size_t start = i;
    char32_t c = text::utf8_next(last, i);
    if (is_unsafe_name_char(c)) {
      cleaned += '_';
    } else {
      cleaned.append(last.substr(start, i - start));
    }
  }
  // "pics/a?b.png" comes out as "a_b.png", while ".." ends up empty, which the import refuses.
  return std::string(trim_chars(cleaned, " ."));
}

std::string choose_asset_file_name(const fs::path& assets_dir, const std::string& usable, std::string_view bytes) {
  auto extension = extension_of(usable);
  // For "logo.png" the stem is 8 - 3 - 1 = 4 characters long, so the second candidate is "logo
  // (2).png".
  std::string stem = extension ? usable.substr(0, usable.size() - extension->size() - 1) : usable;
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = usable;
    if (n > 1) {
      candidate = stem + " (" + std::to_string(n) + ")";
      if (extension) candidate += "." + *extension;
    }
    // Each step needs an existing file, so the search ends.
    if (compare_candidate(assets_dir / candidate, bytes) != Candidate::other) return candidate;
  }
}

platform::FileDialog asset_import_dialog(const AssetImportOptions& options) {
  platform::FileDialog dialog;
  dialog.mode = platform::FileDialogMode::open_file;
  if (options.title) dialog.title = *options.title;
  auto extensions = asset_import_collect(options.extensions);
  if (!extensions.empty()) dialog.filters.push_back({options.filter_name.value_or("Files"), std::move(extensions)});
  return dialog;
}

ImportOutcome import_asset_via_dialog(const fs::path& assets_dir, const AssetImportOptions& options,
                                      const platform::FileDialog& dialog, const DialogRunner& run_dialog) {
  auto fail = [](std::string message) { return ImportOutcome{std::nullopt, std::move(message)}; };
  auto extensions = asset_import_collect(options.extensions);

  fs::path source;
  if (options.path) {
    source = *options.path;
  } else {
    auto chosen = run_dialog(dialog);
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return {};
    source = chosen->front();
  }

  std::string wanted = options.name ? *options.name : text::utf8_lossy(source.filename().native());
  std::string usable = usable_asset_file_name(wanted);
  if (usable.empty()) return fail(wanted + " is not a usable file name");
  // The test uses the cleaned name to be stored, so an options.name without an extension is
  // refused when extensions are given, whatever the source is called. An empty list accepts any
  // extension.
  if (!extensions.empty()) {
    auto extension = extension_of(usable);
    if (!extension || std::find(extensions.begin(), extensions.end(), text::ascii_lower(*extension)) ==
                          extensions.end()) {
      return fail(usable + " is not one of: " + join_with_separator(extensions, ", "));
    }
  }

  std::string shown = text::utf8_lossy(source.native());
  std::error_code ec;
  auto status = fs::status(source, ec);
  if (ec) return fail("could not read " + shown + ": " + error_text(ec));
  if (fs::is_directory(status)) return fail(shown + " is not a file");
  // This look refuses a big file before reading it; when the size cannot be had, the capped read
  // decides.
  auto size = fs::file_size(source, ec);
  if (!ec && size > kMaxImportBytes) return fail(shown + " is larger than 64 MB");

  // The cap holds even when the file grows between the two looks.
  auto bytes = files::read_bytes(source, kMaxImportBytes);
  if (!bytes) return fail("could not read " + shown + ": " + bytes.error().message());

  fs::create_directories(assets_dir, ec);
  if (ec) return fail("could not create the assets folder: " + error_text(ec));

  std::string stored = choose_asset_file_name(assets_dir, usable, *bytes);
  // choose_asset_file_name returns a taken name only when that file holds the same bytes, so there
  // is nothing to write.
  if (fs::exists(assets_dir / stored, ec)) return {stored, std::nullopt};
  if (auto why = store_import(assets_dir, stored, *bytes)) return fail("could not copy into the assets folder: " + *why);
  return {stored, std::nullopt};
}

}  // namespace vk::plugin_host
