/*
 * Turns decoded log text into a player identity and a description of the current game by searching
 * it with the shared patterns. The log is a growing history, so later matches usually replace
 * earlier ones, though the Steam id and the platform come from the first. Map, class and tags are
 * filled in order of preference: the server's welcome line, the last browse to an address, then
 * the last browse to a plain target. The last map load is used twice, early for the offline flag
 * and late to overrule the tags. Nothing is kept between calls.
 */
#include "launch_log/parser.h"

#include <fmt/format.h>

#include "launch_log/patterns.h"
#include "utils/text.h"

namespace vk::launch_log {

namespace {

// The last occurrence of needle. Searching forward lets the library skip to
// candidate first characters, which a backward search does not, and logs are long.
size_t last_occurrence(std::string_view text, std::string_view needle) {
  size_t last = std::string_view::npos;
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) last = at;
  return last;
}

// Absent stays absent, but a value of blanks only becomes a present, empty string.
std::optional<std::string> trimmed(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string(text::trim(*s));
}

// The line of the last "LoadMap:": from there to the next line feed, without
// a carriage return before it. None when the text has no "LoadMap:".
std::optional<std::string_view> last_loadmap_line(std::string_view text) {
  size_t at = last_occurrence(text, "LoadMap:");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(at);
  // Without a line feed, find gives npos and the rest of the text is the line, as when the log
  // ends in the middle of one.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::uint16_t> parse_port(std::string_view s) {
  auto n = text::parse_decimal_i64(s);
  // The range is checked on the 64-bit value before narrowing; otherwise 65536 would wrap to port
  // 0. Port 0 itself is accepted.
  if (!n || *n < 0 || *n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

size_t count_occurrences(std::string_view text, std::string_view needle) {
  size_t count = 0;
  // Steps over the whole needle, so overlapping hits count once. The needle must not be empty: the
  // step would be 0 and the loop would not end.
  for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// Needs game_tags to be set, and tags is a view into it, so the loop must not change that field.
// "BotsHard, PlayerCount6,LowGravity" gives bot_skill "Hard", player_count 6 and one mutator,
// "LowGravity". A repeated Bots or PlayerCount tag overwrites the earlier one, while mutators keep
// their order and duplicates.
void split_game_tags(LaunchGame& game) {
  std::string_view tags = *game.game_tags;
  size_t start = 0;
  while (start <= tags.size()) {
    size_t comma = tags.find(',', start);
    std::string_view piece =
        text::trim(tags.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // After the last piece start goes one past size(), which ends the loop; size() itself still
    // passes the test, so stopping there would repeat forever. That extra round exists for a
    // trailing comma, whose empty piece is skipped.
    start = comma == std::string_view::npos ? tags.size() + 1 : comma + 1;
    if (piece.empty()) continue;
    if (piece.starts_with("Bots")) {
      game.bot_skill = std::string(piece.substr(4));
    } else if (piece.size() >= 11 && piece.starts_with("PlayerCount")) {
      game.player_count = text::parse_decimal_i64(piece.substr(11));
    } else {
      game.mutators.emplace_back(piece);
    }
  }
}

}  // namespace

std::optional<std::string> parse_launch_log_session(std::string_view text) {
  // All three groups are mandatory in this pattern, so a match has each of them and can be
  // dereferenced unchecked.
  if (auto id = last_captures(LogPattern::UniqueNetId, text)) return fmt::format("{}|{}|{}", *(*id)[1], *(*id)[2], *(*id)[3]);
  if (auto epic = last_capture_text(LogPattern::EpicUserId, text)) return fmt::format("Epic|{}|0", *epic);
  if (auto eos = last_capture_text(LogPattern::EosLogin, text)) return fmt::format("Epic|{}|0", *eos);
  if (auto steam = first_capture_text(LogPattern::SteamId, text)) return fmt::format("Steam|{}|0", *steam);
  return std::nullopt;
}

LaunchSession launch_session_from_text(std::string_view text) {
  LaunchSession s;
  s.username = last_capture_text(LogPattern::LoggedIn, text);
  s.steam_id = first_capture_text(LogPattern::SteamId, text);
  s.epic_id = last_capture_text(LogPattern::EpicUserId, text);
  // The launch argument is preferred even when a login line comes later in the log.
  if (!s.epic_id) s.epic_id = last_capture_text(LogPattern::EosLogin, text);
  s.primary_id = parse_launch_log_session(text);
  // The launcher's name wins over the logged-in name, but only for Epic players.
  if (s.epic_id) {
    if (auto name = last_captures(LogPattern::EpicUsername, text)) {
      // Only one of the two groups takes part in a match: a quoted name, which may hold spaces,
      // lands in group 1 and a bare one in group 2.
      s.username = (*name)[1] ? *(*name)[1] : (*name)[2] ? *(*name)[2] : std::string();
    }
  }
  s.platform = first_capture_text(LogPattern::Platform, text);
  if (auto presence = last_captures(LogPattern::RichPresence, text)) {
    s.rich_presence = trimmed((*presence)[1]);
    s.rich_presence_data = trimmed((*presence)[2]);
  }
  return s;
}

std::optional<std::string> clean_map_name(std::string_view map_text) {
  std::string_view p = map_text.substr(0, map_text.find('?'));
  // The lower-case copy serves only the prefix tests; the name returned keeps its case.
  std::string lower = text::lower_for_ascii_match(p);
  if (lower.starts_with("joingametransition") || lower.starts_with("menu_")) return std::nullopt;
  if (p.find(':') != std::string_view::npos && p.find('/') == std::string_view::npos) return std::nullopt;
  if (p.empty()) return std::nullopt;
  return std::string(p);
}

LaunchGame parse_launch_log_game(std::string_view text, bool verified, const psynet::PlaylistTitles& titles) {
  LaunchGame game;
  game.verified = verified;

  auto loadmap_line = last_loadmap_line(text);
  // Only the last load counts, so an earlier offline match does not mark a later online one.
  // Without any load the game is taken as online.
  game.offline = loadmap_line && pattern_matches(LogPattern::LoadmapOffline, *loadmap_line);

  if (!game.offline) {
    // Only what follows the last return to the main menu belongs to this game.
    std::string_view search = text;
    if (size_t menu = last_occurrence(text, "LoadMap: MENU_Main_p"); menu != std::string_view::npos) search = text.substr(menu);
    auto id = last_capture_text(LogPattern::PlaylistId, search);
    // Reached only if no PlaylistId follows the menu, so a PlaylistId wins even over a later
    // Playlist. This pattern cannot hit "PlaylistId=", because its "=" must follow "Playlist"
    // directly.
    if (!id) id = last_capture_text(LogPattern::Playlist, search);
    if (id) game.playlist_id = text::parse_decimal_i64(*id);
  }
  if (game.playlist_id) {
    if (auto it = titles.find(*game.playlist_id); it != titles.end()) {
      game.playlist_name = it->second;
    } else if (auto name = psynet::playlist_name(*game.playlist_id)) {
      game.playlist_name = std::string(*name);
    }
  }

  std::string game_class;
  if (auto welcomed = last_captures(LogPattern::Welcomed, text)) {
    game.map_name = (*welcomed)[1];
    game_class = (*welcomed)[2].value_or("");
    game.game_tags = (*welcomed)[3];
  }

  auto browse_address = last_captures(LogPattern::BrowseAddress, text);
  if (browse_address) {
    game.server_ip = (*browse_address)[1];
    game.server_port = parse_port(*(*browse_address)[2]);
  }

  // Fills only what is still missing, so the welcome line beats any URL, and the address target,
  // handled first, beats the plain one.
  auto fill_from_url = [&](std::string_view url) {
    if (game_class.empty()) game_class = first_capture_text(LogPattern::UrlGame, url).value_or("");
    if (!game.game_tags) game.game_tags = first_capture_text(LogPattern::UrlGameTags, url);
  };
  if (!game.map_name) {
    if (browse_address) {
      const std::string& target = *(*browse_address)[3];
      game.map_name = clean_map_name(target);
      fill_from_url(target);
    }
    // Also entered when an address was browsed but its target gave no map, for instance a menu.
    if (!browse_address || !game.map_name) {
      std::optional<std::string> last_map_target;
      for (auto& match : all_captures(LogPattern::Browse, text)) {
        const std::string& v = *match[1];
        // The captured target lacks its prefix, which the address pattern requires, so it is put
        // back for the test. Address browses were dealt with above and must not replace the last
        // plain target.
        if (!pattern_matches(LogPattern::BrowseAddress, "DevNet: Browse: " + v)) last_map_target = v;
      }
      // "Stadium_P?Game=X" cleans to "Stadium_P", which differs from the target and is used; a
      // bare "Stadium_P" comes back unchanged and is passed over.
      if (last_map_target) {
        // A bare map without options is not taken as the map.
        if (auto m = clean_map_name(*last_map_target); m && *m != *last_map_target) game.map_name = std::move(m);
        fill_from_url(*last_map_target);
      }
    }
  }
  if (!game_class.empty()) game.game_class = game_class;

  // The last map load decides the tags: one without tags clears them.
  if (loadmap_line) game.game_tags = first_capture_text(LogPattern::LoadmapGameTags, *loadmap_line);
  if (game.game_tags) split_game_tags(game);

  std::string_view since_load = text;
  if (size_t at = last_occurrence(text, "LoadMap:"); at != std::string_view::npos) since_load = text.substr(at);
  // Takes the larger of two counts: "Mutators_SF" occurrences since the last load and the mutators
  // named in the tags. Three occurrences and one named tag give 3.
  game.mutator_count = std::max<std::uint64_t>(count_occurrences(since_load, "Mutators_SF"), game.mutators.size());

  game.server_name = last_capture_text(LogPattern::ServerName, text);
  game.region = last_capture_text(LogPattern::Region, text);
  return game;
}

}  // namespace vk::launch_log
