#include "formats/json_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/json_node.h"

namespace vk::json {
namespace {

TEST(JsonValue, ReadsTheTreeInOrderWithEveryType) {
  struct Case {
    std::string text;
    std::string dump;
  };
  const std::vector<Case> cases = {
      {R"({"b":1,"a":[true,null,-2,18446744073709551615,1.5,"x"],"c":{}})",
       R"({"b":1,"a":[true,null,-2,18446744073709551615,1.5,"x"],"c":{}})"},
      // A repeated key keeps its first place and takes the last value, at any depth.
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"([{"k":{"x":1,"y":2,"x":[4]}},[],[[]]])", R"([{"k":{"x":[4],"y":2}},[],[[]]])"},
      // Texts are taken as written, long ones too.
      {R"(["a long text that does not fit in place", "\u00e9\n"])",
       R"(["a long text that does not fit in place","é\n"])"},
      {" 7 ", "7"},
  };
  for (const auto& c : cases) {
    auto value = Value::parse(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(value->dump(), c.dump) << c.text;
  }
}

TEST(JsonValue, RefusesBrokenAndTooDeepText) {
  for (std::string_view text : {"", "{", "[1,]", "{\"a\":1} x", "{\"a\" 1}"}) {
    auto value = Value::parse(text);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_NE(value.error().message.find("parse error"), std::string::npos) << value.error().message;
  }
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(Value::parse(nested(128)).has_value());
  auto deep = Value::parse(nested(129));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "nesting deeper than 128 levels");
  EXPECT_TRUE(Value::parse("{\"a\":" + nested(3) + "}", 4).has_value());
  EXPECT_FALSE(Value::parse("{\"a\":" + nested(4) + "}", 4).has_value());
}


// The same tree, types included (an unsigned 1 equals a float 1.0 under ==).
void expect_same_tree(const Json& a, const Json& b, const std::string& text) {
  ASSERT_EQ(a.type(), b.type()) << text;
  EXPECT_EQ(a.dump(), b.dump()) << text;
  if (a.is_structured()) {
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) expect_same_tree(*ai, *bi, text);
  }
}

// What the library's own reader makes of a text: its tree, or its message.
void expect_as_the_library_reads(const std::string& text) {
  auto ours = parse_json(text);
  try {
    Json theirs = Json::parse(text);
    ASSERT_TRUE(ours.has_value()) << text << ": " << ours.error().message;
    expect_same_tree(*ours, theirs, text);
  } catch (const nlohmann::json::exception& e) {
    ASSERT_FALSE(ours.has_value()) << text;
    EXPECT_EQ(ours.error().message, e.what()) << text;
  }
}

TEST(JsonValue, ReadsEveryTextAsTheLibraryDoes) {
  const std::vector<std::string> texts = {
      // Numbers at the edges of their types, and the forms that make floats.
      "0", "-0", "-0.0", "1.5", "1e2", "1E+2", "25e-1", "0.1", "18446744073709551615", "18446744073709551616",
      "-9223372036854775808", "-9223372036854775809", "123456789012345678901234567890", "1e-400", "1e400",
      "1.7976931348623157e308", "2.2250738585072011e-308", "4.9e-324", "-1.25E-3",
      // Broken numbers.
      "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "--1", "1.5.2", "0x10", "1 2",
      // Texts: escapes, well-formed and broken UTF-8, control characters, DEL.
      "\"\"", "\"plain\"", "\"\\u00e9\\n\\\"\"", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\"\x7f\"",
      "\"\xc0\x80\"", "\"\xc1\xbf\"", "\"\xe0\x9f\xbf\"", "\"\xed\xa0\x80\"", "\"\xf0\x8f\xbf\xbf\"",
      "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xe2\x82\"", "\"\x80\"", "\"\xff\"",
      std::string("\"a\x01b\""), std::string("\"a\0b\"", 5), "\"tab\there\"", "\"open",
      // Every escape, surrogate pairs whole and broken, an escaped NUL.
      R"(["\"\\\/\b\f\n\r\t", "\u0041\u00E9\u20ac\ud83d\ude00\u0000"])", R"("\ud83d")", R"("\ud83dx")",
      R"("\ud83d\u0041")", R"("\ude00")", R"("\u12")", R"("\u12g4")", R"("\x")", R"("\)",
      // Literals, structure and white space.
      "true", "false", "null", "tru", "nul", "nulls", "[true,false,null]", " \t\r\n{ \"a\" : [ 1 , { } , [ ] ] } \n",
      "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "[1 2]", "{\"a\":1}x", "[", "]", "{", "}", "", " ", "{\"a\"}",
      "{\"a\":1,\"b\":2,\"a\":3}", "\xef\xbb\xbf{}", "/* no */ 1",
  };
  for (const auto& text : texts) expect_as_the_library_reads(text);
}

TEST(JsonValue, ReadsEveryCutOfAMessageAsTheLibraryDoes) {
  // Each prefix stops somewhere else: inside a key, a text, a number, a
  // literal, an escape or a multi-byte character.
  const std::string message =
      "{\"Event\":\"UpdateState\",\"Data\":{\"Players\":[{\"Name\":\"Jos\xc3\xa9 \\\"J\\\" \\u00e9\\ud83d\\ude00\",\"Speed\":-12.5e1,"
      "\"Boost\":100,\"bOnWall\":false,\"Loadout\":[\"\xf0\x9f\x9a\x97\",null,true]}],\"Frame\":18446744073709551615}}";
  for (size_t cut = 0; cut <= message.size(); ++cut) expect_as_the_library_reads(message.substr(0, cut));
}

}  // namespace
}  // namespace vk::json
