/*
 * Checks the token made from a Base32 key and a Unix time: fixed results, the moments it changes,
 * separators in the key and the error texts. The tests that call app_token_at pass the time in and
 * so do not depend on the clock. The last test goes through app_token_now, which takes its key
 * from the environment and its time from the system clock, and compares the result with
 * app_token_at.
 */
#include "tracker/app_token.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/test_support.h"

namespace vk::tracker {
namespace {

constexpr std::string_view kKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

TEST(AppToken, KnownValues) {
  EXPECT_EQ(app_token_at(kKey, 59).value(), "5adb4007cf82fdee1525be06bf10b492");
  // The password here is 07081804: the leading zero is hashed too.
  EXPECT_EQ(app_token_at(kKey, 1111111109).value(), "07dc62385576ef3f8b308c35914ddbf7");
}

TEST(AppToken, ChangesOnlyAtThirtySecondSteps) {
  // In whole thirty-second steps, 30 and 59 both fall in step 1, while 60 opens step 2.
  EXPECT_EQ(app_token_at(kKey, 30).value(), app_token_at(kKey, 59).value());
  EXPECT_NE(app_token_at(kKey, 59).value(), app_token_at(kKey, 60).value());
}

TEST(AppToken, SeparatorsInTheKeyAreSkipped) {
  EXPECT_EQ(app_token_at("GEZD GNBV-GY3T\tQOJQ\r\nGEZD\fGNBV GY3T-QOJQ", 59).value(),
            app_token_at(kKey, 59).value());
}

TEST(AppToken, Failures) {
  struct Case {
    std::string_view key;
    std::int64_t seconds;
    std::string_view error;
  } cases[] = {
      {"AB=C", 59, "request key must be Base32 encoded"},
      {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ====", 59, "request key must be Base32 encoded"},
      {"gezdgnbv", 59, "request key must be Base32 encoded"},  // the stored key is upper-case
      {"", 59, "request key is missing"},
      {"A", 59, "request key is missing"},  // five bits make no byte
      {" - \n", 59, "request key is missing"},
      {"AB=C", -1, "system clock is before Unix epoch"},  // the clock is checked first
  };
  for (const auto& c : cases) {
    auto token = app_token_at(c.key, c.seconds);
    ASSERT_FALSE(token.has_value()) << c.key;
    EXPECT_EQ(token.error().message, c.error) << c.key;
  }
}

TEST(AppToken, NowUsesTheRequestKeySetting) {
  {
    test::ScopedEnv unset("VOSTEL_REQUEST_KEY", std::nullopt);
    EXPECT_EQ(app_token_now().error().message, "request key is missing");
  }
  test::ScopedEnv key("VOSTEL_REQUEST_KEY", std::string(kKey));
  auto seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  // Reading the clock on both sides brackets the moment app_token_now reads it, so its token has
  // to match one of the two readings as long as the call takes less than one step.
  auto before = seconds();
  std::string token = app_token_now().value();
  auto after = seconds();
  // A step boundary may fall between the reads.
  EXPECT_TRUE(token == app_token_at(kKey, before).value() || token == app_token_at(kKey, after).value());
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace vk::tracker
