// The game's status on the UI thread, without a window: the Stats API file
// check, the monitor's reports and the match state.
#include <gtest/gtest.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "config/config_io.h"
#include "desktop/stats_api_ini.h"
#include "i18n/localisation.h"
#include "shell/game_event_queue.h"
#include "shell/kova_app.h"
#include "shell/visibility.h"
#include "stats/client.h"
#include "stats/websocket.h"
#include "support/fake_discord.h"
#include "support/fake_home.h"
#include "support/loopback_server.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"
#include "theme/apply_theme.h"
#include "utils/text.h"
#include "utils/version.h"

namespace vk::shell {
namespace {

namespace fs = std::filesystem;

class GameStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.data_dir = dir_.path();
    auto [ui_tx, ui_rx] = events::make_channel<events::AppEvent>();
    app_.ui_tx = std::move(ui_tx);
    app_.ui_rx = std::move(ui_rx);
    app_.visibility = std::make_shared<MainWindowVisibility>();
    app_.end_process = [](int) {};
    // The game's folder with its Stats API file on ports nothing listens on.
    fs::create_directories(ini_.parent_path());
    // WebPort is written with a leading plus sign. TheListenerStartsOnceAndStopsWhenThePortCloses
    // expects the plain number in the console, so the value has to be parsed, not copied as text.
    test::write_file(ini_, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\nPort=" + std::to_string(port_) +
                               "\nWebPort=+" + std::to_string(web_port_) + "\n");
    app_.config.settings.rl_path = game_.string();
    app_.config.settings.statsapi_path = ini_.string();
    app_.config.settings.rl_path_confirmed = true;
    // Comes last, because it reads the file through statsapi_path, which has to be set by then.
    app_.game.check_stats_api_settings();
  }

  // Calls the app directly instead of sending through ui_tx, so the app has handled the event when
  // this returns. The pass number rises before use: the first event runs in pass 1.
  void apply(events::AppEvent event) {
    FrameControl frame(++pass_);
    app_.apply_app_event(std::move(event), frame);
  }
  // The console lines added since the last call.
  std::vector<std::string> new_lines() {
    // The console is read whole and seen_ remembers its length: with 3 lines seen and 5 present,
    // the last 2 are returned. This needs a console that keeps its older lines between calls,
    // because begin() + seen_ must not pass the end.
    auto all = app_.console.lines();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return out;
  }
  stats::StatsEvent event(std::string type) { return stats::StatsEvent{std::move(type), std::nullopt, {}, {}}; }

  test::LogCapture log_;
  test::TempDir dir_;
  fs::path game_ = dir_ / "rl";
  fs::path ini_ = game_ / "TAGame" / "Config" / "DefaultStatsAPI.ini";
  std::uint16_t port_ = test::unused_loopback_port();
  std::uint16_t web_port_ = test::unused_loopback_port();
  KovaApp app_;
  uint64_t pass_ = 0;
  size_t seen_ = 0;
};

