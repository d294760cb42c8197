/*
 * Resolves the Documents folder the game writes to by trying sources from most to least specific.
 * A running game's environment gives its Wine prefix; failing that, Steam's roots and the
 * libraries named in their libraryfolders.vdf are searched for the game's Proton prefix, and last
 * come the desktop's own folders. Order matters throughout, because the first match wins.
 */
#include "game/game_prefix.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "game/game_discovery.h"
#include "game/processes.h"
#include "utils/files.h"
#include "utils/text.h"
#include "vk/platform/known_folders.h"

namespace vk::game_prefix {
namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Returns an empty string when neither source has a name; prefix_documents_dir skips empty names.
std::string own_user_name() {
  if (const char* u = std::getenv("USER"); u != nullptr && *u != '\0') return u;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return {};
}

// Steam's usual install places: the ~/.steam links, the XDG data folder and the Flatpak sandbox.
std::vector<fs::path> steam_roots() {
  std::vector<fs::path> roots;
  auto home = platform::home_dir();
  // A relative home would make these paths depend on the current directory, so it is ignored.
  if (home && home->is_absolute()) {
    roots.push_back(*home / ".steam" / "steam");
    roots.push_back(*home / ".steam" / "root");
  }
  if (auto data = platform::roaming_app_data_dir()) roots.push_back(*data / "Steam");
  if (home && home->is_absolute()) roots.push_back(*home / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
  return roots;
}

struct VdfToken {
  enum Kind { String, Open, Close } kind;
  std::string text;
};

// Splits the text into quoted strings and braces; blanks and unquoted words are dropped. Since
// strings are consumed whole, a "//" inside quotes does not start a comment.
std::vector<VdfToken> vdf_tokens(std::string_view s) {
  std::vector<VdfToken> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '{' || c == '}') {
      out.push_back({c == '{' ? VdfToken::Open : VdfToken::Close, {}});
      ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      size_t nl = s.find('\n', i);
      i = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (c == '"') {
      std::string text;
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) {
          char e = s[i + 1];
          // Only \n and \t are translated; any other escaped character stands for itself, so two
          // backslashes become one and \" does not end the string.
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
          i += 2;
        } else {
          text += s[i++];
        }
      }
      // For an unterminated string this moves i past the end, which the outer loop's test also
      // accepts as finished.
      ++i;  // closing quote
      out.push_back({VdfToken::String, std::move(text)});
    } else {
      ++i;
    }
  }
  return out;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<fs::path> parse_library_folders_vdf(std::string_view text) {
  std::vector<fs::path> out;
  auto tokens = vdf_tokens(text);
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    if (t.kind == VdfToken::Open) {
      ++depth;
    } else if (t.kind == VdfToken::Close) {
      --depth;
    } else if (i + 1 < tokens.size() && tokens[i + 1].kind == VdfToken::String) {
      // Current files: "libraryfolders" { "0" { "path" "..." } }; older ones
      // listed "1" "/path" straight inside "libraryfolders".
      const std::string& value = tokens[i + 1].text;
      // Digit keys count only at depth 1. Deeper ones, such as the app ids in "apps" { "252950"
      // "123" }, are not paths.
      bool is_path = (depth >= 2 && text::iequals_ascii(t.text, "path")) || (depth == 1 && all_digits(t.text));
      if (is_path && !value.empty()) out.emplace_back(value);
      ++i;  // the value is not a key
    }
  }
  return out;
}

// A folder can appear twice, for example when a root's file lists the root itself;
// game_documents_dir takes the first match, so repeats only cost another look.
std::vector<fs::path> steam_library_folders() {
  std::vector<fs::path> out;
  for (const auto& root : steam_roots()) {
    if (!is_dir(root)) continue;
    out.push_back(root);
    auto vdf = files::read_all(root / "steamapps" / "libraryfolders.vdf");
    if (!vdf) continue;
    for (auto& lib : parse_library_folders_vdf(*vdf)) {
      if (lib.is_absolute() && is_dir(lib)) out.push_back(std::move(lib));
    }
  }
  return out;
}

std::optional<fs::path> prefix_documents_dir(const fs::path& prefix, std::string_view unix_user) {
  if (!prefix.is_absolute()) return std::nullopt;
  fs::path users = prefix / "drive_c" / "users";
  std::string own = own_user_name();
  for (std::string_view user : {std::string_view("steamuser"), unix_user, std::string_view(own)}) {
    // The name must be a single folder below users: ".." would lead out to drive_c, and a name
    // starting with "/" would replace the whole path when joined.
    if (user.empty() || user == "." || user == ".." || user.find('/') != std::string_view::npos) continue;
    if (is_dir(users / user)) return users / user / "Documents";
  }
  return std::nullopt;
}

std::optional<fs::path> game_documents_dir() {
  for (const auto& p : processes::list_processes()) {
    if (!game_discovery::is_game_process_name(p.name)) continue;
    auto prefix = processes::process_wine_prefix(p.pid);
    if (!prefix) continue;
    // Passes the game process's own USER, since the game may run under a different account from
    // this program.
    if (auto docs = prefix_documents_dir(*prefix, processes::process_env_value(p.pid, "USER").value_or(""))) {
      return docs;
    }
  }
  for (const auto& lib : steam_library_folders()) {
    fs::path prefix = lib / "steamapps" / "compatdata" / kSteamAppId / "pfx";
    if (auto docs = prefix_documents_dir(prefix)) return docs;
  }
  return std::nullopt;
}

// Searches afresh on every call, so the answer can change when the game starts or stops, for
// instance from Steam's prefix to the one the running game uses.
std::optional<fs::path> documents_dir() {
  // The game's files live in its Wine prefix, so that prefix's Documents comes first.
  if (auto docs = game_documents_dir()) return docs;
  if (auto docs = platform::xdg_documents_dir(); docs && docs->is_absolute()) return docs;
  if (auto home = platform::home_dir()) {
    fs::path docs = *home / "Documents";
    if (docs.is_absolute()) return docs;
  }
  return std::nullopt;
}

}  // namespace vk::game_prefix
