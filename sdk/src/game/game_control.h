// Ending, starting and restarting the game, and deleting its web cache. The
// game is started through its store's launcher (Steam or the Epic Games
// launcher) by the desktop's URL opener; it is ended with SIGKILL. The process
// list, the signal and the pause between checks go through one replaceable
// seam, so tests reach only processes of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/processes.h"
#include "utils/error.h"

namespace vk::game_control {

// The game's process name, compared ignoring ASCII case.
inline constexpr std::string_view kGameProcessName = "RocketLeague.exe";
inline constexpr std::string_view kSteamUri = "steam://rungameid/252950";
inline constexpr std::string_view kEpicUri =
    "com.epicgames.launcher://apps/"
    "9773aa1aa54f4f7b80e44bef04986cea%3A530145df28a24424923f5828cc9031a1%3ASugar?action=launch&silent=true";
// Restart waits up to this many checks, this far apart, for the game to end.
inline constexpr int kRestartChecks = 60;
inline constexpr std::chrono::milliseconds kRestartCheckPause{250};

struct ProcessSeam {
  std::function<std::vector<processes::ProcessEntry>()> list;
  // Sends SIGKILL; 0 or the errno of the failure.
  std::function<int(std::uint32_t pid)> kill;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The system's seam: /proc, kill(2), sleeping.
ProcessSeam system_process_seam();
// What the functions below use; a test puts its own in place (none puts the
// system's back). Not for use while a game operation runs.
void use_process_seam(std::optional<ProcessSeam> seam);

// A process in state Z (ended, not yet reaped): counts as gone.
bool process_is_zombie(std::uint32_t pid);

// A live (not zombie) process named "RocketLeague.exe" runs.
bool game_process_alive();

// A live process whose name holds "rocketleague" (the game discovery's rule),
// asked through the seam.
bool rocket_league_running();

// SIGKILL to every process named "RocketLeague.exe". A failed signal is an
// error (the system's text) only while that game process still lives; with
// no game running this succeeds.
Result<void> kill_rocket_league();

// The store's launch address for a configured game folder: Steam's when the
// folder, ASCII letters lower-cased, holds "steamapps", "steam\common" or
// "steam/library"; the Epic Games launcher's otherwise (also for "").
std::string_view launch_uri_for(std::string_view game_path);

// Hands the launch address to the URL opener; fails only when the opener
// cannot start (whether the game then starts is not checked).
Result<void> launch_rocket_league(std::string_view game_path);

// Kills the game (its result ignored), waits while it lives (at most 60
// checks 250 ms apart), then launches it.
Result<void> restart_rocket_league(std::string_view game_path);

// "<Documents>/My Games/Rocket League/TAGame/Cache/WebCache".
std::filesystem::path game_web_cache_path(const std::filesystem::path& documents);

// Deletes the game's web cache folder with all it holds; a missing folder is
// success; no Documents folder is "Documents folder is unavailable".
Result<void> game_web_cache_dir();

}  // namespace vk::game_control