// Walks the monitor's reports through starting, connected, port closed and game gone. In RlStatus
// the first flag says that the game runs, the second that its Stats API was detected, and the last
// value is the game's folder if known.
TEST_F(GameStatus, TheListenerStartsOnceAndStopsWhenThePortCloses) {
  new_lines();
  apply(ev::RlStatus{true, false, std::nullopt});
  EXPECT_EQ(app_.game.status_text, "⌛ Rocket League starting...");
  EXPECT_EQ(app_.game.status_colour, std::nullopt);
  EXPECT_FALSE(app_.game.listener_active);

  apply(ev::RlStatus{true, true, std::nullopt});
  // The same report twice: a second start would add its two lines to the console again and break
  // the comparison below.
  apply(ev::RlStatus{true, true, std::nullopt});
  EXPECT_TRUE(app_.game.listener_active);
  // running() says that the client was started, not that it has a connection. Nothing listens on
  // either port here, so the connected status rests on the monitor's report.
  EXPECT_TRUE(app_.game.stats_client->running());
  EXPECT_TRUE(app_.game.stats_ws->running());
  EXPECT_EQ(app_.game.status_text, "✔ Rocket League Connected");
  EXPECT_EQ(app_.game.status_colour, (std::array<uint8_t, 4>{46, 204, 113, 255}));
  EXPECT_EQ(new_lines(), (std::vector<std::string>{
                             "[Monitor] Rocket League & StatsAPI detected. Starting listener.",
                             "[Core] Connected to Rocket League StatsAPI on 127.0.0.1:" + std::to_string(port_) +
                                 " (TCP) and " + std::to_string(web_port_) + " (WS)"}));

  // Puts the app in a match first, so closing the port has match state to reset; that adds the
  // [Core] line ahead of the [Monitor] line.
  apply(ev::GameEvent{event("UpdateState")});
  EXPECT_TRUE(app_.game.in_match);
  apply(ev::RlStatus{true, false, std::nullopt});
  EXPECT_FALSE(app_.game.listener_active);
  EXPECT_FALSE(app_.game.in_match);
  EXPECT_FALSE(app_.game.stats_client->running());
  EXPECT_FALSE(app_.game.stats_ws->running());
  EXPECT_EQ(app_.game.status_text, "⌛ Rocket League starting...");
  EXPECT_EQ(app_.game.status_colour, std::nullopt);
  EXPECT_EQ(new_lines(), (std::vector<std::string>{"[Core] Stats API connection lost. Resetting plugin metrics.",
                                                   "[Monitor] Connection lost. Halting listener..."}));

  apply(ev::RlStatus{false, false, std::nullopt});
  EXPECT_EQ(app_.game.status_text, "⌛ Waiting for Rocket League...");
  EXPECT_TRUE(new_lines().empty());
}

// The waiting line takes the theme's text colour, so it reads on the page of
// the light theme as well as the dark one; the connected green stays.
TEST(StatusLine, WaitingColourReadsOnThePageOfEachBuiltInTheme) {
  // WCAG contrast of two straight colours.
  auto luminance = [](const ImVec4& c) {
    // WCAG's step from an sRGB channel to linear light: a straight line for small values, a power
    // curve above. 0.02 gives 0.02 / 12.92, about 0.0015; 1 gives 1.
    auto lin = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * lin(c.x) + 0.7152f * lin(c.y) + 0.0722f * lin(c.z);
  };
  auto contrast = [&](const ImVec4& a, const ImVec4& b) {
    float la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White against
    // black gives 1.05 / 0.05 = 21, equal colours give 1. Alpha takes no part, which is why the
    // text colour must be fully opaque for the result to hold.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
  };
  test::TempDir dir;
  for (std::string_view name : {"Dark", "Light"}) {
    SCOPED_TRACE(name);
    theme::UiContext ctx;
    ASSERT_TRUE(theme::apply_theme(ctx, dir / "themes", dir / "fonts", name));
    ImGuiStyle style;
    theme::style_to_imgui(ctx.style(), style);
    auto waiting = status_line_colour(std::nullopt, style);
    ImVec4 text(waiting[0] / 255.0f, waiting[1] / 255.0f, waiting[2] / 255.0f, waiting[3] / 255.0f);
    EXPECT_EQ(waiting[3], 255);
    // The main page's fill.
    EXPECT_GE(contrast(text, style.Colors[ImGuiCol_WindowBg]), 4.5f);
    std::array<uint8_t, 4> connected{46, 204, 113, 255};
    EXPECT_EQ(status_line_colour(connected, style), connected);
  }
}

// A plugin's Stats API command reaches the game's command WebSocket as its
// wire text; without data it carries no "Data" member.
TEST_F(GameStatus, PluginCommandsReachTheStatsApiWebSocket) {
  test::StatsWsServer ws({}, web_port_);
  apply(ev::RlStatus{true, true, std::nullopt});
  ASSERT_TRUE(app_.game.listener_active);
  // Commands sent before the connection stands are dropped, as the game would not hear them.
  ASSERT_TRUE(test::eventually([&] { return app_.game.stats_ws->connected(); }));
  apply(ev::SendWsCommand{stats::WsCommand{"X", std::nullopt}});
  EXPECT_TRUE(test::eventually([&] { return ws.frames() == std::vector<std::string>{R"({"Command":"X"})"}; }))
      << ws.frames().size();
}

