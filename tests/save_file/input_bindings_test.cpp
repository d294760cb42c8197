/*
 * Checks how raw binding names become readable labels, how binding lines in an ini text are
 * collected under those labels, and how the ini file is located from a save path.
 * add_ta_input_binding_labels() adds to the collection it is given and words its entries as
 * gamepad_binding_labels() does, so a changed label can show in both tables. The tests work on
 * strings and paths alone and read no file.
 */
#include "save_file/input_bindings.h"

#include <gtest/gtest.h>

namespace vk::save_file {
namespace {
namespace fs = std::filesystem;

TEST(InputBindings, Labels) {
  struct Case {
    std::string_view action, key;
    // Either value may come with or without its AxisSign_ or BPT_ prefix. AxisSign_None and
    // BPT_Normal add nothing to the label; what remains goes in brackets, axis before press, as in
    // "B (Positive, Hold)".
    std::optional<std::string_view> axis, press;
    std::string_view want_action, want_key;
  } cases[] = {
      {"Handbrake", "XboxTypeS_LeftShoulder", {}, {}, "Powerslide", "Left Bumper"},
      {"ToggleRoll", "XboxTypeS_RightThumbstick", {}, {}, "Air Roll", "Right Stick Click"},
      {"ThrottleForward", "XboxTypeS_RightTriggerAxis", {}, {}, "Accelerate", "Right Trigger"},
      {"ChatPreset3", "XboxTypeS_DPad_Right", {}, {}, "Quick Chat Right", "D-Pad Right"},
      {"Jump", "None", {}, {}, "Jump", "Unbound"},
      {"Jump", "", {}, {}, "Jump", "Unbound"},
      {"Jump", "XboxTypeS_", {}, {}, "Jump", "Unbound"},  // nothing left after the prefix
      {"Jump", "XboxTypeS_A", {}, {}, "Jump", "A"},
      {"DoSomethingElse", "XboxTypeS_Back", {}, {}, "Do Something Else", "View"},
      {"SteerLeft", "XboxTypeS_LeftX", "AxisSign_Negative", "BPT_Normal", "Steer Left", "Left Stick X (Negative)"},
      {"SteerLeft", "XboxTypeS_LeftX", "AxisSign_None", "BPT_DoubleTap", "Steer Left", "Left Stick X (Double Tap)"},
      {"Boost", "XboxTypeS_B", "AxisSign_Positive", "BPT_Hold", "Boost", "B (Positive, Hold)"},
      {"Boost", "XboxTypeS_B", "Positive", "Hold", "Boost", "B (Positive, Hold)"},
      {"Boost", "XboxType_B", {}, {}, "Boost", "Xbox Type_ B"},  // a different prefix stays
  };
  for (const auto& c : cases) {
    auto [action, key] = gamepad_binding_labels(c.action, c.key, c.axis, c.press);
    EXPECT_EQ(action, c.want_action) << c.action;
    EXPECT_EQ(key, c.want_key) << c.key;
  }
}

TEST(InputBindings, PresetSectionLines) {
  const std::string ini =
      "GamepadBindings=(Action=\"Boost\",Key=\"XboxTypeS_X\")\n"  // before any section
      "[ProjectX.ControlPreset_X]\r\n"
      "GamepadBindings=(Action=\"Jump\",Key=\"XboxTypeS_A\")\r\n"
      "  GamepadBindings=(Action=\"Handbrake\",Key=\"XboxTypeS_LeftShoulder\",PressType=BPT_Normal)  \n"
      "\n"
      "GamepadBindings =(Action=\"Boost\",Key=\"XboxTypeS_B\")\n"      // space before "="
      "gamepadbindings=(Action=\"Boost\",Key=\"XboxTypeS_B\")\n"       // other case
      "GamepadBindings=(Key=\"XboxTypeS_Y\")\n"                        // no action
      "GamepadBindings=(Action=\"UsePickup\")\n"                       // no key
      "GamepadBindings=(Action = \"SteerLeft\", Key = \"XboxTypeS_LeftX\", AxisSign = AxisSign_Negative)\n"
      "GamepadBindings=(Action=\"Roll\",Key=\"XboxTypeS_X\")\n"
      "GamepadBindings=(Action=\"ToggleRoll\",Key=\"XboxTypeS_RightShoulder\")\n"  // same label, last wins
      "GamepadBindings=(Action=\"Jump\u3000\",Key\u00A0=\u2003\"XboxTypeS_Y\")\n"  // Unicode spaces
      "[projectx.controlpreset_x]\n"
      "GamepadBindings=(Action=\"ThrottleForward\",Key=\"XboxTypeS_A\")\n"
      "[ProjectX.ControlPreset_X]\n"
      "GamepadBindings=(Action=\"ThrottleReverse\",Key=\"XboxTypeS_B\")";
  BindingLabels labels;
  add_ta_input_binding_labels(ini, labels);
  BindingLabels want = {
      {"Air Roll", "Right Bumper"},
      {"Jump", "A"},
      {"Jump\u3000", "Y"},
      {"Powerslide", "Left Bumper"},
      {"Reverse", "B"},
      {"Steer Left", "Left Stick X (Negative)"},
      {"Use Item", "Unbound"},
  };
  EXPECT_EQ(labels, want);
}

TEST(InputBindings, IniPathThreeLevelsAboveTheSave) {
  EXPECT_EQ(ta_input_path_for_save("/d/TAGame/SaveData/DBE_Production/1.save"), fs::path("/d/TAGame/Config/TAInput.ini"));
  EXPECT_EQ(ta_input_path_for_save("/d/TAGame/SaveDataEpic/DBE_Production/1.save"),
            fs::path("/d/TAGame/Config/TAInput.ini"));
  // The third parent of this relative path is the empty path, which still counts as a level. The
  // paths after it have too few levels, and the root directory does not count as its own parent.
  EXPECT_EQ(ta_input_path_for_save("SaveData/DBE/1.save"), fs::path("Config/TAInput.ini"));
  EXPECT_EQ(ta_input_path_for_save("DBE/1.save"), std::nullopt);
  EXPECT_EQ(ta_input_path_for_save("/DBE/1.save"), std::nullopt);
  EXPECT_EQ(ta_input_path_for_save("1.save"), std::nullopt);
}

}  // namespace
}  // namespace vk::save_file
