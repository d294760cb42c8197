// The game's Launch.log for plugins: the keys of the polled form, one
// snapshot per key until cleared, and the table of a snapshot with a game.
#include <gtest/gtest.h>

#include "support/step_plugin.h"
#include "support/stand_in.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"

namespace vk {
namespace {
namespace fs = std::filesystem;

using test::StepPlugin;

// The offline match log in the plugin's Documents folder.
void write_launch_log(const StepPlugin& p) {
  test::write_file(p.documents() / "My Games/Rocket League/TAGame/Logs/Launch.log",
                   test::read_file(test::fixture("launch_log/offline_match.log")));
}

TEST(PluginLaunchLog, OneSnapshotPerKeyUntilCleared) {
  StepPlugin p(
      "start = function()\n"
      "  for _, v in ipairs({vostel.parse_launch_log_async(), vostel.parse_launch_log_async(nil),\n"
      "      vostel.parse_launch_log_async(true), vostel.parse_launch_log_async(0),\n"
      "      vostel.parse_launch_log_async(''), vostel.parse_launch_log_async(false)}) do out(v) end\n"
      "end,\n"
      "poll = function()\n"
      "  local r = vostel.launch_log_result('launchlog:true')\n"
      "  if type(r) ~= 'table' then out(r) return end\n"
      "  out(string.format('%.6f', r.parse_time) .. ' game=' .. tostring(r.game) .. ' session=' .. type(r.session) ..\n"
      "      ' log=' .. tostring(r.log_path:match('Launch%.log$')))\n"
      "end,\n"
      "other = function() out(vostel.launch_log_result('launchlog:maybe')) end,\n"
      "clear = function() vostel.clear_launch_log(); out(vostel.launch_log_result('launchlog:true')) end,\n");
  write_launch_log(p);
  p.load();
  EXPECT_EQ(p.step("start"), (std::vector<std::string>{"launchlog:true", "launchlog:true", "launchlog:true",
                                                         "launchlog:true", "launchlog:true", "launchlog:false"}));
  std::string first;
  ASSERT_TRUE(test::eventually([&] {
    auto got = p.step("poll");
    if (got.size() == 1 && got[0] != "pending") first = got[0];
    return !first.empty();
  }));
  // The game does not run: the snapshot has no game.
  EXPECT_TRUE(first.ends_with(" game=nil session=table log=Launch.log")) << first;
  EXPECT_EQ(p.step("other"), std::vector<std::string>{"nil"});

  // A new start keeps the finished snapshot; only a clear takes a new one.
  p.step("start");
  EXPECT_EQ(p.step("poll"), std::vector<std::string>{first});
  EXPECT_EQ(p.step("clear"), std::vector<std::string>{"nil"});
  p.step("start");
  std::string second;
  ASSERT_TRUE(test::eventually([&] {
    auto got = p.step("poll");
    if (got.size() == 1 && got[0] != "pending") second = got[0];
    return !second.empty();
  }));
  EXPECT_NE(second, first);
}

TEST(PluginLaunchLog, AGameWithoutMutatorsAndTheConfiguredStatsPort) {
  test::TempDir dir;
  auto game = test::start_sleeper(dir / "RocketLeague.exe");
  test::StatsStreamServer stats_api([](int, int) { return false; });
  StepPlugin p(
      "now = function()\n"
      "  local r = vostel.parse_launch_log(false)\n"
      "  out(r.stats_api_available)\n"
      "  out(r.game and #r.game.mutators)\n"
      "  out(r.game and vostel.json_encode(r.game.mutators))\n"
      "  out(r.game and r.game.offline)\n"
      "end,\n");
  p.h.manager.shared->stats_port = stats_api.port();
  write_launch_log(p);
  p.load();
  EXPECT_EQ(p.step("now"), (std::vector<std::string>{"true", "0", "[]", "true"}));
}

}  // namespace
}  // namespace vk
