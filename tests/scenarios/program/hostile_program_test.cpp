// The program itself against plugins and peers that misbehave: an endless
// plugin callback, a UI thread frozen where no budget reaches, and a Stats
// API peer that floods the program with events.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/stand_in.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {

using test::eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HostileProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "data" / "plugins");
  }
  test::EnvChanges env() const {
    test::EnvChanges env{{"VOSTEL_BASE_DIR", (dir_ / "data").string()},
                         {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
                         {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                         {"HOME", (dir_ / "home").string()},
                         {"VOSTEL_LANG", "en"},
                         // Mesa's driver is unloaded before the leak check (see program_test.cpp).
                         {"ASAN_OPTIONS", "detect_leaks=0"}};
    test::add_private_home(env, dir_.path());
    return env;
  }
  std::unique_ptr<test::ChildProcess> start() {
    return std::make_unique<test::ChildProcess>(std::vector<std::string>{VK_PROGRAM_PATH}, env());
  }
  // One enabled plugin "Hostile" with the given script.
  void add_plugin(std::string_view script, std::string_view extra_config = {}) {
    fs::path folder = dir_ / "data" / "plugins" / "hostile";
    test::write_file(folder / "plugin.toml", "name = \"Hostile\"\nentry = \"main.lua\"\n");
    test::write_file(folder / "main.lua", script);
    test::write_file(dir_ / "data" / "config.toml", "[window]\nwidth = 600\nheight = 400\n" +
                                                        std::string(extra_config) + "[plugins]\nhostile = true\n");
  }
  std::string log() const {
    fs::path p = dir_ / "data" / "vostel-kova.log";
    return fs::exists(p) ? test::read_file(p) : std::string();
  }
  bool log_has(std::string_view text, std::chrono::seconds limit = 90s) const {
    return eventually([&] { return log().find(text) != std::string::npos; }, limit, 50ms);
  }

  test::TempDir dir_;
};

TEST_F(HostileProgram, AnEndlessCallbackIsStoppedAndTheProgramGoesOn) {
  test::XServer x;
  add_plugin(
      "return { on_tick = function() while true do end end,\n"
      "  on_unload = function() vostel.log('unloaded') end }\n");
  auto program = start();
  ASSERT_TRUE(
      log_has("[Core] Critical Error in 'Hostile' on_tick: the call ran longer than 5 "
              "seconds and was stopped. Force disabling."))
      << log() << program->errors();
  ASSERT_TRUE(log_has("[Hostile] unloaded")) << log();
  // The loop runs on: a quit takes the orderly path.
  ::kill(program->pid(), SIGTERM);
  auto status = program->wait_for(60s);
  ASSERT_TRUE(status) << log();
  EXPECT_EQ(*status, 0) << log() << program->errors();
  EXPECT_NE(log().find("handling quit request on UI thread"), std::string::npos) << log();
}

TEST_F(HostileProgram, AQuitTheFrozenLoopCannotTakeEndsTheProcess) {
  // The plugin blocks the UI thread inside C, where no budget reaches: it
  // opens a FIFO that nobody writes.
  const fs::path fifo = dir_ / "fifo";
  const fs::path marker = dir_ / "blocking";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  add_plugin(
      "return { on_tick = function()\n"
      "  local m = assert(io.open([[" +
      marker.string() +
      "]], 'w')) m:close()\n"
      "  io.open([[" +
      fifo.string() + "]], 'r') end }\n");
  for (int signals : {1, 2}) {
    SCOPED_TRACE(signals == 1 ? "one SIGTERM" : "two SIGTERMs");
    test::XServer x;
    fs::remove(marker);
    fs::remove(dir_ / "data" / "vostel-kova.log");
    auto program = start();
    ASSERT_TRUE(eventually([&] { return fs::exists(marker); }, 90s, 50ms)) << log() << program->errors();
    ::kill(program->pid(), SIGTERM);
    // Signals sent together may merge into one: the second goes once the first was seen.
    if (signals == 2) {
      ASSERT_TRUE(log_has("quit requested by SIGTERM")) << log();
      ::kill(program->pid(), SIGTERM);
    }
    auto status = program->wait_for(60s);
    ASSERT_TRUE(status) << log();
    EXPECT_EQ(*status, 128 + SIGTERM);
    EXPECT_NE(log().find("quit requested by SIGTERM"), std::string::npos) << log();
    EXPECT_NE(log().find(signals == 1 ? "the quit was not handled within 5 seconds; the program ends at once"
                                      : "a second SIGTERM ends the program at once"),
              std::string::npos)
        << log();
  }
}

TEST_F(HostileProgram, AFloodOfStatsApiEventsIsBoundedAndLaterEventsArrive) {
  // The peer answers the request, then sends clock updates as fast as the
  // socket takes them, then one goal. The plugin takes a while over each
  // event, so they come faster than it takes them: the queue drops the
  // oldest clock updates, says so, and the goal arrives.
  constexpr int kFlood = 100'000;
  std::atomic<bool> flooded{false};
  test::StatsStreamServer game([&](int fd, int) {
    const std::string clock = R"({"Event":"ClockUpdatedSeconds","Data":{}})";
    std::string chunk;
    for (int i = 0; i < 1000; ++i) chunk += clock;
    for (int i = 0; i < kFlood / 1000; ++i) {
      if (!test::send_all(fd, chunk)) return false;
    }
    flooded = true;
    test::send_all(fd, R"({"Event":"GoalScored","Data":{"MatchGuid":"after"}})");
    return true;
  });
  // The game: a process of its name in an install whose DefaultStatsAPI.ini names the peer's port.
  const fs::path root = dir_ / "games" / "rocketleague";
  fs::create_directories(root / "Binaries" / "Win64");
  test::write_file(root / "TAGame" / "Config" / "DefaultStatsAPI.ini",
                   "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\nPort=" + std::to_string(game.port()) +
                       "\nWebPort=" + std::to_string(test::unused_loopback_port()) + "\n");
  auto stand_in = test::start_sleeper(root / "Binaries" / "Win64" / "RocketLeague.exe");

  add_plugin(
      "local n = 0\n"
      "return { on_game_event = function(e)\n"
      "  n = n + 1\n"
      "  for i = 1, 20000 do end\n"
      "  if e.event_type == 'GoalScored' then vostel.log('goal', e.match_guid) end end }\n");
  test::XServer x;
  auto program = start();
  ASSERT_TRUE(log_has("[Core] Connected to Rocket League StatsAPI on 127.0.0.1:" + std::to_string(game.port())))
      << log() << program->errors();
  ASSERT_TRUE(log_has("[Hostile] goal after", 180s)) << log();
  EXPECT_TRUE(flooded);
  EXPECT_TRUE(log_has("Stats API events came faster than they could be handled: ")) << log();

  ::kill(program->pid(), SIGTERM);
  auto status = program->wait_for(60s);
  ASSERT_TRUE(status) << log();
  EXPECT_EQ(*status, 0) << log() << program->errors();
}

}  // namespace
}  // namespace vk
