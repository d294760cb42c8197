/*
 * Picks the data directory afresh on each call and reads the portable.txt that can influence the
 * choice. choose_dir tries VOSTEL_BASE_DIR, then the executable's folder if portable mode is on,
 * then the roaming application-data folder, then the temporary one. data_base_dir creates
 * whichever wins. The portable_txt functions layer path, file text and line parsing, and
 * portable_dir uses them to let the file switch itself off.
 */
#include "utils/data_dir.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "utils/files.h"
#include "utils/text.h"
#include "vk/platform/known_folders.h"

namespace vk::data_dir {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The file's presence is enough: an empty portable.txt, or one without a "portable" key, turns
// portable mode on. Only a value that is not truthy, such as "portable=no", turns it off.
std::optional<fs::path> portable_dir() {
  auto txt = portable_txt_path();
  if (!txt) return std::nullopt;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*txt, ec)) || ec) return std::nullopt;
  auto value = portable_txt_value("portable");
  if (value && !parse_truthy(*value)) return std::nullopt;
  fs::path dir = txt->parent_path();
  if (dir.empty()) return std::nullopt;
  return dir;
}

// An empty VOSTEL_BASE_DIR counts as unset. The folder it names is used as it is, without
// kFolderName added.
fs::path choose_dir() {
  if (const char* base = std::getenv("VOSTEL_BASE_DIR"); base != nullptr && *base != '\0') return fs::path(base);
  if (auto dir = portable_dir()) return *dir;
  if (auto roaming = platform::roaming_app_data_dir()) return *roaming / kFolderName;
  return platform::temp_dir() / kFolderName;
}

}  // namespace

fs::path data_base_dir() {
  fs::path dir = choose_dir();
  std::error_code ec;
  // The error_code overload does not throw on a filesystem error, and a directory that already
  // exists is no error.
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "failed to create Vostel data directory %s: %s\n", dir.string().c_str(), ec.message().c_str());
  }
  return dir;
}

std::optional<fs::path> portable_txt_path() {
  auto exe = platform::executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path() / "portable.txt";
}

// With key "portable", the line "Portable = yes\r" gives "yes" and a bare "portable" gives "true".
// "portable=" gives an empty string, which is a value but not a truthy one. The first matching
// line wins, even if a later one differs.
std::optional<std::string> portable_value_in(std::string_view file_text, std::string_view key) {
  size_t pos = 0;
  while (pos < file_text.size()) {
    size_t nl = file_text.find('\n', pos);
    std::string_view line = file_text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // After a last line without a newline, pos moves to the end of the text, which ends the loop.
    pos = nl == std::string_view::npos ? file_text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
    if (size_t eq = line.find('='); eq != std::string_view::npos) {
      if (text::iequals_ascii(text::trim(line.substr(0, eq)), key)) return std::string(text::trim(line.substr(eq + 1)));
    } else if (text::iequals_ascii(line, key)) {
      return std::string("true");
    }
  }
  return std::nullopt;
}

std::optional<std::string> portable_txt_value(std::string_view key) {
  auto path = portable_txt_path();
  if (!path) return std::nullopt;
  auto content = files::read_all(*path);
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;
  return portable_value_in(*content, key);
}

bool portable_txt_flag(std::string_view key) {
  auto value = portable_txt_value(key);
  return value && parse_truthy(*value);
}

bool parse_truthy(std::string_view value) {
  std::string v = text::ascii_lower(value);
  return v == "1" || v == "yes" || v == "true";
}

}  // namespace vk::data_dir
