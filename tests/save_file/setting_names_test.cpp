/*
 * Pins the texts that settings rows are built from: readable property names, the category of a
 * settings class and the decimal form of a float. The inputs are paired with exact expected
 * results, so a change of wording in these functions has to be made here too.
 */
#include "save_file/setting_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vk::save_file {
namespace {

TEST(SettingNames, HumanizedPropertyNames) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"bEnableCameraShake", "Enable Camera Shake"},
      {"bInvertSwivelPitch", "Invert Swivel Pitch"},
      {"MaxFPS", "Max FPS"},
      {"UIScale", "UIScale"},
      {"FOV", "FOV"},
      {"GamepadBindings", "Gamepad Bindings"},
      {"Camera2Height", "Camera2 Height"},
      {"bad", "bad"},
      {"b", "b"},
      {"bA", "A"},
      {"", ""},
      {"Swivel_Speed", "Swivel_ Speed"},  // punctuation is not upper case
      {"grüßeÄnderung", "grüße Änderung"},  // upper case past U+00C0 by Unicode
      {"xÀ", "x À"},
      {"x\u00BFY", "x\u00BF Y"},  // U+0080..U+00BF never count as upper case
      {"ÀÉx", "ÀÉx"},
      {"levelⅣ", "level Ⅳ"},  // Roman numerals are upper case too
  };
  for (const auto& c : cases) EXPECT_EQ(humanize_property_name(c.in), c.want) << c.in;
}

TEST(SettingNames, CategoriesOfTheSettingsClasses) {
  EXPECT_EQ(save_settings_category("TAGame.ProfileCameraSave_TA"), "Camera");
  EXPECT_EQ(save_settings_category("TAGame.VideoSettingsSave_TA"), "Video");
  EXPECT_EQ(save_settings_category("TAGame.VideoSettingsSavePC_TA"), "Video");
  EXPECT_EQ(save_settings_category("TAGame.GameplaySettingsSave_TA"), "Gameplay / Interface");
  EXPECT_EQ(save_settings_category("TAGame.MatchmakingSettingsSave_TA"), "Matchmaking");
  // Class names are matched with case, and a class outside the known ones has no category instead
  // of a default.
  EXPECT_EQ(save_settings_category("tagame.profilecamerasave_ta"), std::nullopt);
  EXPECT_EQ(save_settings_category("TAGame.ProfileSave_TA"), std::nullopt);
}

// The text has no exponent and uses the fewest digits that read back as the same float, so
// 123.456789f gives "123.45679". Negative zero keeps its sign.
TEST(SettingNames, FloatTexts) {
  struct Case {
    float in;
    std::string_view want;
  } cases[] = {
      {1.0f, "1"},
      {0.5f, "0.5"},
      {1e-7f, "0.0000001"},
      {123.456789f, "123.45679"},
      {-2.5f, "-2.5"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {110.0f, "110"},
      {1e10f, "10000000000"},
      {1e30f, "1000000000000000000000000000000"},  // shortest digits, padded with zeros
      {0.1f, "0.1"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_float_text(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace vk::save_file
