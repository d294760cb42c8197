/*
 * Turns the profile service's JSON answer into a ProfileResult, and failures into one that carries
 * an error. profile_from_answer reads fields through small helpers that replace a missing or
 * wrongly typed value with a default, so only broken JSON, an answer that is not an object, or an
 * error text makes it fail. Identity fields fall back to the lookup that was asked.
 * profile_error_result builds the failed form from the same lookup.
 */
#include "tracker/profile.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "net/psynet.h"
#include "utils/text.h"
#include "utils/unix_time.h"

namespace vk::tracker {

namespace {

using Json = nlohmann::ordered_json;
using Limits = std::numeric_limits<std::int64_t>;

// The pointer leads into the object, so it is valid only while that JSON value lives unchanged.
// Null stands for a missing member and for a value that is no object.
const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> read_text(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Truncates toward zero, saturating at the 64-bit limits; NaN gives 0.
std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // The limit is 2^63, one above the largest 64-bit integer, which a double cannot hold exactly;
  // hence ">=" here. The lower limit is exact, so only values below it are cut. Casting a value
  // out of range would be undefined.
  if (d >= 9223372036854775808.0) return Limits::max();
  if (d < -9223372036854775808.0) return Limits::min();
  return static_cast<std::int64_t>(d);
}

std::int64_t integer_of(const Json& v) {
  // Has to come first: the library counts unsigned numbers as integers too, and a value above the
  // signed limit would not fit the next branch.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(Limits::max()) ? Limits::max() : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) return saturate(v.get<double>());
  return 0;
}

std::int64_t read_integer(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  return v == nullptr ? 0 : integer_of(*v);
}

// Ratings come as floats: rounded, halves away from zero.
std::int64_t read_rating(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  if (v == nullptr || !v->is_number()) return 0;
  // 1034.5 becomes 1035 and -0.5 becomes -1, unlike read_integer, which cuts the fraction off.
  return saturate(std::round(v->get<double>()));
}

PlaylistRank rank_from(std::string_view key, const Json& v) {
  PlaylistRank rank;
  const Json* id = member(v, "playlist_id");
  // The entry's own id wins over its key: key "11" without a numeric playlist_id gives 11, and a
  // key that is no number gives 0.
  rank.playlist_id = id != nullptr && id->is_number() ? integer_of(*id) : text::parse_decimal_i64(key).value_or(0);
  // A built-in name takes precedence over the one in the answer, which is used only for ids that
  // have none.
  if (auto builtin = psynet::playlist_name(rank.playlist_id)) {
    rank.playlist_name = *builtin;
  } else {
    rank.playlist_name = read_text(v, "playlist_name").value_or(fmt::format("Playlist {}", rank.playlist_id));
  }
  rank.tier_id = read_integer(v, "tier_id");
  rank.division_id = read_integer(v, "division_id");
  rank.matches_played = read_integer(v, "matches_played");
  rank.placement_matches_played = read_integer(v, "placement_matches_played");
  rank.win_streak = read_integer(v, "win_streak");
  rank.tier_name = read_text(v, "tier_name").value_or("Unranked");
  rank.division_name = read_text(v, "division_name").value_or("I");
  rank.win_streak_type = read_text(v, "win_streak_type").value_or("");
  rank.mmr = read_rating(v, "mmr");
  return rank;
}

}  // namespace

// Maps the accepted spellings to one word per platform. Each word it returns is itself accepted,
// so a checked platform can be checked again with the same result.
Result<std::string> validate_platform(std::string_view platform) {
  std::string p = text::ascii_lower(text::trim(platform));
  if (p == "psn" || p == "ps4" || p == "ps5" || p == "playstation") return std::string("psn");
  if (p == "xbl" || p == "xbox" || p == "xboxone") return std::string("xboxone");
  if (p == "epic" || p == "epicgames") return std::string("epic");
  if (p == "steam") return std::string("steam");
  if (p == "switch" || p == "nintendo") return std::string("switch");
  return fail(fmt::format("Unsupported platform: {}", p));
}

Result<ProfileResult> profile_from_answer(std::string_view answer_json, const ProfileLookup& lookup) {
  Json answer;
  try {
    answer = Json::parse(answer_json);
  } catch (const Json::exception& e) {
    return fail(fmt::format("invalid profile response: {}", e.what()));
  }
  if (!answer.is_object()) return fail("profile service returned an unexpected response");
  // Only a text counts as an error; a null or missing member lets the answer through.
  if (auto error = read_text(answer, "error")) return fail(std::move(*error));

  ProfileResult result;
  result.primary_id = read_text(answer, "primary_id").value_or(lookup.primary_id);
  result.platform_user_id = read_text(answer, "platform_user_id").value_or(lookup.platform_user_id);
  result.display_name = read_text(answer, "display_name").value_or(lookup.display_name);
  result.platform = lookup.platform;
  if (auto platform = read_text(answer, "platform")) {
    // An unsupported platform in the answer is no failure; the platform from the lookup stays.
    if (auto valid = validate_platform(*platform)) result.platform = std::move(*valid);
  }
  result.avatar_url = read_text(answer, "avatar_url").value_or("");
  result.platform_user_handle = result.display_name.empty() ? result.platform_user_id : result.display_name;

  if (const Json* ranks = member(answer, "ranks"); ranks != nullptr && ranks->is_object()) {
    for (const auto& [key, value] : ranks->items()) {
      PlaylistRank rank = rank_from(key, value);
      std::int64_t id = rank.playlist_id;
      // If two entries resolve to the same playlist id, the later one in the answer replaces the
      // earlier.
      result.ranks.insert_or_assign(id, std::move(rank));
    }
  }

  const Json* fetched = member(answer, "fetched_at");
  // Without a numeric time from the service, the local time of parsing is used.
  result.fetched_at = fetched != nullptr && fetched->is_number() ? fetched->get<double>() : unix_now_seconds();
  const Json* cached = member(answer, "cached");
  result.cached = cached != nullptr && cached->is_boolean() && cached->get<bool>();
  result.season_reward_level = read_integer(answer, "season_reward_level");
  result.season_reward_wins = read_integer(answer, "season_reward_wins");
  return result;
}

ProfileResult profile_error_result(std::string error, const ProfileLookup& lookup) {
  ProfileResult result;
  result.primary_id = lookup.primary_id;
  result.platform = lookup.platform;
  result.platform_user_id = lookup.platform_user_id;
  result.display_name = lookup.display_name;
  // There is no fallback to the platform id here as in a good answer, so the handle is empty when
  // the lookup has no display name.
  result.platform_user_handle = lookup.display_name;
  result.avatar_url = "";
  result.fetched_at = unix_now_seconds();
  // "NOT_FOUND_404" holds "404" too.
  result.not_found = error.find("404") != std::string::npos;
  result.error = std::move(error);
  return result;
}

}  // namespace vk::tracker
