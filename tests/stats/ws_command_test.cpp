/*
 * Checks the exact text written for a command, including when "Data" appears.
 */
#include "stats/ws_command.h"

#include <gtest/gtest.h>

#include "formats/json_node.h"

namespace vk::stats {
namespace {

std::string wire(const WsCommand& command) {
  auto text = ws_command_wire_text(command);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

TEST(WsCommandWireText, MembersInOrderWithJsonEscapesOnly) {
  EXPECT_EQ(wire(WsCommand{"Ping", std::nullopt}), R"({"Command":"Ping"})");
  EXPECT_EQ(wire(WsCommand{"Ping", json::Value()}), R"({"Command":"Ping","Data":null})");
  // The quote, backslash and control characters are escaped; the slash and é stay as they are.
  EXPECT_EQ(wire(WsCommand{"a\"b\\c\nd\x01/é", std::nullopt}), "{\"Command\":\"a\\\"b\\\\c\\nd\\u0001/é\"}");
  // Zeta goes in first and must come out first: members are not sorted.
  json::Json data = json::Json::object();
  data["Zeta"] = 1;
  data["Alpha"] = 0.1;
  EXPECT_EQ(wire(WsCommand{"X", json::make_value(data)}), R"({"Command":"X","Data":{"Zeta":1,"Alpha":0.1}})");
  // Text that is not UTF-8 cannot be written.
  EXPECT_FALSE(ws_command_wire_text(WsCommand{"\xff", std::nullopt}).has_value());
}

}  // namespace
}  // namespace vk::stats
