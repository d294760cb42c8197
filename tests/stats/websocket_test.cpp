/*
 * Runs a real StatsWebSocket against loopback servers to check what it sends, which frames become
 * events, and how it reconnects and stops. A test starts the client with Events::sink(), which
 * collects the events, and polls with eventually() where it has to wait for the client's progress.
 * The sink keeps a pointer to its Events, so that object must outlive the running client.
 */
#include "stats/websocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "stats/commands.h"
#include "support/loopback_server.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"

namespace vk::stats {
namespace {

using test::eventually;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The mutex guards the list between the client's delivery and the test's reads. It is not
// recursive: a test that locks it to read the list must not call size() meanwhile.
struct Events {
  std::mutex mutex;
  std::vector<StatsEvent> list;
  EventSink sink() {
    return [this](StatsEvent e) {
      std::lock_guard lock(mutex);
      list.push_back(std::move(e));
      return true;
    };
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return list.size();
  }
};

TEST(StatsWebSocket, SendsCommandsQueuedWhileConnectedInOrderAndNeverEarlierOnes) {
  std::uint16_t port = test::unused_loopback_port();
  StatsWebSocket client("127.0.0.1", port);
  // The result is true although this command is never sent, so it does not mean delivery.
  EXPECT_TRUE(client.send_command(set_match_paused_command(true)));  // not running yet
  Events events;
  client.start(events.sink());
  client.send_command(set_hud_visibility_command(true));  // the game is not reachable
  std::this_thread::sleep_for(200ms);

  // The server appears on the port the client has been trying so far.
  test::StatsWsServer game({}, port);
  ASSERT_TRUE(eventually([&] { return client.connected(); }));
  client.send_command(*set_game_speed_command(0.5));
  client.send_command(WsCommand{"Ping", std::nullopt});
  client.send_command(WsCommand{"Ping", json::Value()});
  ASSERT_TRUE(eventually([&] { return game.frames().size() >= 3; }));
  // Gives a late fourth frame time to show up before the exact comparison.
  std::this_thread::sleep_for(200ms);  // nothing else follows
  EXPECT_EQ(game.frames(), (std::vector<std::string>{R"({"Command":"SetGameSpeed","Data":{"Speed":0.5}})",
                                                     R"({"Command":"Ping"})", R"({"Command":"Ping","Data":null})"}));
  EXPECT_TRUE(game.all_text());
  client.stop();
  EXPECT_FALSE(client.connected());
}

// The bad frame sits between two good ones, so two events also show that it did not stop the
// reading.
TEST(StatsWebSocket, TextAndBinaryFramesGiveTheSameEventAndUndecodableOnesAreDropped) {
  const std::string message = R"({"Event":"MatchEnded","Data":{"WinnerTeamNum":1,"MatchGuid":"M"}})";
  test::StatsWsServer game([&](test::WsPeer& ws, int) {
    ws.send_text(message);
    ws.send_text("not json");
    ws.send_binary(message);
  });
  Events events;
  StatsWebSocket client("127.0.0.1", game.port());
  client.start(events.sink());
  ASSERT_TRUE(eventually([&] { return events.size() == 2; }));
  std::lock_guard lock(events.mutex);
  EXPECT_EQ(events.list[0], events.list[1]);
  EXPECT_EQ(events.list[0].match_guid, "M");
  EXPECT_EQ(std::get<MatchEndedData>(events.list[0].data).winner_team_num, 1);
}

TEST(StatsWebSocket, AClosingGameIsReconnectedAtOnce) {
  test::StatsWsServer game([](test::WsPeer& ws, int connection) {
    if (connection == 0) ws.close();
  });
  Events events;
  StatsWebSocket client("127.0.0.1", game.port());
  client.start(events.sink());
  // A loaded machine may time a handshake out and take a third connection.
  ASSERT_TRUE(eventually([&] { return game.handshakes() >= 2 && client.connected(); }));
  // A command that arrives proves the new connection works.
  client.send_command(set_hud_visibility_command(false));
  EXPECT_TRUE(eventually([&] { return game.frames().size() == 1; }));
}

// The server accepts but stays silent, so a second accepted connection means the client gave up on
// the first handshake.
TEST(StatsWebSocket, AHandshakeWithoutAnswerFailsAndIsTriedAgain) {
  std::atomic<int> attempts{0};
  std::atomic<bool> done{false};
  test::LoopbackListener silent([&](int) {
    ++attempts;
    while (!done) std::this_thread::sleep_for(20ms);
  });
  Events events;
  StatsWebSocket client("127.0.0.1", silent.port());
  client.start(events.sink());
  EXPECT_TRUE(eventually([&] { return attempts >= 2; }));
  EXPECT_FALSE(client.connected());
  client.stop();
  // Lets the handlers leave their loops, and only after stop(), so that the client is stopped
  // while the server is still silent.
  done = true;
}

TEST(StatsWebSocket, WithoutAGameAStopDuringThePauseEndsItPromptly) {
  StatsWebSocket client("127.0.0.1", test::unused_loopback_port());
  Events events;
  client.start(events.sink());
  // Time for the first attempt to be refused; the client then counts as running though it has no
  // connection.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(client.running());
  auto before = Clock::now();
  client.stop();
  EXPECT_LT(Clock::now() - before, 1500ms);
  EXPECT_FALSE(client.running());
}

}  // namespace
}  // namespace vk::stats
