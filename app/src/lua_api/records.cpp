/*
 * Turns C++ records into Lua tables by way of the Lua stack. A Fields object creates the table and
 * leaves it on top; each set pushes a value and stores it, which pops it again, so the table is
 * back on top for the next field. Nested records and collections are built by their own push
 * functions and stored through set_with in the same way. The finished table stays on the stack as
 * the result of the outer push function.
 */
#include "lua_api/records.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "launch_log/snapshot.h"
#include "lua_api/args.h"
#include "lua_api/json_lua.h"
#include "save_file/save_discovery.h"
#include "save_file/save_setting.h"
#include "tracker/profile.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

// Writes the fields of one record into the table on top of the stack.
class Fields {
 public:
  // The count only reserves room, so a wrong number costs speed, not correctness. There is no
  // destructor that pops: the table is meant to outlive this object.
  explicit Fields(lua_State* L, int fields) : L_(L) { lua_createtable(L, 0, fields); }

  // The table must be on top when this is called. Once the value is pushed the table sits at -2,
  // and lua_setfield pops the value.
  template <class T>
  void set(const char* name, const T& value) {
    push(value);
    lua_setfield(L_, -2, name);
  }
  // Chosen over the general template for optional values because it is the more specialised of the
  // two. An empty one leaves the stack untouched.
  template <class T>
  void set(const char* name, const std::optional<T>& value) {
    if (value) set(name, *value);
  }
  // A nested record or collection pushed by the caller.
  template <class F>
  void set_with(const char* name, F&& push_value) {
    // The callable runs at once, so it may capture locals by reference. It must leave exactly one
    // value, or the -2 below would no longer be the record's table.
    push_value();
    lua_setfield(L_, -2, name);
  }

 private:
  // The length is passed along, so text with zero bytes inside arrives whole.
  void push(const std::string& s) { lua_pushlstring(L_, s.data(), s.size()); }
  // Needed although bool is an integral type: without this overload the template below would take
  // it, and plugins would get 1 or 0, where 0 counts as true in Lua.
  void push(bool b) { lua_pushboolean(L_, b); }
  void push(double d) { lua_pushnumber(L_, d); }
  // Lua strings hold any bytes, so the encoding has to be tested here. The message shows a lossy
  // form of the path, which is itself printable.
  void push(const std::filesystem::path& p) {
    const std::string& s = p.native();
    if (!text::is_valid_utf8(s)) {
      raise_error(L_, "cannot hand a path to Lua: " + text::utf8_lossy(s) + " is not valid Unicode");
    }
    lua_pushlstring(L_, s.data(), s.size());
  }
  // Takes integer types of every width. Enums are not integral types and do not match, so they
  // have to be converted by the caller.
  template <class I>
    requires std::is_integral_v<I>
  void push(I i) {
    lua_pushinteger(L_, static_cast<lua_Integer>(i));
  }

  lua_State* L_;
};

// Texts "a" and "b" become t[1] = "a" and t[2] = "b". Each lua_rawseti pops its text, so the list
// is on top again when it gets its marker, and an empty list gets one too.
void push_text_list(lua_State* L, const std::vector<std::string>& texts) {
  lua_createtable(L, static_cast<int>(texts.size()), 0);
  lua_Integer i = 1;
  for (const auto& t : texts) {
    lua_pushlstring(L, t.data(), t.size());
    lua_rawseti(L, -2, i++);
  }
  set_array_marker(L, -1);
}

void push_session(lua_State* L, const launch_log::LaunchSession& s) {
  Fields f(L, 7);
  f.set("username", s.username);
  f.set("steam_id", s.steam_id);
  f.set("epic_id", s.epic_id);
  f.set("primary_id", s.primary_id);
  f.set("platform", s.platform);
  f.set("rich_presence", s.rich_presence);
  f.set("rich_presence_data", s.rich_presence_data);
}

// The key strings here are what plugins read, so they must stay as they are even if a C++ member
// is renamed.
void push_game(lua_State* L, const launch_log::LaunchGame& g) {
  Fields f(L, 15);
  f.set("verified", g.verified);
  f.set("playlist_id", g.playlist_id);
  f.set("playlist_name", g.playlist_name);
  f.set("game_class", g.game_class);
  f.set("map_name", g.map_name);
  f.set("game_tags", g.game_tags);
  // Set without a condition, so a game without mutators has an empty marked list here and plugins
  // can loop over it without a nil check.
  f.set_with("mutators", [&] { push_text_list(L, g.mutators); });
  f.set("bot_skill", g.bot_skill);
  f.set("player_count", g.player_count);
  f.set("mutator_count", g.mutator_count);
  f.set("offline", g.offline);
  f.set("server_name", g.server_name);
  f.set("region", g.region);
  f.set("server_ip", g.server_ip);
  f.set("server_port", g.server_port);
}

