/*
 * Loads key bindings, chat keys and the UI scale from real files in a fake home directory and
 * checks the resulting ActionBindingsState. The fixture writes saves and the ini file with chosen
 * modification times, because an unforced load_action_bindings call rebuilds the state only when
 * the files it finds differ from those of the last load. A forced call rebuilds regardless, and
 * the return value tells whether a rebuild took place. The last test skips the files and feeds
 * binding lists straight to collect_save_action_bindings.
 */
#include "save_file/action_bindings.h"

#include <gtest/gtest.h>

#include "support/fake_home.h"
#include "save_file/save_builder.h"

namespace vk::save_file {
namespace {
using namespace vk::test::save;
namespace fs = std::filesystem;
using Keys = std::vector<std::string>;

// One binding record is a complete property list of two strings, with its own end marker, so
// records can be joined back to back.
std::string pc_binding(std::string_view action, std::string_view key) {
  return list({str_prop("Action", action), str_prop("Key", key)});
}

// The declared size covers the 4-byte element count as well as the records, hence the + 4. Two
// records of 60 bytes would be declared as 124.
std::string record_array(std::string_view name, const std::vector<std::string>& records) {
  std::string elements;
  for (const auto& r : records) elements += r;
  return array_prop(name, static_cast<int32_t>(records.size()), static_cast<int32_t>(elements.size() + 4), elements);
}

class ActionBindingsTest : public ::testing::Test {
 protected:
  // Members are initialised from top to bottom. The data directory and game path are built from
  // home, and the save and ini paths from game, so this order must be kept.
  test::FakeHome home;
  test::ScopedEnv base{"VOSTEL_BASE_DIR", (home / "data").string()};
  test::ScopedEnv key{"VOSTEL_SAVE_KEY", std::string(kTestKeyHex)};
  const fs::path game = home.home_dir() / "Documents/My Games/Rocket League/TAGame";
  const fs::path saves = game / "SaveData/DBE_Production";
  const fs::path ini = game / "Config/TAInput.ini";
  // Files are dated from an hour ago, so later steps can add seconds and get a plainly newer file
  // without waiting.
  const fs::file_time_type t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);

