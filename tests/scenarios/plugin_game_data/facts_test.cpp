// What a plugin learns about the running game: its install, read from a
// stand-in game process in a Steam tree, and its window on a private X server.
#include <gtest/gtest.h>

#include "lua_api/lua_eval.h"
#include "support/fake_home.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {
namespace fs = std::filesystem;

constexpr const char* kInstallFields =
    "(function() local g = vostel.find_rocket_league(); if not g then return 'nil' end\n"
    "  return table.concat({tostring(g.pid), g.exe_path, g.root_dir, g.platform, g.save_data_path}, ';') end)()";

TEST(PluginGameFacts, FindRocketLeagueGivesTheRunningInstall) {
  test::FakeHome home;
  EXPECT_EQ(test::eval_in_plugin({kInstallFields}), std::vector<std::string>{"nil"});

  fs::path root = home / "lib/steamapps/common/rl";
  fs::create_directories(root / "Binaries/Win64");
  fs::create_directories(root / "TAGame");
  fs::path exe = root / "Binaries/Win64/RocketLeague.exe";
  auto game = test::start_sleeper(exe);
  auto got = test::eval_in_plugin({kInstallFields});
  ASSERT_EQ(got.size(), 1u);
  // The plugin runs under the harness's own home, whose Documents folder holds the saves.
  std::string expected = std::to_string(game->pid()) + ";" + exe.string() + ";" + root.string() + ";steam;";
  EXPECT_TRUE(got[0].starts_with(expected)) << got[0];
  EXPECT_TRUE(got[0].ends_with("/Documents/My Games/Rocket League/TAGame/SaveData/DBE_Production")) << got[0];
}

TEST(PluginGameFacts, WindowRectOfTheStandInGame) {
  test::XServer x({.window_manager = true, .width = 1280, .height = 800});
  test::TempDir dir;
  const char* rect =
      "(function() local r = vostel.rocket_league_window_rect(); if not r then return 'nil' end\n"
      "  return (r.right - r.left) .. 'x' .. (r.bottom - r.top) end)()";
  EXPECT_EQ(test::eval_in_plugin({rect}), std::vector<std::string>{"nil"});

  auto game = test::start_window_program(dir / "RocketLeague.exe", x.display());
  // The window's size is the stand-in's own; the cache behind the lookup may
  // need a scan or two to see the new process.
  EXPECT_TRUE(test::eventually([&] { return test::eval_in_plugin({rect}) == std::vector<std::string>{"640x360"}; }));
}

}  // namespace
}  // namespace vk
