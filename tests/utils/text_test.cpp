#include "utils/text.h"

#include <gtest/gtest.h>

#include <limits>

namespace vk::text {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\r\n x \n", "x"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},            // no-break space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},         // zero-width space is not white space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},         // nor is the byte-order mark
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, Utf8CutEndsOnCharacterBoundary) {
  std::string s = "a\xC3\xA9\xE2\x82\xAC";  // a é €
  EXPECT_EQ(utf8_cut(s, 10), s);
  EXPECT_EQ(utf8_cut(s, 6), s);
  EXPECT_EQ(utf8_cut(s, 5), "a\xC3\xA9");
  EXPECT_EQ(utf8_cut(s, 2), "a");
  EXPECT_EQ(utf8_cut(s, 0), "");
}

TEST(Text, Utf8Validity) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xFF"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // cut short
  EXPECT_EQ(utf8_length("a\xC3\xA9\xE2\x82\xAC"), 3u);
}

TEST(Text, AsciiCaseRules) {
  EXPECT_TRUE(iequals_ascii("PoRtAbLe", "portable"));
  EXPECT_FALSE(iequals_ascii("portable", "portabl"));
  EXPECT_FALSE(iequals_ascii("\xC3\x89", "\xC3\xA9"));  // É and é differ outside ASCII
  EXPECT_TRUE(icontains_ascii("Z:\\RocketLeague.exe", "rocketleague"));
  EXPECT_EQ(ascii_lower("ÄB"), "Äb");
}

TEST(Text, LowerForAsciiMatchMapsOnlyWhatCanBecomeAscii) {
  EXPECT_EQ(lower_for_ascii_match("UnKnOwN"), "unknown");
  EXPECT_EQ(lower_for_ascii_match("UN\u212ANOWN"), "unknown");            // Kelvin sign lower-cases to k
  EXPECT_EQ(lower_for_ascii_match("JO\u0130N"), "joi\u0307n");            // dotted I keeps its dot
  EXPECT_EQ(lower_for_ascii_match("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // other letters kept as written
}

TEST(Text, Utf8LossyReplacesEachBrokenSequenceOnce) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"a\xE2\x82" "b", "a\xEF\xBF\xBD" "b"},                      // a cut-short sequence is one character
      {"\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // an overlong start is not a prefix
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor is a surrogate
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

TEST(Text, ParseDecimalI64) {
  EXPECT_EQ(parse_decimal_i64("13"), 13);
  EXPECT_EQ(parse_decimal_i64("+7"), 7);
  EXPECT_EQ(parse_decimal_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_decimal_i64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  for (std::string_view bad : {"", "-", "+", "9223372036854775808", "1 ", " 1", "1e3", "\xD9\xA3"}) {
    EXPECT_FALSE(parse_decimal_i64(bad)) << bad;
  }
}

TEST(Text, SplitLinesAtLineFeeds) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("a"), Lines{"a"});
  EXPECT_EQ(split_lines("a\r\nb\n"), (Lines{"a\r", "b"}));
  EXPECT_EQ(split_lines("\n\nc"), (Lines{"", "", "c"}));
}

}  // namespace
}  // namespace vk::text
