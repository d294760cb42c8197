// The game's Stats API settings file, DefaultStatsAPI.ini: where it is, the
// three values the program cares about (PacketSendRate, Port, WebPort), and
// rewriting one key line of it. Stateless; any thread may call.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::desktop {

inline constexpr std::string_view kStatsApiSection = "[TAGame.MatchStatsExporter_TA]";

// The raw texts after "=" of the last line of each key; none when the file
// has no such line or cannot be read.
struct StatsApiIniValues {
  std::optional<std::string> packet_send_rate;
  std::optional<std::string> port;
  std::optional<std::string> web_port;
  bool operator==(const StatsApiIniValues&) const = default;
};

// The configured file when something is there; else the game folder's
// TAGame/Config/DefaultStatsAPI.ini when the folder exists; else the
// configured path as given. Creates nothing.
std::filesystem::path default_stats_api_ini_path(std::string_view statsapi_path, std::string_view rl_path);

// The file below a game folder.
std::filesystem::path stats_api_ini_below(const std::filesystem::path& rl_dir);

StatsApiIniValues read_stats_api_ini(const std::filesystem::path& path);

// Parses the file's text (lines cut at line feeds, a carriage return before
// one dropped; keys matched by the start of the line, letter case ignored).
StatsApiIniValues parse_stats_api_ini(std::string_view text);

// Replaces the first line that starts with "key=" (letter case ignored) by
// "key=value", or appends it at the end, after the section header when the
// file has none. The file is rewritten whole through a temporary file; a
// missing file and its folders are created. A value with a line break or
// another control character is refused, and Port and WebPort take only
// digits (an optional "+" first), so nothing typed can add lines or sections.
Result<void> set_stats_api_ini_value(const std::filesystem::path& path, std::string_view key, std::string_view value);

}  // namespace vk::desktop
