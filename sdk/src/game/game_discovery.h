// Finding the game: whether it runs, where the running game is installed,
// which store it came from and where its save files lie. Stateless: every
// call lists the processes and looks at the disk again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vk::game_discovery {

enum class GamePlatform : std::uint8_t { Steam, Epic, Unknown };

std::string_view game_platform_name(GamePlatform platform);  // "Steam", "Epic", "Unknown"
// The lower-case form plugins and the shared state see: "steam", "epic", "unknown".
std::string_view platform_name(GamePlatform platform);

struct GameInstall {
  std::uint32_t pid = 0;
  std::filesystem::path exe_path;        // as the process list reports it
  std::filesystem::path root_dir;        // the folder that holds Binaries
  GamePlatform platform = GamePlatform::Unknown;
  std::filesystem::path save_data_path;  // the platform's save folder
};

// Save folders below the Documents folder, joined as written.
inline constexpr std::string_view kSteamSaveDir = "My Games/Rocket League/TAGame/SaveData/DBE_Production";
inline constexpr std::string_view kEpicSaveDir = "My Games/Rocket League/TAGame/SaveDataEpic/DBE_Production";

// True when a process name, lower-cased by the Unicode rules, contains "rocketleague".
bool is_game_process_name(std::string_view name);

// Any running process named like the game.
bool is_rocket_league_running();

// The first running game process whose install root can be found.
std::optional<GameInstall> find_running_game_install();

// Walks up from the executable's folder (at most 10 folders) to the one that
// holds Binaries beside Engine or TAGame.
std::optional<std::filesystem::path> find_install_root(const std::filesystem::path& exe_path);

GamePlatform detect_install_platform(const std::filesystem::path& root);

// The save folder of a platform under the Documents folder ("Documents" when
// there is none); Unknown takes whichever of Steam's and Epic's exists, Steam first.
std::filesystem::path game_save_data_dir(GamePlatform platform);

}  // namespace vk::game_discovery
