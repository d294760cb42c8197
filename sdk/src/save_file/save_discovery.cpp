/*
 * Scans directories to find save files, pick a save folder and group the saves into accounts.
 * list_save_files supplies the newest-first list the rest builds on: newest_save_file takes its
 * front and discover_save_accounts the first entry per id. newest_save_file and
 * detect_save_data_dir call each other, but the detector always passes a folder, so the recursion
 * stops there. Display names come from a "Logs" folder beside the save folder's parent, joined to
 * the saves by lower-case account id.
 */
#include "save_file/save_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <re2/re2.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "game/game_discovery.h"
#include "game/game_prefix.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::save_file {
namespace fs = std::filesystem;

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed opendir never reaches closedir.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

uint64_t nanoseconds(const struct stat& st) {
  // A time before 1970 counts as 0. Cast to unsigned it would become huge and sort as the newest.
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
}

// Follows links, unlike the status call in list_save_files. None means the time could not be read,
// which differs from a time of 0.
std::optional<uint64_t> modified_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return nanoseconds(st);
}

// Only the file's extension is lowered, so the caller must pass ext_with_dot in lower case. A file
// named just ".save" has no extension and does not match.
bool has_extension(const fs::path& name, std::string_view ext_with_dot) {
  return text::ascii_lower(name.extension().string()) == ext_with_dot;
}

// The path's parent the way a path's components see it: none for an empty
// path or a root, "" for a bare name.
std::optional<fs::path> parent_of(fs::path p) {
  // Without this step the parent of "a/b/" would be "a/b", one level short.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "a/b/" is "a/b"
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

// Without an underscore, find gives npos and the whole stem is kept. "1234567890_2" and
// "1234567890" therefore give the same id.
std::string account_id_of(std::string_view stem) { return text::ascii_lower(stem.substr(0, stem.find('_'))); }

// True for an empty string, so callers check the length first.
bool all_of_kind(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unicode white space, spelled out: RE2's \s covers ASCII only.
constexpr const char* kIdPattern = R"re(-epicuserid=([0-9a-fA-F]{32}))re";
// Group 1 holds a quoted name, which may contain spaces; group 2 holds a bare one, which ends at
// white space.
constexpr const char* kNamePattern = R"re(-epicusername=(?:"([^"]+)"|([^\t\n\x0B\f\r\x{85}\p{Z}]+)))re";

// Both patterns are fixed; RE2 objects may be shared between threads.
const RE2& epic_id_regex() {
  // Compiled on first use; the language makes this initialization thread-safe.
  static const RE2 re(kIdPattern);
  return re;
}

const RE2& epic_name_regex() {
  static const RE2 re(kNamePattern);
  return re;
}

// Lower-case account id to display name, from the newest log file first.
std::map<std::string, std::string> names_from_logs(const fs::path& log_dir) {
  std::map<std::string, std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(log_dir.c_str()));
  if (!dir) return names;
  struct LogFile {
    fs::path path;
    std::optional<uint64_t> modified;
  };
  std::vector<LogFile> logs;
  while (dirent* e = ::readdir(dir.get())) {
    fs::path name(e->d_name);
    if (name == "." || name == ".." || !has_extension(name, ".log")) continue;
    fs::path path = log_dir / name;
    logs.push_back(LogFile{path, modified_time(path)});
  }
  // Ascending with unreadable times first, then reversed: newest first, and
  // files whose time cannot be read last.
  std::stable_sort(logs.begin(), logs.end(),
                   [](const LogFile& a, const LogFile& b) { return a.modified < b.modified; });
  std::reverse(logs.begin(), logs.end());

  const RE2& id_re = epic_id_regex();
  const RE2& name_re = epic_name_regex();
  // With a broken pattern no names are returned, and the accounts fall back to their ids.
  if (!id_re.ok() || !name_re.ok()) {
    spdlog::error("{}", id_re.ok() ? "valid epic name regex" : "valid epic id regex");
    return names;
  }
  for (const auto& log : logs) {
    auto content = files::read_bytes(log.path);
    if (!content || !text::is_valid_utf8(*content)) continue;
    for (std::string_view line : text::split_lines(*content)) {
      if (line.ends_with('\r')) line.remove_suffix(1);

      re2::StringPiece id_match;
      if (!RE2::PartialMatch(line, id_re, &id_match)) continue;
      // The match points into the file's content, so it is copied here, in lower case to agree
      // with account_id_of.
      std::string id = text::ascii_lower(std::string_view(id_match.data(), id_match.size()));
      // Logs are read newest first, so the first name found for an id stays and older ones are
      // ignored.
      if (names.contains(id)) continue;
      // Slot 0 is the whole match. The alternative that took no part leaves its slot empty, which
      // tells the quoted form from the bare one.
      re2::StringPiece groups[3];
      if (!name_re.Match(line, 0, line.size(), RE2::UNANCHORED, groups, 3)) continue;
      std::string_view raw = !groups[1].empty() ? std::string_view(groups[1].data(), groups[1].size())
                                                : std::string_view(groups[2].data(), groups[2].size());
      std::string_view display = text::trim(raw);
      // A blank name is not stored, so a later line or an older log can still supply one.
      if (!display.empty()) names.emplace(std::move(id), std::string(display));
    }
  }
  return names;
}

}  // namespace

