/*
 * Works from a process name to a full description of the install: executable path, install root,
 * store, then save folder. Each step feeds the next, and a process that fails one is passed over
 * for the next match. The save folder also depends on game_prefix, which in turn uses the name
 * test defined here.
 */
#include "game/game_discovery.h"

#include <string>
#include <system_error>

#include "game/game_prefix.h"
#include "game/processes.h"
#include "utils/text.h"

namespace vk::game_discovery {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxRootLevels = 10;

// Lower-cases for a containment test against ASCII words. Of the characters
// outside ASCII, only the Kelvin sign lower-cases to an ASCII letter ("k");
// every other one can be kept as it is without changing the answer.
std::string lower_for_ascii_search(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // The loop header has no increment because utf8_next moves i past the character it decodes.
  for (size_t i = 0; i < s.size();) {
    char32_t c = text::utf8_next(s, i);
    if (c == U'\u212A') c = U'k';
    if (c < 0x80) c = static_cast<char32_t>(text::ascii_lower(static_cast<char>(c)));
    text::append_utf8(out, c);
  }
  return out;
}

// The error_code overload makes a missing or unreadable path plain false instead of an exception.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

std::string_view game_platform_name(GamePlatform platform) {
  switch (platform) {
    case GamePlatform::Steam: return "Steam";
    case GamePlatform::Epic: return "Epic";
    case GamePlatform::Unknown: break;
  }
  return "Unknown";
}

std::string_view platform_name(GamePlatform platform) {
  switch (platform) {
    case GamePlatform::Steam: return "steam";
    case GamePlatform::Epic: return "epic";
    case GamePlatform::Unknown: break;
  }
  return "unknown";
}

bool is_game_process_name(std::string_view name) {
  return lower_for_ascii_search(name).find("rocketleague") != std::string::npos;
}

// Has no zombie check, so a game that has ended but is not yet reaped still counts here, unlike in
// game_control::rocket_league_running.
bool is_rocket_league_running() {
  for (const auto& p : processes::list_processes()) {
    if (is_game_process_name(p.name)) return true;
  }
  return false;
}

std::optional<fs::path> find_install_root(const fs::path& exe_path) {
  fs::path dir = exe_path.parent_path();
  for (int level = 0; level < kMaxRootLevels && !dir.empty(); ++level) {
    // For /g/rl/Binaries/Win64/RocketLeague.exe the walk tries Win64, then Binaries, then /g/rl,
    // which holds Binaries and, say, TAGame, and is returned.
    if (is_dir(dir / "Binaries") && (is_dir(dir / "Engine") || is_dir(dir / "TAGame"))) return dir;
    fs::path parent = dir.parent_path();
    // The parent of "/" is "/" itself, so the walk stops there; a relative path ends with an empty
    // parent instead.
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return std::nullopt;
}

std::optional<GameInstall> find_running_game_install() {
  for (const auto& p : processes::list_processes()) {
    if (!is_game_process_name(p.name)) continue;
    auto exe = processes::process_executable_path(p.pid);
    // A path translated from a Windows command line is only put together, not looked up, so its
    // existence is checked here.
    if (!exe || !path_exists(*exe)) continue;
    auto root = find_install_root(*exe);
    if (!root) continue;
    GameInstall install;
    install.pid = p.pid;
    install.exe_path = *exe;
    install.root_dir = *root;
    install.platform = detect_install_platform(*root);
    install.save_data_path = game_save_data_dir(install.platform);
    return install;
  }
  return std::nullopt;
}

// Marker entries on disk outrank words in the path: a root with .egstore but no appinfo.vdf is
// Epic even below a steamapps folder. Among the words, Steam's are tried first.
GamePlatform detect_install_platform(const fs::path& root) {
  if (path_exists(root / "appinfo.vdf")) return GamePlatform::Steam;
  if (is_dir(root / ".egstore")) return GamePlatform::Epic;
  std::string lowered = lower_for_ascii_search(root.string());
  if (lowered.find("steamapps") != std::string::npos || lowered.find("steamlibrary") != std::string::npos) {
    return GamePlatform::Steam;
  }
  if (lowered.find("epic games") != std::string::npos || lowered.find("epicgames") != std::string::npos) {
    return GamePlatform::Epic;
  }
  return GamePlatform::Unknown;
}

fs::path game_save_data_dir(GamePlatform platform) {
  fs::path base = game_prefix::documents_dir().value_or(fs::path("Documents"));
  fs::path steam = base / kSteamSaveDir;
  fs::path epic = base / kEpicSaveDir;
  switch (platform) {
    case GamePlatform::Steam: return steam;
    case GamePlatform::Epic: return epic;
    case GamePlatform::Unknown: break;
  }
  if (is_dir(steam)) return steam;
  if (is_dir(epic)) return epic;
  // With neither folder on disk the Steam path is still returned, so callers can get a folder that
  // does not exist.
  return steam;
}

}  // namespace vk::game_discovery
