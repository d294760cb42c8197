// vostel.command as a plugin sees it: what each call posts for the game, and
// the errors it raises instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/manager.h"
#include "support/plugin_harness.h"

namespace vk::lua_api {
namespace {

using test::PluginHarness;

struct Case {
  std::string call;      // Lua
  std::string expected;  // the wire text posted, or "error: <message>"
};

// Runs each call in a plugin; what it posted or raised, call by call.
std::vector<std::string> outcomes(const std::vector<Case>& cases) {
  PluginHarness h;
  std::string body;
  for (const auto& c : cases) {
    body += "do local ok, err = pcall(function() " + c.call + " end)\n"
            "  if ok then vostel.log('posted') else vostel.log('error: ' .. tostring(err)) end end\n";
  }
  h.add_plugin("t", "{ on_load = function()\n" + body + "end }", "T");
  h.load({"t"});
  EXPECT_TRUE(plugins::find_plugin(h.manager, "t")->enabled);
  std::vector<std::string> out;
  std::optional<std::string> pending;
  for (auto& event : h.events()) {
    if (auto* send = std::get_if<ev::SendWsCommand>(&event)) {
      pending = stats::ws_command_wire_text(send->command).value_or("<unwritable>");
    } else if (auto* log = std::get_if<ev::Log>(&event)) {
      if (log->text == "[T] posted") {
        out.push_back(pending.value_or("<nothing posted>"));
      } else {
        out.push_back(log->text.substr(4));
      }
      pending.reset();
    }
  }
  return out;
}

void expect_outcomes(const std::vector<Case>& cases) {
  auto got = outcomes(cases);
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].expected) << cases[i].call;
}

TEST(VostelCommand, FramesOfTheFourBasicCommands) {
  const std::string number_error =
      "error: bad argument #1: error converting Lua {} to number (expected number or string coercible to number)";
  auto number_refused = [&](std::string type) {
    std::string s = number_error;
    return s.replace(s.find("{}"), 2, type);
  };
  expect_outcomes({
      {"vostel.command.set_game_speed(0.5)", R"({"Command":"SetGameSpeed","Data":{"Speed":0.5}})"},
      {"vostel.command.set_game_speed(0)", R"({"Command":"SetGameSpeed","Data":{"Speed":0.0}})"},
      {"vostel.command.set_game_speed('1.5')", R"({"Command":"SetGameSpeed","Data":{"Speed":1.5}})"},
      {"vostel.command.set_game_speed(math.huge)", R"({"Command":"SetGameSpeed","Data":{"Speed":null}})"},
      {"vostel.command.set_game_speed(-0.01)", "error: set_game_speed wants 0 or more"},
      {"vostel.command.set_game_speed(0/0)", "error: set_game_speed wants 0 or more"},
      {"vostel.command.set_game_speed('fast')", number_refused("string")},
      {"vostel.command.set_game_speed({})", number_refused("table")},
      {"vostel.command.set_game_speed(nil)", number_refused("nil")},
      {"vostel.command.set_game_speed()", number_refused("nil")},

      {"vostel.command.load_replay({file_name = 'a.replay', path = 'b'})",
       R"({"Command":"LoadReplay","Data":{"FileName":"a.replay"}})"},
      {"vostel.command.load_replay({file_name = '', path = ' /r/b.replay'})",
       R"({"Command":"LoadReplay","Data":{"Path":" /r/b.replay"}})"},
      {"vostel.command.load_replay({file_name = 12})", R"({"Command":"LoadReplay","Data":{"FileName":"12"}})"},
      {"vostel.command.load_replay({})", "error: load_replay needs file_name or path"},
      {"vostel.command.load_replay({file_name = ''})", "error: load_replay needs file_name or path"},
      {"vostel.command.load_replay('a.replay')",
       "error: bad argument #1: error converting Lua string to table (expected table)"},
      {"vostel.command.load_replay()", "error: bad argument #1: error converting Lua nil to table (expected table)"},
      // A path of the wrong kind fails even beside a usable file name.
      {"vostel.command.load_replay({file_name = 'a', path = true})",
       "error: error converting Lua boolean to string (expected string or number) in field 'path'"},

      {"vostel.command.set_hud_visibility()", R"({"Command":"SetHUDVisibility","Data":{"bVisible":false}})"},
      {"vostel.command.set_hud_visibility(0)", R"({"Command":"SetHUDVisibility","Data":{"bVisible":true}})"},
      {"vostel.command.set_hud_visibility('')", R"({"Command":"SetHUDVisibility","Data":{"bVisible":true}})"},
      {"vostel.command.set_match_paused(nil)", R"({"Command":"SetMatchPaused","Data":{"bPaused":false}})"},
      {"vostel.command.set_match_paused(true)", R"({"Command":"SetMatchPaused","Data":{"bPaused":true}})"},
  });
}