// The stream reader puts each event in the game's event queue: a burst
// within its bound arrives whole and in order.
TEST_F(GameStatus, StreamEventsReachTheQueueInTheOrderRead) {
  constexpr int kEvents = 300;
  test::StatsStreamServer game(
      [](int fd, int) {
        std::string burst = "HTTP/1.1 200 OK\r\n\r\n";
        for (int i = 0; i < kEvents; ++i) {
          // For i = 7 this adds {"Event":"BallHit","Data":{"MatchGuid":"M7"}}. Nothing separates
          // one object from the next, so the reader must find by itself where each ends.
          burst += R"({"Event":"BallHit","Data":{"MatchGuid":"M)" + std::to_string(i) + R"("}})";
        }
        test::send_all(fd, burst);
        return true;
      },
      port_);
  apply(ev::RlStatus{true, true, std::nullopt});
  ASSERT_TRUE(app_.game.listener_active);

  // Filled over one or more polls: each empties the queue and keeps what it got. A missing match
  // id becomes "-" and shows up in the comparison below.
  std::vector<std::string> read;
  ASSERT_TRUE(test::eventually([&] {
    while (auto event = app_.game.events->pop()) read.push_back(event->match_guid.value_or("-"));
    return read.size() >= kEvents;
  })) << read.size();
  std::vector<std::string> expected;
  for (int i = 0; i < kEvents; ++i) expected.push_back("M" + std::to_string(i));
  EXPECT_EQ(read, expected);
}

TEST_F(GameStatus, TheRunningGamesFolderReplacesTheConfiguredOne) {
  // The same folder in other letter case and with a trailing separator: only
  // the confirmation changes (and is saved).
  app_.config.settings.rl_path_confirmed = false;
  // Paths are compared without regard to letter case or a trailing separator. On a match the
  // stored spelling stays as it was.
  apply(ev::RlStatus{true, false, fs::path(text::ascii_upper(game_.string())).string() + "/"});
  EXPECT_EQ(app_.config.settings.rl_path, game_.string());
  EXPECT_TRUE(config::load_config(dir_.path()).settings.rl_path_confirmed);

  // Another install: both paths follow it and its file is read.
  fs::path other = dir_ / "other";
  fs::path other_ini = desktop::stats_api_ini_below(other);
  fs::create_directories(other_ini.parent_path());
  test::write_file(other_ini, "Port=40001\nPacketSendRate=0\n");
  apply(ev::RlStatus{true, false, other.string()});
  EXPECT_EQ(app_.config.settings.rl_path, other.string());
  EXPECT_EQ(app_.config.settings.statsapi_path, other_ini.string());
  EXPECT_EQ(app_.game.stats_api.stats_port, 40001);
  EXPECT_EQ(app_.plugins.shared->stats_port, 40001);  // what plugins' launch-log probes ask
  EXPECT_TRUE(app_.game.stats_api.statsapi_notice_hard);
  EXPECT_EQ(config::load_config(dir_.path()).settings.rl_path, other.string());
}

TEST_F(GameStatus, TheMatchStateFollowsTheGamesEvents) {
  new_lines();
  apply(ev::GameEvent{event("UpdateState")});
  EXPECT_TRUE(app_.game.in_match);
  apply(ev::GameEvent{event("MatchEnded")});
  // Updates can go on after the end of a match. While match_ended is set they must not put the app
  // back in the match; MatchDestroyed clears both flags.
  apply(ev::GameEvent{event("UpdateState")});
  EXPECT_FALSE(app_.game.in_match);
  EXPECT_TRUE(app_.game.match_ended);
  apply(ev::GameEvent{event("MatchDestroyed")});
  EXPECT_FALSE(app_.game.in_match || app_.game.match_ended);
  EXPECT_EQ(new_lines(), std::vector<std::string>{"[Core] Left match or game closed. Resetting plugin metrics."});

  app_.config.settings.suppress_left_alerts = true;
  apply(ev::GameEvent{event("UpdateState")});
  apply(ev::GameEvent{event("MatchDestroyed")});
  EXPECT_TRUE(new_lines().empty());
}