bool is_save_account_id(std::string_view stem) {
  std::string_view prefix = stem;
  if (size_t underscore = stem.find('_'); underscore != std::string_view::npos) {
    std::string_view suffix = stem.substr(underscore + 1);
    // "1234567890_" fails for its empty suffix, and "1234567890_1_2" fails because the second
    // underscore is not a digit.
    if (suffix.empty() || !all_of_kind(suffix, is_digit)) return false;
    prefix = stem.substr(0, underscore);
  }
  if (prefix.size() == 32) return all_of_kind(prefix, is_hex);
  if (prefix.size() >= 10 && prefix.size() <= 20) return all_of_kind(prefix, is_digit);
  return false;
}

std::vector<SaveFileEntry> list_save_files(const fs::path& folder) {
  std::vector<SaveFileEntry> entries;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return entries;
  // The descriptor belongs to the directory stream and is closed with it, so it must not be closed
  // separately.
  const int fd = ::dirfd(dir.get());
  while (dirent* e = ::readdir(dir.get())) {
    fs::path name(e->d_name);
    if (!has_extension(name, ".save")) continue;
    std::string stem = name.stem().string();
    if (!text::is_valid_utf8(stem) || !is_save_account_id(stem)) continue;
    // Linux listings carry no times: one status call per candidate, without
    // following links, so links and folders are told apart as well.
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back(SaveFileEntry{nanoseconds(st), folder / name});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const SaveFileEntry& a, const SaveFileEntry& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    // The path breaks ties, so the result does not depend on the order in which the directory is
    // read.
    return a.path < b.path;
  });
  return entries;
}

std::optional<fs::path> newest_save_file(const std::optional<fs::path>& folder) {
  // A given folder without saves yields none; detection is used only when no folder was passed.
  std::optional<fs::path> dir = folder ? folder : detect_save_data_dir();
  if (!dir) return std::nullopt;
  auto entries = list_save_files(*dir);
  if (entries.empty()) return std::nullopt;
  return entries.front().path;
}

std::optional<fs::path> detect_save_data_dir() {
  auto docs = game_prefix::documents_dir();
  if (!docs) return std::nullopt;
  if (auto game = game_discovery::find_running_game_install()) {
    // The running game's folder counts only if it holds a save; otherwise the search goes on with
    // the fixed folders.
    if (newest_save_file(game->save_data_path)) return game->save_data_path;
  }
  std::optional<fs::path> best;
  uint64_t best_time = 0;
  for (std::string_view rel : {game_discovery::kSteamSaveDir, game_discovery::kEpicSaveDir}) {
    fs::path candidate = *docs / rel;
    std::error_code ec;
    if (!fs::is_directory(candidate, ec)) continue;
    auto newest = newest_save_file(candidate);
    if (!newest) continue;
    auto time = modified_time(*newest);
    // The file can vanish between the listing and this second status call.
    if (!time) continue;
    // Testing best as well lets a save with time 0 be chosen. The strict comparison keeps the
    // earlier folder on equal times.
    if (!best || *time > best_time) {
      best = candidate;
      best_time = *time;
    }
  }
  return best;
}

std::vector<SaveAccount> discover_save_accounts(const std::optional<fs::path>& folder) {
  std::vector<SaveAccount> accounts;
  std::optional<fs::path> dir = folder ? folder : detect_save_data_dir();
  if (!dir) return accounts;

  std::map<std::string, std::string> names;
  // For "/a/b/c" the logs are looked for in "/a/Logs". A path too short for two steps up leaves
  // the names empty.
  if (auto parent = parent_of(*dir)) {
    if (auto grandparent = parent_of(*parent)) names = names_from_logs(*grandparent / "Logs");
  }

  std::set<std::string> seen;
  for (const auto& entry : list_save_files(*dir)) {
    std::string stem = entry.path.stem().string();
    if (!text::is_valid_utf8(stem)) stem.clear();
    std::string id = account_id_of(stem);
    // The list is newest first, so the first entry of an id is its newest save and later ones are
    // dropped.
    if (!seen.insert(id).second) continue;
    auto it = names.find(id);
    std::string display = it != names.end() ? std::string(text::trim(it->second)) : std::string();
    if (display.empty()) display = "Account (" + id + ")";
    accounts.push_back(SaveAccount{id, std::move(display), entry.path});
  }
  return accounts;
}

}  // namespace vk::save_file
