/*
 * Checks how a primary id of the form platform|id|number is split, tagged for display and
 * recognised as a bot's. The functions work on the text alone and share no state.
 */
#include "tracker/primary_id.h"

#include <gtest/gtest.h>

namespace vk::tracker {
namespace {

// An id without a bar counts as a bot, and so does one with "unknown" anywhere in it, in any
// letter case. The bot tag comes before the platform's: Steam|Unknown|0 gives [BOT], not [Steam].
TEST(PrimaryId, BotIdsAndPlatformTags) {
  struct Case {
    std::string_view id;
    bool bot;
    std::string_view tag;
  } cases[] = {
      {"", true, "[BOT]"},
      {"Steam", true, "[BOT]"},
      {"Steam|Unknown|0", true, "[BOT]"},
      {"Steam|1|0 UNKNOWN player", true, "[BOT]"},
      {"Steam|UN\u212ANOWN|0", true, "[BOT]"},  // Kelvin sign lower-cases to k
      {"Steam|765|0", false, "[Steam]"},
      {"steam|765|0", false, "[Steam]"},
      {"STEAM|765|0", false, "[Steam]"},
      {"Epic|abc|0", false, "[Epic]"},
      {"XboxOne|1|0", false, "[Xbox]"},
      {"PS4|1|0", false, "[PSN]"},
      {"PS5|1|0", false, "[?]"},
      {"psn|1|0", false, "[?]"},
      {"Switch|1|0", false, "[Switch]"},
      {"|1|0", false, "[?]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_bot_primary_id(c.id), c.bot) << c.id;
    EXPECT_EQ(platform_tag(c.id), c.tag) << c.id;
  }
}

TEST(PrimaryId, Parse) {
  // Parts after the third are ignored.
  auto three = parse_primary_id("Steam| 765 |2|extra");
  ASSERT_TRUE(three);
  EXPECT_EQ(three->platform, "steam");
  EXPECT_EQ(three->id, " 765 ");  // not trimmed
  EXPECT_EQ(three->number, "2");

  auto two = parse_primary_id("steam|123");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->id, "123");
  // A missing number defaults to "0".
  EXPECT_EQ(two->number, "0");

  auto empty_platform = parse_primary_id("|123|0");
  ASSERT_TRUE(empty_platform);
  EXPECT_EQ(empty_platform->platform, "");

  EXPECT_FALSE(parse_primary_id("Steam|unknown|0"));
  EXPECT_FALSE(parse_primary_id("no bar here"));
  EXPECT_FALSE(parse_primary_id(""));
}

}  // namespace
}  // namespace vk::tracker
