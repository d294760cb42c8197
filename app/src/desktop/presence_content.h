// What the Discord presence says: the activity name, the details line and the
// state line while the game is closed, in its menus or in a match, built from
// the presence settings, the Stats API's match state and the game's log.
// Plain functions on the UI thread; the worker of discord_presence shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "desktop/discord_presence.h"
#include "launch_log/parser.h"
#include "stats/event.h"

namespace vk::desktop {

// The match part of the presence; each field may be empty.
struct PresenceMatch {
  std::string mode;
  std::string map;
  std::string score;
  bool operator==(const PresenceMatch&) const = default;
};

struct PresenceTexts {
  std::string name;
  std::string details;
  std::string state;
  bool operator==(const PresenceTexts&) const = default;
};

// The menu or idle presence; none means the presence is to be cleared.
std::optional<PresenceTexts> idle_presence(const config::SettingsCfg& settings, bool game_running);
// The presence during (or right after) a match.
PresenceTexts match_presence(const config::SettingsCfg& settings, const PresenceMatch& match);

// Both of the above, sent to the worker (Update, or Clear).
void update_discord_presence_idle(const DiscordPresence& presence, const config::SettingsCfg& settings,
                                  bool game_running);
void update_discord_presence_match(const DiscordPresence& presence, const config::SettingsCfg& settings,
                                   const PresenceMatch& match);

// The record of a match that has just begun: mode from the log's game, map
// from the arena (else the log's map), score from the teams.
PresenceMatch game_mode_display_name(const stats::GameState& game,
                                     const std::optional<launch_log::LaunchGame>& log_game);
// Refreshes a stored record from a later update: the map when the arena is known, always the score.
void set_presence_map_and_teams(PresenceMatch& match, const stats::GameState& game);

// "DFH Stadium" for "Stadium_P.upk"; a readable name made from the package
// name for arenas the table lacks.
std::string map_display_name(std::string_view arena);
// "Blue 2–1 Orange": the two lowest-numbered teams; one team gives its score alone.
std::string score_line(const std::vector<stats::TeamState>& teams);
// The playlist's name, else the log's playlist name, else one read from the
// game class, else "Private Match" offline and "Rocket League" online.
std::string game_mode_name(const std::optional<launch_log::LaunchGame>& log_game);

}  // namespace vk::desktop
