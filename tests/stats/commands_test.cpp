/*
 * Checks the commands sent to the game from both ends: the builder functions that turn arguments
 * into a WsCommand or refuse them, and the function that writes a command as JSON text. Most cases
 * chain the two through wire, so one expected string covers the chosen arguments and their format.
 * Refused arguments go through refusal, which yields the message a plugin would get.
 */
#include "stats/commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "utils/json_node.h"

namespace vk::stats {
namespace {

// Both failures are reported as test failures and give an empty string, so the comparison at the
// call fails as well and the remaining cases still run.
std::string wire(const Result<WsCommand>& command) {
  EXPECT_TRUE(command.has_value()) << (command ? "" : command.error().message);
  if (!command) return {};
  auto text = ws_command_wire_text(*command);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// The counterpart of wire: a command that was built is the failure here, and an empty string takes
// the place of the message.
std::string refusal(const Result<WsCommand>& command) {
  EXPECT_FALSE(command.has_value());
  return command ? std::string() : command.error().message;
}

TEST(WsCommandWireText, MembersInOrderWithJsonEscapesOnly) {
  // No data leaves the member out, while a null value writes it as null; the next line shows the
  // difference.
  EXPECT_EQ(wire(WsCommand{"Ping", std::nullopt}), R"({"Command":"Ping"})");
  EXPECT_EQ(wire(WsCommand{"Ping", json::Value()}), R"({"Command":"Ping","Data":null})");
  EXPECT_EQ(wire(WsCommand{"a\"b\\c\nd\x01/é", std::nullopt}), "{\"Command\":\"a\\\"b\\\\c\\nd\\u0001/é\"}");
  json::Json data = json::Json::object();
  // Zeta is added before Alpha and must stay first: members keep their insertion order and are not
  // sorted.
  data["Zeta"] = 1;
  data["Alpha"] = 0.1;
  EXPECT_EQ(wire(WsCommand{"X", json::make_value(data)}), R"({"Command":"X","Data":{"Zeta":1,"Alpha":0.1}})");
  // Text that is not UTF-8 cannot be written.
  EXPECT_FALSE(ws_command_wire_text(WsCommand{"\xff", std::nullopt}).has_value());
}

TEST(GameCommands, FramesOfEachCommand) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(wire(set_game_speed_command(0.5)), R"({"Command":"SetGameSpeed","Data":{"Speed":0.5}})");
  // Whole speeds keep a decimal part, so 0 is written as 0.0. JSON has no infinity, so that
  // becomes null.
  EXPECT_EQ(wire(set_game_speed_command(0)), R"({"Command":"SetGameSpeed","Data":{"Speed":0.0}})");
  EXPECT_EQ(wire(set_game_speed_command(2)), R"({"Command":"SetGameSpeed","Data":{"Speed":2.0}})");
  EXPECT_EQ(wire(set_game_speed_command(inf)), R"({"Command":"SetGameSpeed","Data":{"Speed":null}})");

  // The file name wins when both are given. An empty one counts as absent, and a path keeps its
  // blanks.
  EXPECT_EQ(wire(load_replay_command("a.replay", "/r/b.replay")), R"({"Command":"LoadReplay","Data":{"FileName":"a.replay"}})");
  EXPECT_EQ(wire(load_replay_command("", " b ")), R"({"Command":"LoadReplay","Data":{"Path":" b "}})");
  EXPECT_EQ(wire(load_replay_command(std::nullopt, "p")), R"({"Command":"LoadReplay","Data":{"Path":"p"}})");

  // These two builders cannot refuse and return a plain command, so it is wrapped to fit wire.
  EXPECT_EQ(wire(Result<WsCommand>(set_hud_visibility_command(false))), R"({"Command":"SetHUDVisibility","Data":{"bVisible":false}})");
  EXPECT_EQ(wire(Result<WsCommand>(set_match_paused_command(true))), R"({"Command":"SetMatchPaused","Data":{"bPaused":true}})");

  EXPECT_EQ(wire(change_pov_command("Ball", std::nullopt)), R"({"Command":"ChangePOV","Data":{"Focus":"Ball"}})");
  EXPECT_EQ(wire(change_pov_command("12", "AutoCam")), R"({"Command":"ChangePOV","Data":{"Focus":"12","Perspective":"AutoCam"}})");
  EXPECT_EQ(wire(change_pov_command(std::nullopt, "Camera_Director")),
            R"({"Command":"ChangePOV","Data":{"Perspective":"Camera_Director"}})");

  // With both given, the frame wins and the time is left out.
  EXPECT_EQ(wire(seek_replay_command(100, 5.0)), R"({"Command":"SeekReplay","Data":{"Frame":100}})");
  EXPECT_EQ(wire(seek_replay_command(std::nullopt, 12.5)), R"({"Command":"SeekReplay","Data":{"TimeSeconds":12.5}})");
  EXPECT_EQ(wire(seek_replay_command(std::nullopt, -inf)), R"({"Command":"SeekReplay","Data":{"TimeSeconds":null}})");
}

TEST(GameCommands, RefusalsInThePluginsWords) {
  const std::string focus_error = R"(change_pov focus is "Ball" or a shortcut like "1")";
  const std::string perspective_error =
      "change_pov perspective must be one of Fly, SoftAttach, HardAttach, PlayerView, AutoCam, Camera_Director";

  EXPECT_EQ(refusal(set_game_speed_command(-0.01)), "set_game_speed wants 0 or more");
  // NaN is refused although infinity is accepted: it fails every ordered comparison, including a
  // test for 0 or more.
  EXPECT_EQ(refusal(set_game_speed_command(std::nan(""))), "set_game_speed wants 0 or more");
  EXPECT_EQ(refusal(load_replay_command(std::nullopt, std::nullopt)), "load_replay needs file_name or path");
  EXPECT_EQ(refusal(load_replay_command("", "")), "load_replay needs file_name or path");
  EXPECT_EQ(refusal(change_pov_command(std::nullopt, std::nullopt)), "change_pov needs focus, perspective, or both");
  // Only the exact word Ball or plain digits pass. The signed, padded and half-numeric entries are
  // ones a lenient number parser would accept.
  for (const char* focus : {"ball", "+1", " 1", "", "1a"}) {
    EXPECT_EQ(refusal(change_pov_command(focus, std::nullopt)), focus_error) << focus;
  }
  // The focus is valid here, so the message must be about the perspective, whose names are
  // case-sensitive.
  EXPECT_EQ(refusal(change_pov_command("1", "autocam")), perspective_error);
  // The focus is judged first.
  EXPECT_EQ(refusal(change_pov_command("x", "y")), focus_error);
  EXPECT_EQ(refusal(seek_replay_command(std::nullopt, std::nullopt)), "seek_replay needs frame or time_seconds");
}

}  // namespace
}  // namespace vk::stats
