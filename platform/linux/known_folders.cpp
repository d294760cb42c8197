/*
 * Finds the user's standard folders and the running executable from environment variables, the
 * password database, user-dirs.dirs and /proc. The data, config and cache folders share one rule
 * in xdg_base, which builds on home_dir, and the documents folder falls back to a file below the
 * config folder. The optional results are empty when no usable path is found; none of the
 * functions checks that a folder exists.
 */
#include "vk/platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

namespace vk::platform {
namespace fs = std::filesystem;

namespace {

// Guards both variables below, which are written together.
std::mutex g_exe_mutex;
std::optional<fs::path> g_exe_override;
bool g_exe_overridden = false;

// A variable set to an empty text counts as unset.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// An XDG base folder from its variable when it is absolute, else home + fallback.
std::optional<fs::path> xdg_base(const char* var, const char* fallback) {
  if (auto v = env(var); v && fs::path(*v).is_absolute()) return fs::path(*v);
  auto home = home_dir();
  // A relative home names no folder the user could mean.
  if (!home || !home->is_absolute()) return std::nullopt;
  return *home / fallback;
}

// One value of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::optional<fs::path> read_user_dirs_value(const fs::path& file, const std::string& key) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // The key must begin the line, apart from leading blanks; other lines are passed over.
    if (line.compare(start, key.size(), key) != 0) continue;
    size_t eq = line.find('=', start + key.size());
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // "$HOME" is 5 characters long: with home "/home/u", "$HOME/Documents" becomes
    // "/home/u/Documents".
    if (value.starts_with("$HOME")) {
      auto home = home_dir();
      if (!home) return std::nullopt;
      value = home->string() + value.substr(5);
    }
    // The first line that has the key and a '=' decides; an unusable value ends the search instead
    // of moving on to a later line.
    if (value.empty() || !fs::path(value).is_absolute()) return std::nullopt;
    return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> executable_path() {
  {
    std::lock_guard lock(g_exe_mutex);
    // The lock ends with this block, so the link is read without holding it.
    if (g_exe_overridden) return g_exe_override;
  }
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

void set_executable_path_for_testing(std::optional<fs::path> path) {
  std::lock_guard lock(g_exe_mutex);
  // Read before the move below. Passing an empty optional switches back to the real lookup.
  g_exe_overridden = path.has_value();
  g_exe_override = std::move(path);
}

std::optional<fs::path> home_dir() {
  if (auto h = env("HOME")) return fs::path(*h);
  // The password entry serves when HOME is unset or empty. Its text is copied at once, as a later
  // getpwuid call may overwrite the record.
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    return fs::path(pw->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> roaming_app_data_dir() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

std::optional<fs::path> config_home_dir() { return xdg_base("XDG_CONFIG_HOME", ".config"); }

std::optional<fs::path> cache_home_dir() { return xdg_base("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> xdg_documents_dir() {
  // The environment wins over the file; a relative value is ignored.
  if (auto v = env("XDG_DOCUMENTS_DIR"); v && fs::path(*v).is_absolute()) return fs::path(*v);
  auto config = config_home_dir();
  if (!config) return std::nullopt;
  return read_user_dirs_value(*config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR");
}

fs::path temp_dir() {
  if (auto t = env("TMPDIR"); t && fs::path(*t).is_absolute()) return fs::path(*t);
  return fs::path("/tmp");
}

}  // namespace vk::platform
