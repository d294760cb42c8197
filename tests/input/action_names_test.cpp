/*
 * Checks how action and key names from differently spelled sources are reduced to one form, how
 * quoted values are read from an ini line, and how the resulting keys are merged per action.
 * Action names and keyboard names that are not recognised are still kept, while unknown gamepad
 * names give nothing. The merge test starts from names that are already normalised.
 */
#include "input/action_names.h"

#include <gtest/gtest.h>

namespace vk::input {
namespace {

using Keys = std::vector<std::string>;

// Case, spaces and punctuation are dropped before aliases are looked up, so "Air Roll Left" is
// reduced to "airrollleft" and then becomes "rollleft". Canonical names map to themselves, which
// makes a second pass harmless.
TEST(ActionNames, ActionNamesFoldToOneCanonicalName) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"Toggle Scoreboard", "togglescoreboard"}, {"scoreboard", "togglescoreboard"},
      {"togglescoreboard", "togglescoreboard"},  {"Air Roll Left", "rollleft"},
      {"RollLeft", "rollleft"},                  {"ToggleRoll", "roll"},
      {"Jump", "jump"},                          {"JUMP!", "jump"},
      {"Boost Hold", "boosthold"},               {"PowerSlide", "handbrake"},
      {"Ball Cam", "focusonball"},               {"SecondaryCamera", "focusonball"},
      {"Look Back", "rearview"},                 {"Use Item", "usepickup"},
      {"Accelerate", "throttle"},                {"Reverse", "throttlereverse"},
      {"Pause Menu", "togglemidgamemenu"},       {"Quick Chat Down", "chatpreset4"},
      {"ChatPreset2", "chatpreset2"},            {"Säge 2", "sge2"},  // only ASCII letters and digits count
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_action_name(c.in), c.want) << c.in;
}

TEST(ActionNames, PcKeys) {
  struct Case {
    std::string_view in;
    // Empty means that no key is bound: the name is "None", or nothing is left once spaces,
    // hyphens and underscores are gone, as with " _- ".
    std::optional<std::string> want;
  } cases[] = {
      {"SpaceBar", "space"},
      {" Left-Shift ", "left shift"},
      {"LEFT_CONTROL", "left ctrl"},
      {"RightCtrl", "right ctrl"},
      {"Return", "enter"},
      {"LeftMouseButton", "mouse_left"},
      {"ThumbMouseButton", "mouse_x1"},
      {"ThumbMouseButton2", "mouse_x2"},
      {"None", std::nullopt},
      {"", std::nullopt},
      {" _- ", std::nullopt},
      {"Tab", "Tab"},    // unknown names stay, with their case
      {" F1\t", "F1"},   // trimmed
      {"Left Bracket", "Left Bracket"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_pc_key_name(c.in), c.want) << c.in;
}

// Names are accepted with the engine's prefix or without it.
TEST(ActionNames, GamepadKeys) {
  struct Case {
    std::string_view in;
    std::optional<std::string> want;
  } cases[] = {
      {"XboxTypeS_LeftShoulder", "controller_lb"},
      {"XboxTypeS_LeftThumbstick", "controller_ls"},
      {"XboxTypeS_RightTriggerAxis", "controller_rt"},
      {"XboxTypeS_A", "controller_a"},
      {"XboxTypeS_Back", "controller_select"},
      {"XboxTypeS_DPad_Up", "controller_dpad_up"},
      {"Left Trigger", "controller_lt"},
      {"menu", "controller_start"},
      {"XboxTypeS_Guide", std::nullopt},
      {"XboxTypeS_LeftX", std::nullopt},  // axes are not buttons
      {"xboxtypes_A", std::nullopt},      // the prefix is matched exactly
      {"None", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_gamepad_key_name(c.in), c.want) << c.in;
}

TEST(ActionNames, IniValues) {
  struct Case {
    std::string_view line, name;
    // Tells an empty value from none: Key="" gives an empty text, while a missing name or broken
    // quoting gives nothing. In the KeyName row the search for "Key" stops inside the longer name,
    // where no equals sign follows.
    std::optional<std::string> want;
  } cases[] = {
      {R"(PCBindings=(Action="Jump",Key="SpaceBar"))", "Action", "Jump"},
      {R"(PCBindings=(Action="Jump",Key="SpaceBar"))", "Key", "SpaceBar"},
      {R"(PCBindings=(Action = "Boost" , Key =  "LeftMouseButton"))", "Key", "LeftMouseButton"},
      {R"(PCBindings=(Action="Jump",Key=""))", "Key", ""},
      {R"(PCBindings=(Action="Jump",Key=SpaceBar))", "Key", std::nullopt},   // not quoted
      {R"(PCBindings=(Action="Jump",Key="SpaceBar))", "Key", std::nullopt},  // no closing quote
      {R"(PCBindings=(Action="Jump"))", "Key", std::nullopt},
      // The first occurrence decides; a later, well-formed one is not tried.
      {R"(X=(KeyName=1,Key="A"))", "Key", std::nullopt},
      {R"(X=(Action="a"Key="B"))", "Key", "B"},
  };
  for (const auto& c : cases) EXPECT_EQ(ini_extract_value(c.line, c.name), c.want) << c.line << " / " << c.name;
}

TEST(ActionNames, SaveKeysReplaceIniKeysPerActionAndListsConcatenate) {
  // Shared by the three calls, which add to it and never clear it.
  ActionBindingMap result;
  // The first argument holds the saved keys and the second the ini keys. A saved entry for "jump"
  // discards the ini key "j", while "boost" has no saved entry and keeps its ini keys.
  build_action_bindings_map({{"jump", {"space"}}},
                            {{"jump", {"j"}}, {"boost", {"mouse_left", "b"}}}, result);
  build_action_bindings_map({}, {{"jump", {"controller_a"}}, {"boost", {"controller_b", "controller_b"}}}, result);
  // "space" is already in the list from the first call and is not added again, so only
  // "controller_y" is new.
  build_action_bindings_map({{"jump", {"space", "controller_y"}}}, {}, result);
  EXPECT_EQ(result.size(), 2u);
  // Keys keep the order in which they first arrived.
  EXPECT_EQ(result["jump"], (Keys{"space", "controller_a", "controller_y"}));
  EXPECT_EQ(result["boost"], (Keys{"mouse_left", "b", "controller_b"}));
}

}  // namespace
}  // namespace vk::input
