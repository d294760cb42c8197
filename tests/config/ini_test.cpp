/*
 * Parses one text packed with format cases and looks up the expected values, then checks that
 * malformed texts come back as an error naming a line. The first test is a table of section, key
 * and the value left after trimming, unquoting, escapes and line joining.
 */
#include "config/ini.h"

#include <gtest/gtest.h>

namespace vk::config::ini {
namespace {

TEST(Ini, ValuesWithQuotesEscapesAndComments) {
  const std::string text =
      "\xEF\xBB\xBF; written by an older version\r\n"
      "top = before any section\n"
      "[ Settings ]\r\n"
      "  plain =   spaced out   \n"
      "# comment = not a key\n"
      "quoted = \"  kept  \"\n"
      "single = 'a \"b\"'\n"
      "mixed = ab\"; not a comment\"cd\n"
      "path = C:\\\\Games\\\\rl\n"
      "escapes = \\0\\a\\b\\t\\r\\n|\n"
      "letter = \\q\\d\\\"\n"
      "unicode = \\x00e9\\x20AC\\xD800\n"
      "short_x = \\x12g\n"
      "joined = first \\\n"
      "second\n"
      "after = joined lines counted\n"
      "no equals sign here\n"
      "empty =\n"
      "dup = one\n"
      "[Other]\n"
      "dup = elsewhere\n"
      "[Settings]\n"
      "dup = two\n"
      "last = no newline";
  auto doc = parse(text);
  ASSERT_TRUE(doc) << doc.error().message;
  // The escapes row passes its length of 7 because the value starts with a NUL byte; a view made
  // from the bare literal would stop there and be empty. In the unicode row the lone surrogate
  // D800 becomes U+FFFD, the bytes EF BF BD.
  struct Want {
    std::string_view section, key, value;
  } wants[] = {
      {"", "top", "before any section"},
      {"Settings", "plain", "spaced out"},
      {"Settings", "quoted", "  kept  "},
      {"Settings", "single", "a \"b\""},
      {"Settings", "mixed", "ab; not a commentcd"},
      {"Settings", "path", "C:\\Games\\rl"},
      {"Settings", "escapes", std::string_view("\0\a\b\t\r\n|", 7)},
      {"Settings", "letter", "qd\""},
      {"Settings", "unicode", "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD"},
      {"Settings", "short_x", "x12g"},
      {"Settings", "joined", "first second"},
      {"Settings", "after", "joined lines counted"},
      {"Settings", "empty", ""},
      {"Settings", "dup", "two"},
      {"Other", "dup", "elsewhere"},
      {"Settings", "last", "no newline"},
  };
  for (const auto& w : wants) {
    const std::string* v = doc->get(w.section, w.key);
    ASSERT_TRUE(v) << w.section << "." << w.key;
    EXPECT_EQ(*v, w.value) << w.section << "." << w.key;
  }
  EXPECT_FALSE(doc->get("Settings", "comment"));
  EXPECT_FALSE(doc->get("Settings", "no equals sign here"));
  EXPECT_FALSE(doc->get("settings", "plain"));  // names are matched exactly
  // A repeated key keeps both entries: 14 different keys and the second dup make 15, while get
  // returns the later value.
  EXPECT_EQ(doc->entries_of("Settings").size(), 15u);  // both [Settings] sections
}

TEST(Ini, MalformedFilesFail) {
  // The second text shows that a quoted value may not run on into the next line.
  for (std::string_view bad : {"[Settings\nx = 1\n", "x = \"open\ny = 2\n", "x = 'open"}) {
    auto doc = parse(bad);
    ASSERT_FALSE(doc) << bad;
    EXPECT_NE(doc.error().message.find("line "), std::string::npos);
  }
}

}  // namespace
}  // namespace vk::config::ini
