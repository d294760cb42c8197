/*
 * Checks how a JSON answer becomes a ProfileResult, and how a failed lookup becomes one that
 * carries an error. Members that are absent or of the wrong type fall back to the lookup or to
 * defaults, and numbers are brought into range instead of failing the whole answer. Most tests go
 * through answer(), which parses against one fixed lookup; refusals call profile_from_answer
 * directly because they need its error.
 */
#include "tracker/profile.h"

#include <gtest/gtest.h>

#include <limits>

#include "utils/unix_time.h"

namespace vk::tracker {
namespace {

// The second field, the player's name, is empty so that tests can see what takes its place.
const ProfileLookup kSteam123{"steam|123|0", "", "steam", "123"};

ProfileResult answer(std::string_view json) {
  auto result = profile_from_answer(json, kSteam123);
  EXPECT_TRUE(result.has_value()) << json;
  // The check above does not stop the test, so a default result is returned on failure instead of
  // reading a value that is not there.
  return result.value_or(ProfileResult{});
}

TEST(ProfileRecords, RefusedAnswers) {
  struct Case {
    std::string_view json, error;
  } cases[] = {
      {"[1]", "profile service returned an unexpected response"},
      {R"("text")", "profile service returned an unexpected response"},
      {R"({"error": "NOT_FOUND_404 nobody"})", "NOT_FOUND_404 nobody"},
      {R"({"error": ""})", ""},
  };
  // An error string refuses the answer even when it is empty; the message is passed on unchanged.
  for (const auto& c : cases) {
    auto result = profile_from_answer(c.json, kSteam123);
    ASSERT_FALSE(result) << c.json;
    EXPECT_EQ(result.error().message, c.error) << c.json;
  }
  auto not_json = profile_from_answer("{oops", kSteam123);
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().message.starts_with("invalid profile response: ")) << not_json.error().message;
  // An error member that is not a string is ignored.
  EXPECT_FALSE(answer(R"({"error": 404})").error);
}

TEST(ProfileRecords, EmptyAnswerTakesTheLookup) {
  double before = unix_now_seconds();
  ProfileResult r = answer("{}");
  EXPECT_EQ(r.primary_id, "steam|123|0");
  EXPECT_EQ(r.platform_user_id, "123");
  EXPECT_EQ(r.display_name, "");
  // With no display name in the answer or the lookup, the handle falls back to the user id.
  EXPECT_EQ(r.platform_user_handle, "123");
  EXPECT_EQ(r.platform, "steam");
  EXPECT_EQ(r.avatar_url, "");
  EXPECT_TRUE(r.ranks.empty());
  EXPECT_FALSE(r.cached);
  EXPECT_FALSE(r.error);
  EXPECT_FALSE(r.not_found);
  // Without a fetched_at member the current time is used, so it must lie between the two clock
  // readings.
  EXPECT_GE(r.fetched_at, before);
  EXPECT_LE(r.fetched_at, unix_now_seconds());
}

TEST(ProfileRecords, AnswerMembers) {
  ProfileResult r = answer(R"({
    "primary_id": "Steam|9|0", "platform_user_id": "9", "display_name": "Ann", "platform": " PS5 ",
    "avatar_url": "http://pic", "fetched_at": 12.5, "cached": true,
    "season_reward_level": 4.7, "season_reward_wins": "7", "player_id": 55
  })");
  EXPECT_EQ(r.primary_id, "Steam|9|0");
  EXPECT_EQ(r.display_name, "Ann");
  EXPECT_EQ(r.platform_user_handle, "Ann");
  EXPECT_EQ(r.platform, "psn");
  EXPECT_EQ(r.avatar_url, "http://pic");
  EXPECT_EQ(r.fetched_at, 12.5);
  EXPECT_TRUE(r.cached);
  // Fractions are cut off, 4.7 to 4, and the string "7" is not read as a number, which leaves 0.
  EXPECT_EQ(r.season_reward_level, 4);
  EXPECT_EQ(r.season_reward_wins, 0);
  EXPECT_EQ(r.player_id, 0);  // never filled from the answer

  // An unknown platform, or one that is not a string, gives way to the lookup's.
  EXPECT_EQ(answer(R"({"platform": "amiga"})").platform, "steam");
  EXPECT_EQ(answer(R"({"platform": 3})").platform, "steam");
}

