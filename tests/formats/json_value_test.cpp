#include "formats/json_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace vk::json
