#include <gtest/gtest.h>

#include "save_file/action_bindings.h"

namespace vk::save_file {
namespace {

using Map = input::ActionBindingMap;

TEST(ActionBindingsIni, PresetSectionBindings) {
  const auto got = read_ini_action_bindings(
      "PCBindings=(Action=\"Jump\",Key=\"K\")\n"  // before any section
      "[projectx.controlpreset_x]\r\n"             // the header in any case opens the section
      "PCBindings=(Action=\"Jump\",Key=\"SpaceBar\")\r\n"
      "  PCBindings=(Action=\"Jump\",Key=\"Space Bar\")  \n"  // the same key once
      "PCBindings=(Action=\"Toggle Scoreboard\",Key=\"Tab\")\n"
      "\n"
      "PCBindings=(Action=\"Boost\",Key=\"None\")\n"  // no key
      "PCBindings=(Action=\"Boost\",Key=LeftMouseButton)\n"  // not quoted
      "PCBindings=(Key=\"B\")\n"
      "pcbindings=(Action=\"Boost\",Key=\"B\")\n"  // the prefix is case-sensitive
      "GamepadBindings=(Action=\"Jump\",Key=\"XboxTypeS_A\")\n"
      "GamepadBindings=(Action=\"Jump\",Key=\"XboxTypeS_Guide\")\n"  // not a known button
      "GamepadBindings = (Action = \"AirRoll\", Key = \"XboxTypeS_LeftShoulder\")\n"
      "Bindings=(Action=\"Jump\",Key=\"Q\")\n"
      "[Other]\n"
      "PCBindings=(Action=\"Jump\",Key=\"W\")\n"
      "[ProjectX.ControlPreset_X]\n"
      "PCBindings=(Action=\"Handbrake\",Key=\"LeftShift\")");
  EXPECT_EQ(got.pc, (Map{{"jump", {"space"}}, {"togglescoreboard", {"Tab"}}, {"handbrake", {"left shift"}}}));
  EXPECT_EQ(got.gamepad, (Map{{"jump", {"controller_a"}}, {"roll", {"controller_lb"}}}));
}

}  // namespace
}  // namespace vk::save_file