TEST_F(GameStatus, PluginsHearOfMatchesAndOfALeftMatchNotOfItsDestruction) {
  app_.plugins_dir = dir_ / "plugins";
  test::write_file(app_.plugins_dir / "w" / "plugin.toml", "name = \"W\"\nentry = \"main.lua\"\n");
  // Logs the four things the test compares: event type, match id, the field A from the raw data,
  // and in_match() at the time of the call. A dash stands for a missing value.
  test::write_file(app_.plugins_dir / "w" / "main.lua", R"({ on_game_event = function(e)
      vostel.log(e.event_type, e.match_guid or "-", e.data.A or "-", vostel.in_match())
    end })");
  app_.config.plugins["w"] = true;
  // Made anew once the plugin's files exist, because the manager takes its directory here. Its
  // ui_tx end means that log lines come through the channel and wait there until a frame drains
  // it.
  app_.plugins = plugins::plugin_manager_new(app_.plugins_dir, app_.ui_tx, kVersion);
  plugins::load_all_plugins(app_.plugins, app_.config);

  auto data = [](std::string text) { return *json::Value::parse(text); };
  apply(ev::GameEvent{{"UpdateState", "G", data(R"({"MatchGuid":"G","A":2})"), stats::UpdateStateData{}}});
  apply(ev::GameEvent{{"RoundStarted", std::nullopt, data("{}"), stats::SimpleData{}}});
  // Plugins get this as GameLeft: without the match id but with the data, A = 1, and with
  // in_match() already false.
  apply(ev::GameEvent{{"MatchDestroyed", "G", data(R"({"MatchGuid":"G","A":1})"), stats::SimpleData{}}});
  // The plugin's lines: frames until all are applied, as one frame's drain
  // has a time budget a loaded machine can use up.
  for (int frames = 0; frames < 10'000 && !app_.ui_rx.empty(); ++frames) {
    FrameControl frame(++pass_);
    app_.logic(frame);
  }
  std::vector<std::string> heard;
  for (const auto& line : new_lines()) {
    if (line.starts_with("[W] ")) heard.push_back(line);
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"[W] UpdateState G Integer(2) Boolean(true)",
                                             "[W] RoundStarted - - Boolean(true)",
                                             "[W] GameLeft - Integer(1) Boolean(false)"}));
}

TEST_F(GameStatus, TheGamesStoreIsToldToPlugins) {
  // The store is read from the folder's path: this Steam library layout gives "steam"; the plain
  // temporary folder gives "unknown" and replaces the earlier answer.
  fs::path steam = dir_ / "steamapps" / "common" / "rocketleague";
  fs::create_directories(steam);
  apply(ev::RlStatus{true, false, steam.string()});
  EXPECT_EQ(app_.plugins.shared->detected_platform, "steam");
  apply(ev::RlStatus{true, false, game_.string()});
  EXPECT_EQ(app_.plugins.shared->detected_platform, "unknown");
}

TEST_F(GameStatus, WritingAValueReportsItAndChecksTheFileAgain) {
  test::write_file(ini_, "PacketSendRate=5\n");
  app_.game.check_stats_api_settings();
  EXPECT_EQ(app_.game.stats_api.statsapi_notice, "PacketSendRate is 5, which is too low. Set it to 20.");
  new_lines();

  app_.game.write_statsapi_value("PacketSendRate", "20");
  EXPECT_EQ(new_lines(), std::vector<std::string>{"[Console] Set PacketSendRate to 20."});
  EXPECT_FALSE(app_.game.stats_api.statsapi_notice);
  EXPECT_EQ(app_.game.stats_api.packet_send_rate_text, "20");

  // Written as it stands, the line break would put a section header of its own into the file. The
  // value is refused and the file keeps the earlier 20.
  app_.game.write_statsapi_value("Port", "1\n[Evil]");
  EXPECT_EQ(new_lines(),
            std::vector<std::string>{
                "[Console] Failed to set Port: the value holds a line break or another control character"});
  EXPECT_EQ(test::read_file(ini_), "PacketSendRate=20\n");

  // The monitor's repair: the file is read again and the user told what to do.
  test::write_file(ini_, "PacketSendRate=20\nPort=40002\n");
  apply(ev::StatsApiInitialised{});
  EXPECT_EQ(app_.game.stats_api.stats_port, 40002);
  EXPECT_EQ(new_lines(), std::vector<std::string>{
                             "[Monitor] StatsAPI initialised. Restart Rocket League to use the changed setting."});
}