void push_rank(lua_State* L, const tracker::PlaylistRank& r) {
  Fields f(L, 17);
  f.set("playlist_id", r.playlist_id);
  f.set("playlist_name", r.playlist_name);
  f.set("tier_id", r.tier_id);
  f.set("tier_name", r.tier_name);
  f.set("division_id", r.division_id);
  f.set("division_name", r.division_name);
  f.set("mmr", r.mmr);
  f.set("matches_played", r.matches_played);
  f.set("placement_matches_played", r.placement_matches_played);
  f.set("peak_mmr", r.peak_mmr);
  f.set("peak_tier_id", r.peak_tier_id);
  // The key says "div" where the current rank's keys say "division"; plugins have to use it in
  // this form.
  f.set("peak_div_id", r.peak_div_id);
  f.set("delta_up", r.delta_up);
  f.set("delta_down", r.delta_down);
  f.set("win_streak", r.win_streak);
  f.set("win_streak_type", r.win_streak_type);
  f.set("rank_percentile", r.rank_percentile);
}

void push_lifetime(lua_State* L, const tracker::LifetimeStats& s) {
  Fields f(L, 10);
  f.set("wins", s.wins);
  f.set("goals", s.goals);
  f.set("mvps", s.mvps);
  f.set("saves", s.saves);
  f.set("assists", s.assists);
  f.set("shots", s.shots);
  f.set("goal_shot_ratio", s.goal_shot_ratio);
  f.set("trn_score", s.trn_score);
  f.set("season_reward_level", s.season_reward_level);
  f.set("season_reward_wins", s.season_reward_wins);
}

void push_averages(lua_State* L, const tracker::PlaylistAverages& a) {
  Fields f(L, 12);
  f.set("playlist_id", a.playlist_id);
  f.set("playlist_name", a.playlist_name);
  f.set("matches", a.matches);
  f.set("rating", a.rating);
  f.set("avg_goals_per_game", a.avg_goals_per_game);
  f.set("avg_shots_per_game", a.avg_shots_per_game);
  f.set("avg_saves_per_game", a.avg_saves_per_game);
  f.set("avg_assists_per_game", a.avg_assists_per_game);
  f.set("avg_mvps_per_game", a.avg_mvps_per_game);
  f.set("goals_shots_ratio", a.goals_shots_ratio);
  f.set("goals_saves_ratio", a.goals_saves_ratio);
  f.set("assists_goals_ratio", a.assists_goals_ratio);
}

// Records with ids 10 and 13 end up at t[10] and t[13]. The keys have gaps, so the space is
// reserved in the hash part, and plugins need pairs() instead of ipairs() or the length operator.
// `push_one` must push exactly one value, which lua_rawseti then pops.
template <class Map, class PushOne>
void push_by_playlist(lua_State* L, const Map& map, PushOne push_one) {
  lua_createtable(L, 0, static_cast<int>(map.size()));
  for (const auto& [id, record] : map) {
    push_one(L, record);
    lua_rawseti(L, -2, static_cast<lua_Integer>(id));
  }
}

}  // namespace

void push_launch_log_info(lua_State* L, const launch_log::LaunchLogInfo& info) {
  Fields f(L, 6);
  f.set_with("session", [&] { push_session(L, info.session); });
  // Outside a game the key is missing altogether, while "session" is always a table, though
  // perhaps one with few keys.
  if (info.game) f.set_with("game", [&] { push_game(L, *info.game); });
  f.set("build_id", info.build_id);
  f.set("log_path", info.log_path);
  f.set("parse_time", info.parse_time);
  f.set("stats_api_available", info.stats_api_available);
}

void push_profile_result(lua_State* L, const tracker::ProfileResult& r) {
  Fields f(L, 19);
  f.set("primary_id", r.primary_id);
  f.set("display_name", r.display_name);
  f.set("platform", r.platform);
  f.set("platform_user_handle", r.platform_user_handle);
  f.set("platform_user_id", r.platform_user_id);
  f.set("avatar_url", r.avatar_url);
  f.set("best", r.best);
  f.set("player_id", r.player_id);
  // Builds two levels: a table by playlist id inside the profile, and one record table inside it
  // per playlist. With no ranks the key still holds an empty table, unlike "lifetime" below.
  f.set_with("ranks", [&] { push_by_playlist(L, r.ranks, push_rank); });
  if (r.lifetime) f.set_with("lifetime", [&] { push_lifetime(L, *r.lifetime); });
  f.set_with("averages", [&] { push_by_playlist(L, r.averages, push_averages); });
  f.set("last_updated", r.last_updated);
  f.set("current_season", r.current_season);
  f.set("fetched_at", r.fetched_at);
  f.set("cached", r.cached);
  f.set("season_reward_level", r.season_reward_level);
  f.set("season_reward_wins", r.season_reward_wins);
  // The outcome of the lookup travels as ordinary fields of the same table and raises no Lua
  // error, so plugins have to look at them.
  f.set("error", r.error);
  f.set("not_found", r.not_found);
}

void push_save_account(lua_State* L, const save_file::SaveAccount& account) {
  Fields f(L, 3);
  f.set("account_id", account.account_id);
  f.set("display_name", account.display_name);
  // A path that cannot be converted raises an error from inside push, so in a list built by
  // push_record_list one such account ends the whole list.
  f.set("path", account.path);
}

void push_save_setting(lua_State* L, const save_file::SaveSetting& setting) {
  Fields f(L, 5);
  f.set("id", setting.id);
  f.set("category", setting.category);
  f.set("name", setting.name);
  f.set("value", setting.value);
  // push has no overload for string views, and a plain character pointer would convert to bool and
  // arrive as true, so the name is made a std::string first.
  f.set("editor_kind", std::string(save_file::save_editor_kind_name(setting.editor_kind)));
}

}  // namespace vk::lua_api
