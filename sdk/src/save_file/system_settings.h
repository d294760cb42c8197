// The game's display settings file TASystemSettings.ini: where it is, and the
// window mode it sets. Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vk::save_file {

enum class GameWindowMode : std::uint8_t { Fullscreen, Windowed, Borderless, Unknown };

// "fullscreen", "windowed", "borderless", "unknown": the names plugins see.
std::string_view game_window_mode_name(GameWindowMode mode);

// <Documents>/My Games/Rocket League/TAGame/Config/TASystemSettings.ini, below
// "." when there is no Documents folder. The file need not exist; its folder
// is the game's configuration folder.
std::filesystem::path ta_system_settings_path();

// The window mode the file's [SystemSettings] section sets: fullscreen before
// borderless before windowed. None when the file cannot be read as UTF-8 text.
std::optional<GameWindowMode> read_game_display_settings(
    const std::optional<std::filesystem::path>& path = std::nullopt);

// read_game_display_settings at the default path.
std::optional<GameWindowMode> game_window_mode();

// "1", "yes" or "true" after trimming, ASCII case ignored.
bool system_settings_bool(std::string_view value);

}  // namespace vk::save_file
