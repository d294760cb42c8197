// The program and a running game, end to end without a window: a process
// named like the game, installed in a folder whose DefaultStatsAPI.ini names
// the ports of the Stats API that this test serves. The game monitor finds
// it, the listener connects, match events reach a plugin and a plugin's
// command reaches the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "desktop/monitor.h"
#include "shell/kova_app.h"
#include "shell/visibility.h"
#include "stats/client.h"
#include "stats/websocket.h"
#include "support/loopback_server.h"
#include "support/stand_in.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"
#include "utils/version.h"

namespace vk::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kUpdate =
    R"({"Event":"UpdateState","Data":{"MatchGuid":"M1","Players":[{"Name":"A {"}],"Game":{"Arena":"Stadium_P"}}})";

class LiveGame : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<KovaApp>();
    app_->data_dir = home_ / "data";
    app_->plugins_dir = home_ / "data" / "plugins";
    auto [ui_tx, ui_rx] = events::make_channel<events::AppEvent>();
    app_->ui_tx = std::move(ui_tx);
    app_->ui_rx = std::move(ui_rx);
    app_->visibility = std::make_shared<MainWindowVisibility>();
    app_->end_process = [](int) {};

    // A plugin that reports every game event and answers a goal with a command.
    test::write_file(app_->plugins_dir / "watch" / "plugin.toml", "name = \"Watch\"\nentry = \"main.lua\"\n");
    test::write_file(app_->plugins_dir / "watch" / "main.lua", R"({ on_game_event = function(e)
        vostel.log(e.event_type, e.match_guid or "-", e.data.reason or "-")
        if e.event_type == "GoalScored" then vostel.command.set_hud_visibility(false) end
      end })");
    app_->config.plugins["watch"] = true;
    app_->plugins = plugins::plugin_manager_new(app_->plugins_dir, app_->ui_tx, kVersion);
    plugins::load_all_plugins(app_->plugins, app_->config);
  }

  void TearDown() override { app_.reset(); }

  // The game's install: Binaries and TAGame below its root, the Stats API
  // file naming the test's ports.
  void install_game(std::uint16_t port, std::uint16_t web_port) {
    fs::create_directories(root_ / "Binaries" / "Win64");
    fs::path ini = root_ / "TAGame" / "Config" / "DefaultStatsAPI.ini";
    fs::create_directories(ini.parent_path());
    test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\nPort=" + std::to_string(port) +
                              "\nWebPort=" + std::to_string(web_port) + "\n");
  }

  void start_program() {
    app_->game.start_monitor({"", "", kDefaultStatsPort});
    app_->game.check_stats_api_settings();
  }

  // Runs frames until the condition holds; false after the deadline.
  bool frames_until(const std::function<bool()>& condition, std::chrono::seconds limit = 60s) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      FrameControl frame(++pass_);
      auto before = Clock::now();
      app_->logic(frame);
      longest_frame_ = std::max(longest_frame_, Clock::now() - before);
      if (condition()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return condition();
  }

  bool console_has(std::string_view line) const {
    for (const auto& l : app_->console.lines()) {
      if (l == line) return true;
    }
    return false;
  }
  size_t console_count(std::string_view line) const {
    size_t n = 0;
    for (const auto& l : app_->console.lines()) n += l == line;
    return n;
  }

  test::LogCapture log_;
  test::TempDir home_;
  test::ScopedEnv home_env_{"HOME", (home_ / "home").string()};
  test::ScopedEnv docs_env_{"XDG_DOCUMENTS_DIR", std::nullopt};
  fs::path root_ = home_ / "games" / "rocketleague";
  std::unique_ptr<KovaApp> app_;
  uint64_t pass_ = 0;
  Clock::duration longest_frame_{};
};

