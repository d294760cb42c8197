// A plugin types into the game's chat and reads held keys while the stand-in
// game has the focus, on a desktop of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "game/game_window.h"
#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "support/plugin_harness.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk::lua_api {
namespace {

using test::eventually;
using ::testing::ElementsAre;

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ChatInput, ChatReachesTheFocusedGameAndHeldKeysRead) {
  test::XServer x{test::XServer::Options{.window_manager = true}};
  test::TempDir dir;
  const auto keys = dir / "keys";
  game_window::use_window_queries(nullptr);
  auto game = test::start_window_program(dir / "RocketLeague.exe", x.display(), "Rocket League", {}, {}, keys);
  ASSERT_TRUE(eventually([] { return game_window::rocket_league_is_focused(); }));

  // The plugin runs on a thread of its own, so that the thread's display
  // connections close while the server still runs.
  std::thread([&] {
    test::PluginHarness h;
    h.add_plugin("t", R"(return { on_load = function()
      vostel.chat.send("TEAM", "Hi!")
      vostel.log("sent")
    end, held = function() vostel.log(tostring(vostel.is_bind_pressed("space"))) end })", "T");
    h.load({"t"});
    EXPECT_THAT(h.lines(), ElementsAre("[T] sent"));
    EXPECT_TRUE(eventually([&] { return read_lines(keys).size() >= 5; }));
    EXPECT_THAT(read_lines(keys), ElementsAre("y 0", "H 1", "i 0", "exclam 1", "Return 0"));

    // Held keys come from the keyboard, whoever pressed them.
    auto space_held = [&](bool want) {
      return eventually([&] {
        plugins::call_plugin_callback_with_args(h.manager, "t", "held", "");
        auto lines = h.lines();
        return !lines.empty() && lines.back() == (want ? "[T] true" : "[T] false");
      });
    };
    EXPECT_TRUE(space_held(false));
    ASSERT_EQ(x.run({"xdotool", "keydown", "space"}).status, 0);
    EXPECT_TRUE(space_held(true));
    ASSERT_EQ(x.run({"xdotool", "keyup", "space"}).status, 0);
    EXPECT_TRUE(space_held(false));
  }).join();
}

}  // namespace
}  // namespace vk::lua_api
