// The JSON lines between the program and the page host.
#include "webview/protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vk::webview {
namespace {

// The ordered type keeps the fields as they stand in the line, so comparing dumps also fixes their
// order; the plain json type would sort them. A line feed ends a message, so one inside it would
// split it in two.
nlohmann::ordered_json parsed(const std::string& line) {
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line only";
  return nlohmann::ordered_json::parse(line);
}

TEST(PageProtocol, LinesToTheHost) {
  // The page path has a space and a "#". In the address they must become %20 and %23, since a bare
  // "#" would start a fragment and cut the path short; the slash stays. The directory is sent
  // unencoded.
  PageLayer layer{"My Plugin!", "my-plugin.plugin.vostel", "/p/My Plugin!/assets", "ui/my page#1.html", true};
  auto layers = parsed(layers_line({layer}));
  EXPECT_EQ(layers.dump(),
            R"({"kind":"layers","layers":[{"slug":"My Plugin!","host":"my-plugin.plugin.vostel",)"
            R"("dir":"/p/My Plugin!/assets","url":"vostel-plugin://my-plugin.plugin.vostel/ui/my%20page%231.html",)"
            R"("clickable":true}]})");
  EXPECT_EQ(parsed(layers_line({})).dump(), R"({"kind":"layers","layers":[]})");
  EXPECT_EQ(parsed(bounds_line(-5, 10, 1920, 1080)).dump(),
            R"({"kind":"bounds","x":-5,"y":10,"width":1920,"height":1080})");
  EXPECT_EQ(parsed(visible_line(false)).dump(), R"({"kind":"visible","visible":false})");

  // Plugin data keeps its shape; a line feed inside it stays escaped.
  auto data = json::Value::parse(R"({"b":[1,"two\nlines"],"a":null})");
  // Parsing turns \n into a real line feed, so the writer has to escape it again. "b" before "a"
  // shows that keys are not sorted.
  ASSERT_TRUE(data);
  EXPECT_EQ(parsed(deliver_line("p", "vostel-plugin://p.plugin.vostel", *data)).dump(),
            R"({"kind":"deliver","slug":"p","origin":"vostel-plugin://p.plugin.vostel",)"
            R"("data":{"b":[1,"two\nlines"],"a":null}})");
  // Bytes that are not UTF-8 do not break the line.
  EXPECT_NO_THROW(parsed(layers_line({PageLayer{"\xFF", "h", "/d", "p", false}})));
}

TEST(PageProtocol, LinesFromTheHost) {
  auto env = decode_host_line(R"({"kind":"env","version":"2.50.6"})");
  ASSERT_TRUE(env && std::holds_alternative<from_host::Env>(*env));
  EXPECT_EQ(std::get<from_host::Env>(*env).version, "2.50.6");
  // Here "kind" comes last, so decoding must not depend on the order of fields.
  auto failed = decode_host_line(R"({"message":"no display","kind":"failed"})");
  ASSERT_TRUE(failed && std::holds_alternative<from_host::Failed>(*failed));
  EXPECT_EQ(std::get<from_host::Failed>(*failed).message, "no display");
  EXPECT_TRUE(decode_host_line(R"({"kind":"ready"})") &&
              std::holds_alternative<from_host::Ready>(*decode_host_line(R"({"kind":"ready"})")));

  // Each of these gives no message, without an exception: text that is not JSON, JSON that is no
  // object, and a kind that is unknown or not a string.
  for (const char* junk : {"", "not json", "[1,2]", R"({"kind":5})", R"({"kind":"unknown"})", R"("ready")",
                           R"({"kind":"ready")", "[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]"}) {
    EXPECT_FALSE(decode_host_line(junk)) << junk;
  }
}

TEST(PageProtocol, LineReaderCutsAndBoundsLines) {
  LineReader reader(8);
  EXPECT_TRUE(reader.feed("abc").empty());
  // The unfinished "abc" is joined with "de", an empty line counts as a line, and "z" is kept for
  // the next call.
  EXPECT_EQ(reader.feed("de\nxy\n\nz"), (std::vector<std::string>{"abcde", "xy", ""}));
  // A line past the limit is dropped whole, also when it arrives in pieces.
  EXPECT_EQ(reader.feed("12345678"), std::vector<std::string>{});
  EXPECT_EQ(reader.feed("9"), std::vector<std::string>{});
  EXPECT_EQ(reader.feed(std::string(10000, 'x')), std::vector<std::string>{});
  // The kept "z" and "12345678" make nine bytes, past the limit of eight. Everything up to the
  // next line feed, "tail" included, belongs to that dropped line, so it counts once and "ok" is
  // the first line heard again.
  EXPECT_EQ(reader.feed("tail\nok\n"), std::vector<std::string>{"ok"});
  EXPECT_EQ(reader.dropped(), 1u);
  // Exactly eight bytes still pass; the line feed is not counted.
  EXPECT_EQ(reader.feed("12345678\n"), std::vector<std::string>{"12345678"});
}

}  // namespace
}  // namespace vk::webview