TEST_F(LiveGame, MatchEventsReachPluginsAndCommandsReachTheGame) {
  std::atomic<bool> drop_first{false};
  test::StatsWsServer commands([](test::WsPeer& peer, int) {
    // The same event on the command socket must not reach the plugins twice.
    peer.send_text(kUpdate);
  });
  auto stream = std::make_unique<test::StatsStreamServer>([&](int fd, int connection) {
    if (connection == 0) {
      // Headers, then one event in two writes.
      test::send_all(fd,
                     "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + std::string(kUpdate.substr(0, 40)));
      std::this_thread::sleep_for(150ms);
      test::send_all(fd, std::string(kUpdate.substr(40)));
      // The game drops the connection when the test says so.
      while (!drop_first) std::this_thread::sleep_for(20ms);
      return false;
    }
    // The goal waits for the command socket, so the plugin's answer can go out.
    for (int i = 0; i < 500 && commands.handshakes() == 0; ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);
    test::send_all(fd, R"({"Event":"GoalScored","Data":{"MatchGuid":"M1","Scorer":{"Name":"A"}}})");
    return true;
  });
  // The first connection holds until the test lets it go. A failed assertion
  // lets it go as well, or the server's end would wait for it forever.
  struct Release {
    std::atomic<bool>& flag;
    ~Release() { flag = true; }
  } release{drop_first};
  install_game(stream->port(), commands.port());
  auto game = test::start_sleeper(root_ / "Binaries" / "Win64" / "RocketLeague.exe");
  start_program();

  const std::string connected =
      "[Core] Connected to Rocket League StatsAPI on 127.0.0.1:" + std::to_string(stream->port()) + " (TCP) and " +
      std::to_string(commands.port()) + " (WS)";
  // The monitor reports the running game's folder, its file is read, and
  // with the port answering the listener starts.
  ASSERT_TRUE(frames_until([&] { return console_has(connected); })) << testing::PrintToString(app_->console.lines());
  EXPECT_TRUE(console_has("[Monitor] Rocket League & StatsAPI detected. Starting listener."));
  EXPECT_EQ(app_->config.settings.rl_path, root_.string());
  EXPECT_EQ(app_->game.status_text, "✔ Rocket League Connected");
  EXPECT_TRUE(app_->plugins.shared->rl_connected);

  // The event split across two writes arrives once, after the request.
  ASSERT_TRUE(frames_until([&] { return console_has("[Watch] UpdateState M1 -"); }))
      << testing::PrintToString(app_->console.lines());
  EXPECT_EQ(stream->requests(), std::vector<std::string>{std::string(stats::StatsClient::kRequest)});
  EXPECT_TRUE(console_has("[Watch] GameConnected - -"));
  EXPECT_TRUE(app_->game.in_match);
  EXPECT_TRUE(app_->plugins.shared->in_match);

  // The game drops the stream: the reader connects again with a fresh request.
  drop_first = true;
  ASSERT_TRUE(frames_until([&] { return console_has("[Watch] GoalScored M1 -"); }));
  EXPECT_EQ(stream->requests().size(), 2u);
  EXPECT_EQ(stream->requests()[1], std::string(stats::StatsClient::kRequest));
  ASSERT_TRUE(frames_until([&] { return !commands.frames().empty(); }));
  EXPECT_EQ(commands.frames(), std::vector<std::string>{R"({"Command":"SetHUDVisibility","Data":{"bVisible":false}})"});
  EXPECT_EQ(console_count("[Watch] UpdateState M1 -"), 1u);

  // The game closes its Stats API: the reader waits to reconnect, the
  // monitor sees the port closed and the listener stops in that pause.
  stream.reset();
  longest_frame_ = {};
  ASSERT_TRUE(frames_until([&] { return console_has("[Monitor] Connection lost. Halting listener..."); }));
  EXPECT_LT(longest_frame_, 1500ms) << "a stop during the reconnect pause waits for the pause";
  EXPECT_TRUE(console_has("[Core] Stats API connection lost. Resetting plugin metrics."));
  // What the plugin logged is posted as events: the next frame shows it.
  EXPECT_TRUE(frames_until([&] { return console_has("[Watch] GameDisconnected - connection_lost"); }));
  EXPECT_TRUE(console_has("[Watch] GameLeft - connection_lost"));
  EXPECT_FALSE(app_->game.stats_client->running());
  EXPECT_FALSE(app_->plugins.shared->rl_connected);
  EXPECT_EQ(app_->game.status_text, "⌛ Rocket League starting...");

  // The game ends.
  game.reset();
  ASSERT_TRUE(frames_until([&] { return app_->game.status_text == "⌛ Waiting for Rocket League..."; }));
  EXPECT_FALSE(app_->game.rl_open);
}

}  // namespace
}  // namespace vk::shell
