// Profile records: what a profile lookup answers (a player's identity and
// rank per playlist, or why the lookup failed), and how the profile service's
// JSON answer fills them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace vk::tracker {

struct PlaylistRank {
  std::int64_t playlist_id = 0;
  std::string playlist_name;
  std::int64_t tier_id = 0;
  std::string tier_name;
  std::int64_t division_id = 0;
  std::string division_name;
  std::int64_t mmr = 0;
  std::int64_t matches_played = 0;
  std::int64_t placement_matches_played = 0;
  std::int64_t peak_mmr = 0;
  std::int64_t peak_tier_id = 0;
  std::int64_t peak_div_id = 0;
  std::int64_t delta_up = 0;
  std::int64_t delta_down = 0;
  std::int64_t win_streak = 0;
  std::string win_streak_type;
  double rank_percentile = 0.0;

  bool operator==(const PlaylistRank&) const = default;
};

struct LifetimeStats {
  std::int64_t wins = 0;
  std::int64_t goals = 0;
  std::int64_t mvps = 0;
  std::int64_t saves = 0;
  std::int64_t assists = 0;
  std::int64_t shots = 0;
  double goal_shot_ratio = 0.0;
  double trn_score = 0.0;
  std::int64_t season_reward_level = 0;
  std::int64_t season_reward_wins = 0;

  bool operator==(const LifetimeStats&) const = default;
};

struct PlaylistAverages {
  std::int64_t playlist_id = 0;
  std::string playlist_name;
  std::int64_t matches = 0;
  std::int64_t rating = 0;
  double avg_goals_per_game = 0.0;
  double avg_shots_per_game = 0.0;
  double avg_saves_per_game = 0.0;
  double avg_assists_per_game = 0.0;
  double avg_mvps_per_game = 0.0;
  double goals_shots_ratio = 0.0;
  double goals_saves_ratio = 0.0;
  double assists_goals_ratio = 0.0;

  bool operator==(const PlaylistAverages&) const = default;
};

struct ProfileResult {
  std::string primary_id;
  std::string display_name;
  std::string platform;  // steam, epic, psn, xboxone or switch
  std::string platform_user_handle;
  std::string platform_user_id;
  std::optional<std::string> avatar_url;
  std::string best;
  std::int64_t player_id = 0;
  std::map<std::int64_t, PlaylistRank> ranks;
  std::optional<LifetimeStats> lifetime;
  std::map<std::int64_t, PlaylistAverages> averages;
  std::optional<std::string> last_updated;
  std::int64_t current_season = 0;
  double fetched_at = 0.0;  // Unix seconds
  bool cached = false;      // the service's own flag
  std::int64_t season_reward_level = 0;
  std::int64_t season_reward_wins = 0;
  std::optional<std::string> error;
  bool not_found = false;

  bool operator==(const ProfileResult&) const = default;
};

// What a lookup was made with; platform is already normalised.
struct ProfileLookup {
  std::string primary_id;
  std::string display_name;  // may be empty
  std::string platform;
  std::string platform_user_id;
};

// The platform word of a profile lookup: "psn", "xboxone", "epic", "steam" or
// "switch" for the names each stands for (trimmed, ASCII case ignored); else
// "Unsupported platform: {}" with the trimmed, lower-cased input.
Result<std::string> validate_platform(std::string_view platform);

// Builds the result from the service's answer text. Fails with "invalid
// profile response: {}" when the text is not JSON, "profile service returned
// an unexpected response" when it is not an object, or the answer's own
// "error" string. Other irregularities fall back to defaults.
Result<ProfileResult> profile_from_answer(std::string_view answer_json, const ProfileLookup& lookup);

// The result of a failed lookup; not_found when the text holds "404".
ProfileResult profile_error_result(std::string error, const ProfileLookup& lookup);

}  // namespace vk::tracker