// The game's status and the match events drive the Discord presence; the
// orderly quit clears it.
TEST_F(GameStatus, DiscordFollowsTheGameAndTheMatch) {
  test::FakeHome home;  // no Launch.log: the mode is read without the game's log
  i18n::init_localisation("en", dir_ / "locales");
  fs::path run = dir_ / "run";
  fs::create_directories(run);
  // The client looks for Discord's socket under this directory, so the variable and the fake
  // server must be in place before spawn_discord_presence().
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", run.string());
  test::FakeDiscord discord(run / "discord-ipc-0");
  desktop::DiscordIpcOptions options = desktop::default_discord_ipc_options();
  options.client_id = "42";
  app_.game.discord = desktop::spawn_discord_presence(true, options);

  auto shown = [&] {
    std::vector<std::string> out;
    // Each payload becomes "name | details | state". Absent fields turn into empty text, which
    // gives "Vostel |  | ", and a null activity, the clearing of the presence, becomes "null".
    for (const auto& payload : discord.activity_frames()) {
      auto a = nlohmann::json::parse(payload)["args"]["activity"];
      out.push_back(a.is_null()
                        ? "null"
                        : a["name"].get<std::string>() + " | " + a.value("details", "") + " | " + a.value("state", ""));
    }
    return out;
  };
  std::vector<std::string> expected;
  // expected grows with each call and is compared with the whole history, so an unwanted extra
  // frame fails the next step. The ASSERT leaves this lambda alone, not the test.
  auto expect_next = [&](std::string line) {
    expected.push_back(std::move(line));
    ASSERT_TRUE(test::eventually([&] { return shown().size() >= expected.size(); }));
    EXPECT_EQ(shown(), expected);
  };

  apply(ev::RlStatus{false, false, std::nullopt});
  expect_next("Vostel |  | ");
  apply(ev::RlStatus{true, false, std::nullopt});
  expect_next("Rocket League with Vostel | In Rocket League | Main menu");

  stats::UpdateStateData update;
  update.game.arena = "Stadium_P.upk";
  // Listed in reverse: the second field is the team number and the third the score, so Orange (1)
  // with 1 goal comes before Blue (0) with 2. The text must go by number and read 2 to 1.
  update.game.teams = {{"", 1, 1, "", ""}, {"", 0, 2, "", ""}};
  apply(ev::GameEvent{{"UpdateState", "G", {}, update}});
  expect_next(
      "Rocket League with Vostel | In a match | Score: Blue 2\u20131 Orange \u2022 DFH Stadium \u2022 Private Match");
  // After the end the record still follows the updates; a monitor report changes nothing.
  apply(ev::GameEvent{{"MatchEnded", "G", {}, stats::MatchEndedData{}}});
  apply(ev::RlStatus{true, false, std::nullopt});
  update.game.teams[0].score = 3;
  apply(ev::GameEvent{{"UpdateState", "G", {}, update}});
  expect_next(
      "Rocket League with Vostel | In a match | Score: Blue 2\u20133 Orange \u2022 DFH Stadium \u2022 Private Match");
  apply(ev::GameEvent{{"MatchDestroyed", "G", {}, stats::SimpleData{}}});
  EXPECT_FALSE(app_.game.match_presence);
  expect_next("Rocket League with Vostel | In Rocket League | Main menu");

  // After the quit the worker thread is gone, and the fake Discord receives a null activity and
  // sees its connection close.
  app_.quit_orderly("test quit");
  EXPECT_FALSE(app_.game.discord.thread);
  expect_next("null");
  EXPECT_TRUE(test::eventually([&] { return discord.connections().at(0).closed; }));
}

}  // namespace
}  // namespace vk::shell