TEST(ProfileRecords, Ranks) {
  ProfileResult r = answer(R"({"ranks": {
    "11": {"mmr": 1234.5, "playlist_name": "ignored"},
    "abc": {},
    "999": {"tier_id": 3.9, "division_id": "3", "matches_played": 18446744073709551615,
            "placement_matches_played": -1e30, "mmr": -0.5, "tier_name": "Gold", "division_name": "",
            "win_streak": 2, "win_streak_type": "win"},
    "500": {"playlist_name": "Given Name"},
    "+7": 1,
    "x": {"playlist_id": 2.9}
  }})");
  // Six keys give six playlists: 11, 999 and 500 as written, "+7" as 7, "abc" as 0 because it is
  // no number, and "x" as 2 from its playlist_id member.
  ASSERT_EQ(r.ranks.size(), 6u);
  const PlaylistRank& doubles = r.ranks.at(11);
  EXPECT_EQ(doubles.playlist_id, 11);
  EXPECT_EQ(doubles.playlist_name, "Doubles (Ranked)");  // the built-in name wins
  // Ratings are rounded, 1234.5 to 1235, whereas the other counts and ids are truncated, as
  // tier_id 3.9 becoming 3 shows.
  EXPECT_EQ(doubles.mmr, 1235);
  EXPECT_EQ(doubles.tier_name, "Unranked");
  EXPECT_EQ(doubles.division_name, "I");
  EXPECT_EQ(doubles.win_streak_type, "");

  EXPECT_EQ(r.ranks.at(0).playlist_name, "Casual");

  const PlaylistRank& other = r.ranks.at(999);
  EXPECT_EQ(other.playlist_name, "Playlist 999");
  EXPECT_EQ(other.tier_id, 3);
  EXPECT_EQ(other.division_id, 0);
  // The value sent is above the signed 64-bit range and is clamped to its maximum; -1e30 is
  // clamped to the minimum in the same way.
  EXPECT_EQ(other.matches_played, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(other.placement_matches_played, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(other.mmr, -1);  // halves round away from zero
  EXPECT_EQ(other.tier_name, "Gold");
  // An empty string that is present is kept; the default "I" applies only when the member is
  // missing.
  EXPECT_EQ(other.division_name, "");
  EXPECT_EQ(other.win_streak, 2);
  EXPECT_EQ(other.win_streak_type, "win");

  EXPECT_EQ(r.ranks.at(500).playlist_name, "Given Name");
  EXPECT_EQ(r.ranks.at(7).tier_name, "Unranked");  // a value that is not an object has no members
  EXPECT_EQ(r.ranks.at(2).playlist_name, "Doubles");  // playlist_id member beats the key

  EXPECT_TRUE(answer(R"({"ranks": [{"mmr": 1}]})").ranks.empty());
}

TEST(ProfileRecords, LaterRankOfTheSamePlaylistWins) {
  ProfileResult r = answer(R"({"ranks": {"b": {"playlist_id": 13, "mmr": 1}, "a": {"playlist_id": 13, "mmr": 2}}})");
  ASSERT_EQ(r.ranks.size(), 1u);
  // Later means later in the text: "b" is read first and "a" overwrites it. Going through the keys
  // in sorted order would leave 1 here.
  EXPECT_EQ(r.ranks.at(13).mmr, 2);
}

TEST(ProfileRecords, ErrorResult) {
  ProfileLookup lookup{"Epic|abc|0", "Zed", "epic", "abc"};
  ProfileResult r = profile_error_result("profile service returned HTTP 500", lookup);
  EXPECT_EQ(r.error, "profile service returned HTTP 500");
  EXPECT_FALSE(r.not_found);
  EXPECT_EQ(r.primary_id, "Epic|abc|0");
  EXPECT_EQ(r.display_name, "Zed");
  EXPECT_EQ(r.platform_user_handle, "Zed");
  EXPECT_EQ(r.avatar_url, "");
  EXPECT_GT(r.fetched_at, 0.0);
  // not_found is derived from the message text, and a 404 within it is enough, as the next line
  // shows.
  EXPECT_TRUE(profile_error_result("NOT_FOUND_404: profile service returned 404", lookup).not_found);
  EXPECT_TRUE(profile_error_result("code 404", lookup).not_found);
}

TEST(ProfileRecords, ValidatePlatform) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {" Steam ", "steam"}, {"PS4", "psn"},       {"ps5", "psn"},          {"PlayStation", "psn"},
      {"xbl", "xboxone"},   {"Xbox", "xboxone"},  {"epicgames", "epic"},   {"Nintendo", "switch"},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_platform(c.in).value(), c.out) << c.in;
  // The message names the platform after trimming and lower-casing.
  EXPECT_EQ(validate_platform(" AMIGA ").error().message, "Unsupported platform: amiga");
  EXPECT_EQ(validate_platform("").error().message, "Unsupported platform: ");
}

}  // namespace
}  // namespace vk::tracker
