/*
 * Checks how launch_log_snapshot combines the text of a launch log, the answer to whether the game
 * runs, and what comes over a loopback socket. Snapshot writes a log into a temporary folder and
 * builds options that point at it, while StatsApi plays the far end of the socket and records what
 * the client sent. The tests vary these inputs and compare the resulting LaunchLogInfo. The last
 * one leaves the path and the process check at their defaults and uses a fake home and a child
 * process instead.
 */
#include "launch_log/snapshot.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "support/fake_home.h"
#include "support/loopback_server.h"
#include "support/stand_in.h"
#include "support/test_support.h"

namespace vk::launch_log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for the game's Stats API: reads what the client sends, answers
// with the given chunks, then waits for the client to hang up; with no
// chunks it hangs up itself.
class StatsApi {
 public:
  // The listener is the last member, so the chunks, the callback and the mutex exist before
  // serve() can run and are destroyed after the listener.
  explicit StatsApi(std::vector<std::string> chunks, std::function<void()> on_connect = {})
      : chunks_(std::move(chunks)), on_connect_(std::move(on_connect)), listener_([this](int fd) { serve(fd); }) {}
  std::uint16_t port() const { return listener_.port(); }
  int connections() const { return connections_; }
  std::string received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve(int fd) {
    ++connections_;
    if (on_connect_) on_connect_();
    char buf[4096];
    // A client that only connects sends no request, so the read gives up after 200 ms and
    // received() stays empty.
    timeval tv{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The request, if one comes.
    while (received().find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      // The lock ends with each pass of the loop, because the loop condition calls received(),
      // which takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      received_.append(buf, static_cast<size_t>(n));
    }
    if (chunks_.empty()) return;
    for (const auto& chunk : chunks_) {
      if (!test::send_all(fd, chunk)) return;
      // The pause lets the client read one chunk before the next is sent; back to back, TCP could
      // deliver two chunks in one read.
      std::this_thread::sleep_for(20ms);
    }
    // Waits for the client's close, which makes recv return 0, but no longer than 5 seconds
    // without data.
    tv = {5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }

  std::vector<std::string> chunks_;
  std::function<void()> on_connect_;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string received_;
  test::LoopbackListener listener_;
};

const std::string kUpdate = R"({"Event":"UpdateState","Data":{"MatchGuid":"A"}})";
const std::string kEnded = R"({"Event":"MatchEnded","Data":{"MatchGuid":"A"}})";

struct Snapshot {
  test::TempDir dir;
  // No publisher is reachable unless a test says so.
  test::ScopedEnv publisher{"VOSTEL_PUBLISHER_BASE",
                            "http://127.0.0.1:" + std::to_string(test::unused_loopback_port())};
  fs::path log = dir / "Launch.log";

  Snapshot() { test::write_file(log, test::read_file(test::fixture("launch_log/online_match.log")) +
                                         test::read_file(test::fixture("launch_log/steam_session.log"))); }

  SnapshotOptions options(bool probe, bool running, std::uint16_t port) const {
    SnapshotOptions o;
    o.path = log;
    o.probe = probe;
    o.game_running = [running] { return running; };
    o.stats_api_port = port;
    o.retry_delay = 0ms;
    return o;
  }
};

TEST(LaunchLogSnapshot, MissingLogStopsEarly) {
  Snapshot s;
  StatsApi api({kUpdate});
  // The second path exists but is a folder, and must be treated like a missing log.
  for (fs::path path : {s.dir / "nope.log", s.dir.path()}) {
    SnapshotOptions o = s.options(true, true, api.port());
    o.path = path;
    LaunchLogInfo info = launch_log_snapshot(o);
    EXPECT_EQ(info.log_path, path.string());
    EXPECT_EQ(info.parse_time, 0.0);
    EXPECT_EQ(info.session, LaunchSession{});
    EXPECT_FALSE(info.game);
    EXPECT_FALSE(info.build_id);
    EXPECT_FALSE(info.stats_api_available);
  }
  // Both runs asked for a probe of a running game, yet neither may open a connection once the log
  // cannot be read.
  EXPECT_EQ(api.connections(), 0);
}

TEST(LaunchLogSnapshot, GameNotRunning) {
  Snapshot s;
  StatsApi api({});
  LaunchLogInfo info = launch_log_snapshot(s.options(false, false, api.port()));
  EXPECT_FALSE(info.game);
  EXPECT_FALSE(info.build_id);  // dropped although the log names one
  EXPECT_EQ(info.session.username, "Later Name");
  EXPECT_TRUE(info.stats_api_available);
  EXPECT_GT(info.parse_time, 0.0);
}

TEST(LaunchLogSnapshot, ProbeDecidesWhetherAMatchIsLive) {
  // The split case cuts the name into Update and State, so neither chunk alone names the event.
  // The joined case puts MatchEnded first, so the order within a chunk must not decide.
  struct Case {
    std::string_view name;
    std::vector<std::string> chunks;
    bool live;
  } cases[] = {
      {"update", {kUpdate}, true},
      {"ended", {kEnded}, false},
      {"update wins in one chunk", {kEnded + kUpdate}, true},
      {"split over reads", {R"({"Event":"Update)", R"(State","Data":{}})"}, true},
      {"round started", {R"({"Event":"RoundStarted"})"}, true},
      {"hang-up without events", {}, false},
  };
  for (const auto& c : cases) {
    Snapshot s;
    StatsApi api(c.chunks);
    LaunchLogInfo info = launch_log_snapshot(s.options(true, true, api.port()));
    EXPECT_TRUE(info.stats_api_available) << c.name;
    ASSERT_EQ(info.game.has_value(), c.live) << c.name;
    if (c.live) {
      EXPECT_TRUE(info.game->verified);
      EXPECT_EQ(info.game->map_name, "Stadium_P");
    }
    EXPECT_EQ(info.build_id, "1843219554") << c.name;
    EXPECT_EQ(api.received(), "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\n\r\n") << c.name;
  }
}

TEST(LaunchLogSnapshot, ConnectOnlyWithoutProbe) {
  Snapshot s;
  {
    StatsApi api({kEnded});
    // The server would announce MatchEnded, but without a probe the log alone decides and the
    // match is reported as unverified.
    LaunchLogInfo info = launch_log_snapshot(s.options(false, true, api.port()));
    EXPECT_TRUE(info.stats_api_available);
    ASSERT_TRUE(info.game);
    EXPECT_FALSE(info.game->verified);
    EXPECT_EQ(api.received(), "");  // nothing is sent
  }
  // With the port closed, the probe option decides the result: false keeps the match from the log
  // unverified, true drops it because nothing confirms it.
  std::uint16_t closed = test::unused_loopback_port();
  LaunchLogInfo without = launch_log_snapshot(s.options(false, true, closed));
  EXPECT_FALSE(without.stats_api_available);
  ASSERT_TRUE(without.game);
  EXPECT_FALSE(without.game->verified);

  LaunchLogInfo probed = launch_log_snapshot(s.options(true, true, closed));
  EXPECT_FALSE(probed.stats_api_available);
  EXPECT_FALSE(probed.game);
}

TEST(LaunchLogSnapshot, ReadsTheLogAgainWhenItLagsBehind) {
  Snapshot s;
  // The menu line alone names no match. The callback runs in serve() before any chunk is sent, so
  // the full log is on disk by the time the client sees UpdateState.
  test::write_file(s.log, "Log: LoadMap: MENU_Main_p\n");
  // The game writes its match lines while the probe waits for the stream.
  StatsApi api({kUpdate}, [&] { test::write_file(s.log, test::read_file(test::fixture("launch_log/online_match.log"))); });
  LaunchLogInfo info = launch_log_snapshot(s.options(true, true, api.port()));
  ASSERT_TRUE(info.game);
  EXPECT_TRUE(info.game->verified);
  EXPECT_EQ(info.game->map_name, "Stadium_P");
  EXPECT_EQ(info.game->server_ip, "203.0.113.7");
  EXPECT_FALSE(info.build_id);  // the first text had none, and it is not read again
}

TEST(LaunchLogSnapshot, PlaylistTitlesOfTheBuild) {
  Snapshot s;
  test::LoopbackHttpServer publisher([](const test::HttpRequestSeen&) {
    return test::HttpReply{200, R"({"X": {"Class": "PlaylistSettings_TA", "PlaylistID": 300, "Title": "Remote"}})"};
  });
  // Overrides the unreachable address set by Snapshot, so the title lookup goes to the server
  // above.
  test::ScopedEnv base("VOSTEL_PUBLISHER_BASE", publisher.base_url());
  test::write_file(s.log, "Log: BuildID: 900300 from GPsyonixBuildID\nPlaylistId=(300)\n");
  LaunchLogInfo info = launch_log_snapshot(s.options(false, true, test::unused_loopback_port()));
  ASSERT_TRUE(info.game);
  EXPECT_EQ(info.game->playlist_name, "Remote");
  EXPECT_EQ(info.build_id, "900300");
  ASSERT_EQ(publisher.request_count(), 1u);
  EXPECT_EQ(publisher.requests()[0].target, "/v2/Config/BattleCars/900300/Prod/Steam/INT/");
}

TEST(LaunchLogSnapshot, DefaultLogAndTheRealGameCheck) {
  test::FakeHome home;
  fs::path log = home / "home/Documents/My Games/Rocket League/TAGame/Logs/Launch.log";
  EXPECT_EQ(launch_log_path(), log);
  EXPECT_EQ(read_launch_log_session(), std::nullopt);

  fs::create_directories(log.parent_path());
  // The byte FF is not valid UTF-8, and the username must come back with U+FFFD in its place.
  test::write_file(log, "DevOnline: Logged in as 'Bad\xFF" "Name'\nDevOnline: Steam ID: 42\n");
  EXPECT_EQ(read_launch_log_session(), "Steam|42|0");

  SnapshotOptions o;
  o.probe = false;
  o.stats_api_port = test::unused_loopback_port();
  LaunchLogInfo info = launch_log_snapshot(o);
  EXPECT_EQ(info.log_path, log.string());
  EXPECT_EQ(info.session.username, "Bad\uFFFDName");
  EXPECT_FALSE(info.game);

  // The log holds only login lines, so the process is the one thing that turns the missing game
  // into a present one.
  auto game = test::start_sleeper(home / "rl/RocketLeague.exe", {}, {"HOME=" + home.home_dir().string()});
  EXPECT_TRUE(launch_log_snapshot(o).game);
}

}  // namespace
}  // namespace vk::launch_log
