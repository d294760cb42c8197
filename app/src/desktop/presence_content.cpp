/*
 * Turns the presence settings and what is known of the game into the three texts of the Discord
 * presence, then sends them to the presence worker. A match record is built once from the Stats
 * API state and the log's game, refreshed from later states, and laid out as text according to the
 * settings each time it is sent. Without a match, the settings and whether the game runs decide
 * the texts, or that the presence is cleared. Nothing is kept here between calls; the caller holds
 * the record.
 */
#include "desktop/presence_content.h"

#include <algorithm>
#include <array>
#include <utility>

#include "i18n/lookup.h"
#include "net/psynet.h"
#include "utils/text.h"

namespace vk::desktop {

namespace {

constexpr std::string_view kNameWithGame = "Rocket League with Vostel";
constexpr std::string_view kNameAlone = "Vostel";

// One row of the arena table: the package name without folder and ".upk", and the name to show.
struct Arena {
  std::string_view key;
  std::string_view name;
};

// Keys must be in lower case and keep their "_p", because map_display_name lowers the arena name
// and looks it up before it cuts that suffix. Only a whole key matches, so the order of the rows
// does not matter.
constexpr Arena kArenas[] = {
    {"arc_darc_p", "Starbase ARC (Aftermath)"},
    {"arc_p", "Arctagon"},
    {"arc_standard_p", "Starbase ARC"},
    {"bb_p", "Champions Field (NFL)"},
    {"beach_night_p", "Salty Shores (Night)"},
    {"beach_p", "Salty Shores"},
    {"chn_stadium_day_p", "Forbidden Temple (Day)"},
    {"chn_stadium_p", "Forbidden Temple"},
    {"cs_day_p", "Champions Field (Day)"},
    {"cs_hw_p", "Rivals Arena"},
    {"cs_p", "Champions Field"},
    {"eurostadium_dusk_p", "Mannfield (Dusk)"},
    {"eurostadium_night_p", "Mannfield (Night)"},
    {"eurostadium_p", "Mannfield"},
    {"eurostadium_rainy_p", "Mannfield (Stormy)"},
    {"eurostadium_snownight_p", "Mannfield (Snowy)"},
    {"farm_grs_p", "Farmstead (Pitched)"},
    {"farm_hw_p", "Farmstead (Spooky)"},
    {"farm_night_p", "Farmstead (Night)"},
    {"farm_p", "Farmstead"},
    {"ff_dusk_p", "Estadio Vida"},
    {"haunted_trainstation_p", "Urban Central (Haunted)"},
    {"hoopsstadium_p", "Dunk House"},
    {"labs_circlepillars_p", "Pillars"},
    {"labs_cosmic_v4_p", "Cosmic"},
    {"labs_doublegoal_v2_p", "Double Goal"},
    {"labs_octagon_02_p", "Octagon"},
    {"labs_underpass_p", "Underpass"},
    {"labs_utopia_p", "Utopia Retro"},
    {"mall_day_p", "Boostfield Mall"},
    {"music_p", "Neon Fields"},
    {"neotokyo_p", "Tokyo Underpass"},
    {"neotokyo_standard_p", "Neo Tokyo"},
    {"outlaw_p", "Deadeye Canyon"},
    {"paname_dusk_p", "Parc de Paris"},
    {"park_bman_p", "Beckwith Park (Gotham Night)"},
    {"park_night_p", "Beckwith Park (Midnight)"},
    {"park_p", "Beckwith Park"},
    {"park_rainy_p", "Beckwith Park (Stormy)"},
    {"park_snowy_p", "Beckwith Park (Snowy)"},
    {"shattershot_p", "Core 707"},
    {"stadium_day_p", "DFH Stadium (Day)"},
    {"stadium_foggy_p", "DFH Stadium (Stormy)"},
    {"stadium_p", "DFH Stadium"},
    {"stadium_race_day_p", "DFH Stadium (Circuit)"},
    {"stadium_winter_p", "DFH Stadium (Snowy)"},
    {"street_p", "Sovereign Heights"},
    {"throwbackstadium_p", "Throwback Stadium"},
    {"trainstation_dawn_p", "Urban Central (Dawn)"},
    {"trainstation_night_p", "Urban Central (Night)"},
    {"trainstation_p", "Urban Central"},
    {"uf_day_p", "Futura Garden (Day)"},
    {"uf_night_p", "Futura Garden (Night)"},
    {"underwater_grs_p", "AquaDome (Salty Shallows)"},
    {"underwater_p", "AquaDome"},
    {"utopiastadium_dusk_p", "Utopia Coliseum (Dusk)"},
    {"utopiastadium_lux_p", "Utopia Coliseum (Gilded)"},
    {"utopiastadium_p", "Utopia Coliseum"},
    {"utopiastadium_snow_p", "Utopia Coliseum (Snowy)"},
    {"wasteland_night_p", "Badlands (Night)"},
    {"wasteland_night_s_p", "Wasteland (Night)"},
    {"wasteland_p", "Badlands"},
    {"wasteland_s_p", "Wasteland"},
    {"woods_night_p", "Drift Woods (Night)"},
    {"woods_p", "Drift Woods"},
};

// The word must be in lower case, as the game class is lowered before the search. A class with
// both "items" and "soccar" gives Rumble, since "items" stands earlier in the table.
struct ModeWord {
  std::string_view word;
  std::string_view mode;
};

// The first word the game class contains decides.
constexpr ModeWord kModeWords[] = {
    {"basketball", "Hoops"},   {"breakout", "Dropshot"}, {"hockey", "Snow Day"},
    {"godball", "Heatseeker"}, {"rumble", "Rumble"},     {"items", "Rumble"},
    {"knockout", "Knockout"},  {"gridiron", "Gridiron"}, {"soccar", "Soccar"},
};

// A custom message of nothing but white space counts as not set and gives the translated default;
// any other is shown trimmed.
std::string custom_details(const config::SettingsCfg& settings) {
  std::string_view custom = text::trim(settings.discord_custom_message);
  return custom.empty() ? i18n::i18n_text("discord-presence-playing") : std::string(custom);
}

// Each word's first character in upper case; ASCII letters only change.
std::string title_words(std::string_view s) {
  // Words are collected first and joined afterwards, so leading, trailing and repeated spaces
  // vanish: "my  new map" becomes "My New Map".
  std::vector<std::string> words;
  std::string current;
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    char32_t c = text::utf8_next(s, i);
    if (text::is_unicode_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has no promised content, so it is cleared before the next word starts.
      current.clear();
      continue;
    }
    if (current.empty() && c >= 'a' && c <= 'z') {
      current += static_cast<char>(c - 'a' + 'A');
    } else {
      // Copies all bytes of the character just read, so a multi-byte one stays whole; letters
      // after the first keep their case.
      current.append(s.substr(at, i - at));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

// With the game state switched on and the game closed, only the name is filled; details and state
// stay empty. The custom message appears only when the game state is switched off.
std::optional<PresenceTexts> idle_presence(const config::SettingsCfg& settings, bool game_running) {
  if (settings.discord_rocket_league_only && !game_running) return std::nullopt;
  PresenceTexts t;
  t.name = std::string(game_running ? kNameWithGame : kNameAlone);
  if (!settings.discord_game_state) {
    t.details = custom_details(settings);
  } else if (game_running) {
    t.details = i18n::i18n_text("discord-presence-in-game");
    t.state = i18n::i18n_text("discord-presence-main-menu");
  }
  return t;
}

PresenceTexts match_presence(const config::SettingsCfg& settings, const PresenceMatch& match) {
  PresenceTexts t;
  t.name = std::string(kNameWithGame);
  // Returns before any match data is used, so with the game state off neither score, map nor mode
  // shows, whatever their own switches say.
  if (!settings.discord_game_state) {
    t.details = custom_details(settings);
    return t;
  }
  t.details = i18n::i18n_text("discord-presence-in-match");
  // Collecting the parts first keeps the separator strictly between them: a map and a mode without
  // a score give "DFH Stadium • Soccar", and no parts at all leave the state empty.
  std::vector<std::string> parts;
  if (settings.discord_show_score && !match.score.empty()) {
    parts.push_back(i18n::i18n_text_with_args("discord-presence-score", {{"score", match.score}}));
  }
  if (settings.discord_show_map && !match.map.empty()) parts.push_back(match.map);
  if (settings.discord_show_gamemode && !match.mode.empty()) parts.push_back(match.mode);
  for (const auto& p : parts) {
    if (!t.state.empty()) t.state += " \u2022 ";
    t.state += p;
  }
  return t;
}

void update_discord_presence_idle(const DiscordPresence& presence, const config::SettingsCfg& settings,
                                  bool game_running) {
  // No texts must still reach the worker, as a Clear, so that a presence sent earlier does not
  // stay up.
  if (auto t = idle_presence(settings, game_running)) {
    send_presence_update(presence, t->name, t->details, t->state);
  } else {
    send_presence_command(presence, presence_command::Clear{});
  }
}

void update_discord_presence_match(const DiscordPresence& presence, const config::SettingsCfg& settings,
                                   const PresenceMatch& match) {
  PresenceTexts t = match_presence(settings, match);
  send_presence_update(presence, t.name, t.details, t.state);
}

std::string score_line(const std::vector<stats::TeamState>& teams) {
  // Sorts pointers, so the caller's list keeps its order. Teams with equal numbers stay as they
  // came, and from the third on they are ignored.
  std::vector<const stats::TeamState*> sorted;
  for (const auto& t : teams) sorted.push_back(&t);
  std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->team_num < b->team_num; });
  // An empty line makes match_presence leave the score out.
  if (sorted.empty()) return {};
  if (sorted.size() == 1) return std::to_string(sorted[0]->score);
  // The fallback goes by place after sorting, not by team number: unnamed teams numbered 1 and 2
  // still read "Blue" and "Orange".
  auto side = [](const stats::TeamState& t, std::string_view fallback) {
    std::string_view name = text::trim(t.name);
    return std::string(name.empty() ? fallback : name);
  };
  return side(*sorted[0], "Blue") + " " + std::to_string(sorted[0]->score) + "\u2013" +
         std::to_string(sorted[1]->score) + " " + side(*sorted[1], "Orange");
}

std::string map_display_name(std::string_view arena) {
  // Cuts the folders at the last slash of either kind, so "Maps\Stadium_P.upk" becomes
  // "Stadium_P.upk", then "Stadium_P", and is looked up as "stadium_p".
  if (size_t slash = arena.find_last_of("/\\"); slash != std::string_view::npos) arena.remove_prefix(slash + 1);
  while (arena.ends_with(".upk")) arena.remove_suffix(4);
  std::string key = text::ascii_lower(arena);
  for (const auto& a : kArenas) {
    if (a.key == key) return std::string(a.name);
  }
  // Only for names the table lacks: "My_new_map_P" loses its suffix, its underscores turn into
  // spaces, and "My New Map" comes out.
  if (arena.ends_with("_P") || arena.ends_with("_p")) arena.remove_suffix(2);
  std::string spaced(arena);
  std::replace(spaced.begin(), spaced.end(), '_', ' ');
  return title_words(spaced);
}

std::string game_mode_name(const std::optional<launch_log::LaunchGame>& log_game) {
  if (!log_game) return "Private Match";
  // An id without a known name is no dead end; the search goes on with the log's playlist name.
  if (log_game->playlist_id) {
    if (auto name = psynet::playlist_name(*log_game->playlist_id)) return std::string(*name);
  }
  if (log_game->playlist_name) {
    std::string_view name = text::trim(*log_game->playlist_name);
    if (!name.empty()) return std::string(name);
  }
  // A missing class becomes an empty text, which contains none of the words and so falls through
  // to the last line.
  std::string game_class = text::ascii_lower(log_game->game_class.value_or(""));
  for (const auto& w : kModeWords) {
    if (game_class.find(w.word) != std::string::npos) return std::string(w.mode);
  }
  return log_game->offline ? "Private Match" : "Rocket League";
}

PresenceMatch game_mode_display_name(const stats::GameState& game,
                                     const std::optional<launch_log::LaunchGame>& log_game) {
  PresenceMatch match;
  match.mode = game_mode_name(log_game);
  // The Stats API's arena wins over the log's map; with neither, the map stays empty and is left
  // out of the state line.
  if (!game.arena.empty()) {
    match.map = map_display_name(game.arena);
  } else if (log_game && log_game->map_name) {
    match.map = map_display_name(*log_game->map_name);
  }
  match.score = score_line(game.teams);
  return match;
}

// The mode is left as the match began with it. An empty arena keeps the earlier map, but an empty
// team list does empty the score.
void set_presence_map_and_teams(PresenceMatch& match, const stats::GameState& game) {
  if (!game.arena.empty()) match.map = map_display_name(game.arena);
  match.score = score_line(game.teams);
}

}  // namespace vk::desktop