  fs::path write_save(std::string_view name, const std::vector<std::pair<std::string, std::string>>& objects,
                      fs::file_time_type time) {
    fs::create_directories(saves);
    fs::path path = saves / name;
    test::write_file(path, container(payload(list({}), objects)));
    // The time is set last because writing the file would replace it with the current time.
    fs::last_write_time(path, time);
    return path;
  }
  void write_ini(std::string_view text, fs::file_time_type time) {
    fs::create_directories(ini.parent_path());
    test::write_file(ini, text);
    fs::last_write_time(ini, time);
  }
};

TEST_F(ActionBindingsTest, NothingToReadGivesDefaults) {
  ActionBindingsState state;
  // A leftover value, to show that a load resets the scale to 1.0 even when there is no file to
  // read.
  state.ui_scale = 3;
  EXPECT_TRUE(load_action_bindings(state, true));
  EXPECT_EQ(state.save_path, std::nullopt);
  EXPECT_TRUE(state.bindings.empty());
  EXPECT_TRUE(state.chat_keys.empty());
  EXPECT_EQ(state.ui_scale, 1.0);
  // Finding no files twice counts as no change, so the second call does nothing.
  EXPECT_FALSE(load_action_bindings(state, false));
}

TEST_F(ActionBindingsTest, SaveBindingsWinOverTheIniFilePerAction) {
  // The repeated Jump record gives a single key, and PartyChat's None is skipped while its later P
  // is kept. Roll has only None, which leaves it open for the ini file.
  const fs::path save = write_save(
      "76561198000000001.save",
      {{"TAGame.ProfilePCSave_TA",
        list({record_array("PCBindings",
                           {pc_binding("Jump", "SpaceBar"), pc_binding("Jump", "SpaceBar"), pc_binding("Boost", "LeftMouseButton"),
                            pc_binding("TeamChat", "Y"), pc_binding("ChatTeamAlt", "Enter"), pc_binding("PartyChat", "None"),
                            pc_binding("PartyChat", "P"), pc_binding("ChatPreset1", "One"), pc_binding("VoiceChat", "V"),
                            pc_binding("Chat", "T"), pc_binding("Roll", "None")})})},
       {"TAGame.ProfilePCSave_TA", list({record_array("PCBindings", {pc_binding("Chat", "G")})})},  // only the first counts
       {"TAGame.GameplaySettingsSave_TA", list({float_prop("UIScale", 1.25f)})}},
      t0);
  // Keyboard and controller keys are merged separately. Jump's J is dropped since the save already
  // gives Jump a keyboard key, but its controller button is added because the save has none.
  write_ini(
      "[ProjectX.ControlPreset_X]\n"
      "PCBindings=(Action=\"Jump\",Key=\"J\")\n"
      "PCBindings=(Action=\"ToggleScoreboard\",Key=\"Tab\")\n"
      "PCBindings=(Action=\"Roll\",Key=\"LeftShift\")\n"
      "GamepadBindings=(Action=\"Jump\",Key=\"XboxTypeS_A\")\n"
      "GamepadBindings=(Action=\"Boost\",Key=\"XboxTypeS_B\")\n",
      t0);

  ActionBindingsState state;
  ASSERT_TRUE(load_action_bindings(state, true));
  EXPECT_EQ(state.save_path, save);
  EXPECT_EQ(state.bindings, (input::ActionBindingMap{
                                {"jump", {"space", "controller_a"}},  // the save's keyboard key, then the ini's controller key
                                {"boost", {"mouse_left", "controller_b"}},
                                {"togglescoreboard", {"Tab"}},  // only the ini binds it
                                {"roll", {"left shift"}},       // the save's binding has no key
                                {"teamchat", {"Y"}},
                                {"chatteamalt", {"Enter"}},
                                {"partychat", {"P"}},
                                {"chatpreset1", {"One"}},
                                {"voicechat", {"V"}},
                                {"chat", {"T"}},
                            }));
  // Only three of the chat actions feed this map. The team entry is TeamChat's Y and not
  // ChatTeamAlt's Enter, and the preset and voice actions appear in the bindings alone.
  EXPECT_EQ(state.chat_keys, (std::unordered_map<std::string, std::string>{{"team", "Y"}, {"party", "P"}, {"global", "T"}}));
  EXPECT_EQ(state.ui_scale, 1.25);
}

TEST_F(ActionBindingsTest, UnforcedCallsRebuildOnlyWhenAFileChanges) {
  // Builds a save whose only content is the scale, so each rewrite changes one visible value.
  auto gameplay = [](float scale) {
    return std::vector<std::pair<std::string, std::string>>{
        {"TAGame.GameplaySettingsSave_TA", list({float_prop("UIScale", scale)})}};
  };
  const fs::path first = write_save("76561198000000001.save", gameplay(2), t0);
  ActionBindingsState state;
  ASSERT_TRUE(load_action_bindings(state, true));
  EXPECT_EQ(state.ui_scale, 2.0);
  EXPECT_FALSE(load_action_bindings(state, false));

  write_ini("[ProjectX.ControlPreset_X]\nPCBindings=(Action=\"Jump\",Key=\"J\")\n", t0);  // a new file
  EXPECT_TRUE(load_action_bindings(state, false));
  EXPECT_EQ(state.bindings["jump"], Keys{"J"});
  EXPECT_FALSE(load_action_bindings(state, false));

  // The game rewrites the save: same path, later time. A scale of 0 keeps 1.0.
  write_save("76561198000000001.save", gameplay(0), t0 + std::chrono::seconds(10));
  EXPECT_TRUE(load_action_bindings(state, false));
  EXPECT_EQ(state.save_path, first);
  // The earlier 2.0 is gone: an unusable scale falls back to the default and not to the last good
  // value.
  EXPECT_EQ(state.ui_scale, 1.0);
  EXPECT_FALSE(load_action_bindings(state, false));

  // Another account's save becomes the newest.
  const fs::path second = write_save("76561198000000002.save", gameplay(-3), t0 + std::chrono::seconds(20));
  EXPECT_TRUE(load_action_bindings(state, false));
  // The save is picked by modification time, 20 seconds past t0 against 10. Its negative scale is
  // refused just like 0.
  EXPECT_EQ(state.save_path, second);
  EXPECT_EQ(state.ui_scale, 1.0);

  // Forced, the state is rebuilt with nothing changed; a removed ini empties it.
  EXPECT_TRUE(load_action_bindings(state, true));
  fs::remove(ini);
  // A file that disappears is a change too, so no forced call is needed to drop its bindings.
  EXPECT_TRUE(load_action_bindings(state, false));
  EXPECT_TRUE(state.bindings.empty());
  EXPECT_EQ(state.input_ini_modified, std::nullopt);
}

TEST(ActionBindings, SaveBindingLists) {
  // Entries without a usable pair of strings are skipped one by one and do not spoil the rest: a
  // None key, a missing key, a numeric action and a bare string. Action names are normalised on
  // the way, so Air Roll becomes roll and Ball Cam becomes focusonball.
  const SaveValue list = array({
      map({{"Action", "Jump"}, {"Key", "SpaceBar"}}),
      map({{"Action", "Jump"}, {"Key", "SpaceBar"}}),  // the same key once
      map({{"Action", "Jump"}, {"Key", "XboxTypeS_A"}}),
      map({{"Action", "Boost"}, {"Key", "None"}}),
      map({{"Action", "Boost"}}),
      map({{"Action", 3}, {"Key", "A"}}),
      map({{"Action", "Air Roll"}, {"Key", "LeftShift"}}),
      map({{"Action", "Ball Cam"}, {"Key", "XboxTypeS_Guide"}}),
      "Jump",
  });
  input::ActionBindingMap pc;
  // In keyboard mode a key name with no known translation is kept as written, which is why the two
  // Xbox names survive here.
  collect_save_action_bindings(list, false, pc);
  EXPECT_EQ(pc,
            (input::ActionBindingMap{
                {"jump", {"space", "XboxTypeS_A"}}, {"roll", {"left shift"}}, {"focusonball", {"XboxTypeS_Guide"}}}));

  input::ActionBindingMap gamepad;
  // In controller mode only known buttons are kept. SpaceBar, LeftShift and XboxTypeS_Guide all
  // fall away, leaving one binding from the same list.
  collect_save_action_bindings(list, true, gamepad);
  EXPECT_EQ(gamepad, (input::ActionBindingMap{{"jump", {"controller_a"}}}));

  collect_save_action_bindings(map({{"Action", "Jump"}, {"Key", "SpaceBar"}}), false, gamepad);  // not an array
  EXPECT_EQ(gamepad.size(), 1u);
}

}  // namespace
}  // namespace vk::save_file
