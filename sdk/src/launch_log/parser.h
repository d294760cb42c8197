// Reading the game's Launch.log text: who plays (the session and the local
// player's primary id) and what is being played (the current game). Pure
// functions of the decoded text; the snapshot in log/snapshot.h reads the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/psynet.h"

namespace vk::launch_log {

// The player's identity as the log shows it; every field absent is normal.
struct LaunchSession {
  std::optional<std::string> username;
  std::optional<std::string> steam_id;
  std::optional<std::string> epic_id;
  std::optional<std::string> primary_id;
  std::optional<std::string> platform;
  std::optional<std::string> rich_presence;
  std::optional<std::string> rich_presence_data;

  bool operator==(const LaunchSession&) const = default;
};

struct LaunchGame {
  bool verified = false;
  std::optional<std::int64_t> playlist_id;
  std::optional<std::string> playlist_name;
  std::optional<std::string> game_class;
  std::optional<std::string> map_name;
  std::optional<std::string> game_tags;
  std::vector<std::string> mutators;
  std::optional<std::string> bot_skill;
  std::optional<std::int64_t> player_count;
  std::uint64_t mutator_count = 0;
  bool offline = false;
  std::optional<std::string> server_name;
  std::optional<std::string> region;
  std::optional<std::string> server_ip;
  std::optional<std::uint16_t> server_port;

  bool operator==(const LaunchGame&) const = default;
};

// The local player's primary id: the game's own id line, else "Epic|<id>|0"
// from the Epic arguments or login, else "Steam|<id>|0"; none without these.
std::optional<std::string> parse_launch_log_session(std::string_view text);

// Every session field by its rules.
LaunchSession launch_session_from_text(std::string_view text);

// The current game; titles name the playlists (the built-in names serve for
// ids it lacks).
LaunchGame parse_launch_log_game(std::string_view text, bool verified, const psynet::PlaylistTitles& titles);

// The map of a browse or map text: the part before "?", unless it is a menu
// or transition map, a bare address or empty.
std::optional<std::string> clean_map_name(std::string_view map_text);

}  // namespace vk::launch_log
