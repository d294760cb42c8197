/*
 * Finds the game's INI file and reduces it to one window mode. A single pass over the text sets
 * two flags, and the mode is chosen only after the last line, so the order of the keys in the file
 * does not matter. No state is kept between calls, so each query reads the file again.
 */
#include "save_file/system_settings.h"

#include <string>

#include "game/game_prefix.h"
#include "utils/data_dir.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::save_file {
namespace fs = std::filesystem;

std::string_view game_window_mode_name(GameWindowMode mode) {
  switch (mode) {
    case GameWindowMode::Fullscreen: return "fullscreen";
    case GameWindowMode::Windowed: return "windowed";
    case GameWindowMode::Borderless: return "borderless";
    case GameWindowMode::Unknown: break;
  }
  return "unknown";
}

fs::path ta_system_settings_path() {
  fs::path base = game_prefix::documents_dir().value_or(fs::path("."));
  return base / "My Games" / "Rocket League" / "TAGame" / "Config" / "TASystemSettings.ini";
}

bool system_settings_bool(std::string_view value) { return data_dir::parse_truthy(text::trim(value)); }

std::optional<GameWindowMode> read_game_display_settings(const std::optional<fs::path>& path) {
  auto content = files::read_all(path ? *path : ta_system_settings_path());
  if (!content || !text::is_valid_utf8(*content)) return std::nullopt;

  bool in_section = false;
  bool fullscreen = false;
  bool borderless = false;
  std::string_view rest = *content;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = text::trim(rest.substr(0, nl));
    // The last line may have no newline: npos + 1 would wrap to 0 and hand the same text back
    // forever, so the rest is emptied instead.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.starts_with('[')) {
      // Another section's header clears the flag, so keys of the same name elsewhere in the file
      // do not count.
      in_section = text::iequals_ascii(line, "[SystemSettings]");
      continue;
    }
    size_t eq = line.find('=');
    if (!in_section || eq == std::string_view::npos) continue;
    std::string key = text::ascii_lower(text::trim(line.substr(0, eq)));
    std::string_view value = text::trim(line.substr(eq + 1));
    // When a key is repeated within the section, the last one wins.
    if (key == "fullscreen") fullscreen = system_settings_bool(value);
    if (key == "borderless") borderless = system_settings_bool(value);
  }
  if (fullscreen) return GameWindowMode::Fullscreen;
  if (borderless) return GameWindowMode::Borderless;
  return GameWindowMode::Windowed;
}

std::optional<GameWindowMode> game_window_mode() { return read_game_display_settings(); }

}  // namespace vk::save_file
