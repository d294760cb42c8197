// Save files for plugins under a private home: finding saves and accounts,
// the summary at once and as a polled job, and listing, changing, copying
// and restoring settings, also while a stand-in game runs.
#include <gtest/gtest.h>

#include "save_file/settings_save.h"
#include "support/step_plugin.h"
#include "support/stand_in.h"
#include "support/test_support.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using namespace vk::test::save;
using test::StepPlugin;

// Each entry is a Lua function that a test runs by name through `p.step`. The values handed to
// `out` come back as strings in call order, so nil reads "nil" and the tests can compare whole
// vectors. Steps run in one plugin, which lets `poll` read the job that `none` queued earlier.
constexpr const char* kSteps = R"(
none = function()
  out(vostel.find_save_file())
  out(#vostel.find_save_files() .. ' ' .. #vostel.find_save_accounts())
  out(vostel.load_save_configuration().error)
  out(vostel.load_save_configuration(nil).path)
  out(vostel.load_save_summary().error)
  out(vostel.load_save_summary_async() .. ' ' .. vostel.load_save_summary_async(nil))
  out(vostel.load_save_summary('').error:match('^io error: ') ~= nil)
end,
summary = function()
  local s = vostel.load_save_summary()
  out(table.concat({s.path:match('[^/]*$'), s.engine_version, s.objects, s.profile_name, s.camera.fov,
      tostring(s.stats), tostring(s.skills), s.inventory_count, s.recent_players_count}, ' '))
end,
poll = function()
  local r = vostel.save_summary_result('savesummary:')
  out(type(r) == 'table' and (r.profile_name or r.error) or r)
end,
clear = function() vostel.clear_save_summary_cache(); out(vostel.save_summary_result('savesummary:')) end,
settings = function()
  local c = vostel.load_save_configuration()
  local count
  for _, v in ipairs(c.values) do if v.name == 'Count' then count = v end end
  out(count.category .. ' ' .. count.value .. ' ' .. count.editor_kind .. ' ' .. vostel.json_encode({}) ..
      ' ' .. vostel.json_encode(c.values):sub(1, 1))
  out(vostel.update_save_configuration(c.path, count.id, 'many').error)
  out(vostel.restore_save_configuration(c.path, c.path).error)
  out((pcall(vostel.update_save_configuration, c.path, count.id)))
  local accounts = vostel.find_save_accounts()
  out(#accounts .. ' ' .. accounts[1].account_id .. ' ' .. accounts[1].display_name .. ' ' ..
      tostring(accounts[1].path == c.path))
  local b = vostel.backup_save_configuration(c.path)
  out(tostring(b.ok) .. ' ' .. tostring(b.backup:sub(1, #c.path + 8) == c.path .. '.backup-') .. ' ' ..
      b.backup:sub(-5))
  local files = vostel.find_save_files()
  out(#files .. ' ' .. tostring(vostel.find_save_file() == c.path))
  out(vostel.load_save_configuration(b.backup .. '.missing').error:match('^io error: ') ~= nil)
end,
running = function()
  local c = vostel.load_save_configuration()
  local count
  for _, v in ipairs(c.values) do if v.name == 'Count' then count = v end end
  out(vostel.update_save_configuration(c.path, count.id, '6').error)
  local b = vostel.backup_save_configuration(c.path)
  out(b.ok)
  out(vostel.restore_save_configuration(c.path, b.backup).error)
end,
)";

// Members are built from top to bottom, so the key variable is set before the plugin exists and is
// put back only after the plugin is gone.
class PluginSaves : public ::testing::Test {
 protected:
  test::ScopedEnv key{"VOSTEL_SAVE_KEY", std::string(kTestKeyHex)};
  StepPlugin p{kSteps};
  // Two objects and no inventory, stats or recent players. The summary step therefore prints 868,
  // 2, Driver and 90.0, then nil for the missing tables and 0 for the counts.
  const std::string plain = payload(
      list({}), {{"TAGame.ProfileCameraSave_TA", list({int_prop("Count", 5), float_prop("FOV", 90)})},
                 {"TAGame.Profile_TA", list({str_prop("ProfileName", "Driver")})}},
      {.engine_version = 868});
  // Kept in memory so that a test can compare the file on disk with it byte for byte after a
  // refused change.
  const std::string original = container(plain);

  // The file name mixes upper and lower case on purpose: the accounts step expects the id back in
  // lower case only.
  fs::path write_save() {
    fs::path save = p.documents() / "My Games/Rocket League/TAGame/SaveData/DBE_Production" /
                    "0123456789ABCDEF0123456789abcdef.save";
    test::write_file(save, original);
    return save;
  }
};

TEST_F(PluginSaves, WithoutSavesEverythingIsEmptyOrAnError) {
  p.load();
  // A path left out and a nil path count as the same request, so both async calls return the id
  // "savesummary:". A path given as a string is opened, and its failure comes back as an io error
  // instead of "no .save file found".
  EXPECT_EQ(p.step("none"), (std::vector<std::string>{"nil", "0 0", "no .save file found", "nil",
                                                       "no .save file found", "savesummary: savesummary:", "true"}));
}

// Summaries are kept for the whole process, and a job queued by an earlier
// test may store its result after that test ends: a suite of its own, which
// runs in a process of its own.
struct PluginSaveSummary : PluginSaves {};

TEST_F(PluginSaveSummary, AtOnceAndAsAJob) {
  write_save();
  p.load();
  EXPECT_EQ(p.step("summary"), (std::vector<std::string>{"0123456789ABCDEF0123456789abcdef.save 868 2 Driver 90.0 "
                                                          "nil nil 0 0"}));
  // The output is ignored here because a save now exists and the lines differ from those of the
  // test without saves.
  p.step("none");  // queues "savesummary:"
  std::vector<std::string> got;
  // Any answer but "pending" ends the wait, a failure included. `got` keeps the last answer, so a
  // failed job shows its error text in the comparison below.
  ASSERT_TRUE(test::eventually([&] {
    got = p.step("poll");
    return got != std::vector<std::string>{"pending"};
  }));
  EXPECT_EQ(got, std::vector<std::string>{"Driver"});
  // The same id gave "Driver" a moment ago; nil shows that clearing drops the finished result too.
  EXPECT_EQ(p.step("clear"), std::vector<std::string>{"nil"});
}

TEST_F(PluginSaves, SettingsAreListedRefusedCopiedAndAccountsFound) {
  fs::path save = write_save();
  p.load();
  auto got = p.step("settings");
  // A wrong value or backup choice returns a table with an error, while leaving out the value
  // argument raises a Lua error, hence the "false" from pcall. Accounts are counted before the
  // backup is made. Afterwards there are two save files, since the copy also ends in .save, yet
  // `find_save_file` still picks the original.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Camera 5 integer {} [",
                     "parse error: enter a whole number",
                     "parse error: choose a backup file rather than the active save",
                     "false",
                     "1 0123456789abcdef0123456789abcdef Account (0123456789abcdef0123456789abcdef) true",
                     "true true .save",
                     "2 true",
                     "true",
                 }));
  EXPECT_EQ(test::read_file(save), original);  // the refused edit left it alone
}

TEST_F(PluginSaves, WhileTheGameRunsOnlyCopiesAreMade) {
  fs::path save = write_save();
  test::TempDir dir;
  // Started before the plugin loads and held until the test ends, so the process is alive during
  // every call of the step.
  auto game = test::start_sleeper(dir / "RocketLeague.exe");
  p.load();
  // The value '6' is a whole number and the restore names a backup just made, so the running game
  // is the only reason left for either refusal.
  EXPECT_EQ(p.step("running"), (std::vector<std::string>{"parse error: close Rocket League before changing a save file",
                                                          "true",
                                                          "parse error: close Rocket League before restoring a save file"}));
  EXPECT_EQ(test::read_file(save), original);
}

}  // namespace
}  // namespace vk
