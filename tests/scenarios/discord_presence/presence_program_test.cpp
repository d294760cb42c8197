// The program end to end with a stand-in Discord client: the presence while
// the game is closed, in its menus and in a match, and cleared on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "support/child_process.h"
#include "support/fake_discord.h"
#include "support/stand_in.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Team 1 is listed before team 0 and both names are empty. The expected line "Blue 2–1 Orange"
// therefore shows that the score is ordered by TeamNum and that blank names get the default
// colours.
constexpr std::string_view kUpdate =
    R"({"Event":"UpdateState","Data":{"MatchGuid":"M1","Players":[],"Game":{"Arena":"Stadium_P.upk",)"
    R"("Teams":[{"Name":"","TeamNum":1,"Score":1},{"Name":"","TeamNum":0,"Score":2}]}}})";

// "name | details | state", or "null" for a clearing frame.
std::vector<std::string> shown(const test::FakeDiscord& discord) {
  // Rebuilds the list from all frames received so far, so a later call returns the earlier lines
  // again plus any new ones. Details and state may be absent and then read as empty, while a
  // missing name throws.
  std::vector<std::string> out;
  for (const auto& payload : discord.activity_frames()) {
    auto a = nlohmann::json::parse(payload)["args"]["activity"];
    out.push_back(a.is_null()
                      ? "null"
                      : a["name"].get<std::string>() + " | " + a.value("details", "") + " | " + a.value("state", ""));
  }
  return out;
}

TEST(PresenceProgram, ClosedMenuMatchAndQuit) {
  test::TempDir dir;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "runtime");
  fs::create_directories(dir / "home");
  // The socket lies in the folder that XDG_RUNTIME_DIR names below, and it exists before the
  // program starts.
  test::FakeDiscord discord(dir / "runtime" / "discord-ipc-0");

  // The game's install names the ports of this test's Stats API; the match
  // begins when the test says so.
  std::atomic<bool> match{false};
  test::StatsStreamServer stream([&](int fd, int) {
    // Waits at most 3000 times 20 ms, one minute, for the test to begin the match. After that the
    // update is sent anyway, so the server's thread cannot hang for good.
    for (int i = 0; i < 3000 && !match; ++i) std::this_thread::sleep_for(20ms);
    test::send_all(fd, std::string(kUpdate));
    return true;
  });
  test::StatsWsServer commands;
  fs::path root = dir / "games" / "rocketleague";
  fs::create_directories(root / "Binaries" / "Win64");
  test::write_file(root / "TAGame" / "Config" / "DefaultStatsAPI.ini",
                   "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\nPort=" + std::to_string(stream.port()) +
                       "\nWebPort=" + std::to_string(commands.port()) + "\n");

  test::XServer x({.window_manager = true});
  test::EnvChanges env{{"VOSTEL_BASE_DIR", (dir / "data").string()},
                       {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                       {"HOME", (dir / "home").string()},
                       {"XDG_DOCUMENTS_DIR", std::nullopt},
                       {"VOSTEL_LANG", "en"},
                       {"VOSTEL_DISCORD_CLIENT_ID", "42"},
                       {"VOSTEL_PUBLISHER_BASE", "http://127.0.0.1:" + std::to_string(test::unused_loopback_port())},
                       {"ASAN_OPTIONS", "detect_leaks=0"}};
  test::add_private_home(env, dir.path());
  test::ChildProcess program({VK_PROGRAM_PATH}, env);

  std::vector<std::string> expected;
  auto expect_next = [&](std::string line) {
    expected.push_back(std::move(line));
    // Waiting for "at least" this many frames and then comparing the whole list makes a repeated
    // or unexpected frame fail. The assertion leaves only this lambda, so the test goes on after a
    // timeout.
    ASSERT_TRUE(test::eventually([&] { return shown(discord).size() >= expected.size(); }, 90s)) << program.errors();
    EXPECT_EQ(shown(discord), expected);
  };

  // With the game closed the activity has a name but neither details nor state.
  expect_next("Vostel |  | ");
  auto game = test::start_sleeper(root / "Binaries" / "Win64" / "RocketLeague.exe");
  expect_next("Rocket League with Vostel | In Rocket League | Main menu");
  match = true;
  expect_next(
      "Rocket League with Vostel | In a match | Score: Blue 2\u20131 Orange \u2022 DFH Stadium \u2022 Private Match");

  ::kill(program.pid(), SIGTERM);
  // Exit code 0 means the program handled the signal and ended by itself; a process killed by it
  // would not report that.
  EXPECT_EQ(program.wait_for(60s), 0);
  // Once the connection is closed no more frames can follow, so the list read below is final and
  // must end with the clearing frame.
  EXPECT_TRUE(test::eventually([&] { return discord.connections().at(0).closed; }));
  expected.push_back("null");
  EXPECT_EQ(shown(discord), expected);
}

}  // namespace
}  // namespace vk