TEST(VostelCommand, CameraAndReplaySeeking) {
  const std::string focus_error = R"(error: change_pov focus is "Ball" or a shortcut like "1")";
  expect_outcomes({
      {"vostel.command.change_pov({focus = 'Ball'})", R"({"Command":"ChangePOV","Data":{"Focus":"Ball"}})"},
      {"vostel.command.change_pov({perspective = 'AutoCam', focus = '12'})",
       R"({"Command":"ChangePOV","Data":{"Focus":"12","Perspective":"AutoCam"}})"},
      {"vostel.command.change_pov({focus = 3})", R"({"Command":"ChangePOV","Data":{"Focus":"3"}})"},
      {"vostel.command.change_pov({focus = 'ball'})", focus_error},
      {"vostel.command.change_pov({focus = '+1'})", focus_error},
      {"vostel.command.change_pov({focus = ' 1'})", focus_error},
      {"vostel.command.change_pov({focus = ''})", focus_error},
      {"vostel.command.change_pov({focus = 'x', perspective = 'y'})", focus_error},
      {"vostel.command.change_pov({perspective = 'autocam'})",
       "error: change_pov perspective must be one of Fly, SoftAttach, HardAttach, PlayerView, AutoCam, "
       "Camera_Director"},
      {"vostel.command.change_pov({})", "error: change_pov needs focus, perspective, or both"},
      {"vostel.command.change_pov(nil)", "error: bad argument #1: error converting Lua nil to table (expected table)"},

      {"vostel.command.seek_replay({frame = 100, time_seconds = 5})", R"({"Command":"SeekReplay","Data":{"Frame":100}})"},
      {"vostel.command.seek_replay({time_seconds = 12.5})", R"({"Command":"SeekReplay","Data":{"TimeSeconds":12.5}})"},
      {"vostel.command.seek_replay({time_seconds = -math.huge})",
       R"({"Command":"SeekReplay","Data":{"TimeSeconds":null}})"},
      {"vostel.command.seek_replay({frame = 2.0})", R"({"Command":"SeekReplay","Data":{"Frame":2}})"},
      {"vostel.command.seek_replay({frame = 2.5})",
       "error: error converting Lua number to integer (expected an integer) in field 'frame'"},
      {"vostel.command.seek_replay({})", "error: seek_replay needs frame or time_seconds"},
  });
}

TEST(VostelCommand, CallsReturnNothingAndPostInCallOrder) {
  PluginHarness h;
  h.add_plugin("t", R"({ on_load = function()
    vostel.log(select('#', vostel.command.set_hud_visibility(true)))
    vostel.command.set_match_paused(true)
    vostel.command.set_game_speed(2)
  end })",
               "T");
  h.load({"t"});
  std::vector<std::string> commands;
  std::vector<std::string> lines;
  for (auto& event : h.events()) {
    if (auto* send = std::get_if<ev::SendWsCommand>(&event)) commands.push_back(send->command.command);
    if (auto* log = std::get_if<ev::Log>(&event)) lines.push_back(log->text);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"SetHUDVisibility", "SetMatchPaused", "SetGameSpeed"}));
  EXPECT_EQ(lines, std::vector<std::string>{"[T] Integer(0)"});
}

}  // namespace
}  // namespace vk::lua_api
