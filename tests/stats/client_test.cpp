/*
 * Runs the stats client against small loopback servers that play the game's side of the
 * connection. The client reads on its own thread, cuts the byte stream into JSON objects and hands
 * each decoded event to a sink, which the tests use to collect them. Because everything arrives
 * asynchronously, tests poll for a result before checking it. Each test declares its Events before
 * the client, so the collector outlives the thread that writes to it.
 */
#include "stats/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/loopback_server.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"

namespace vk::stats {
namespace {

using test::eventually;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Collects what the client sends to its sink.
struct Events {
  // Guards list, which the client's thread fills while the test's thread, and in one test the
  // server's handler, reads it.
  std::mutex mutex;
  std::vector<StatsEvent> list;
  std::atomic<bool> accept{true};

  EventSink sink() {
    // The sink holds a bare pointer to this object. Returning false tells the client that nobody
    // receives any more, which ends its run.
    return [this](StatsEvent e) {
      if (!accept) return false;
      std::lock_guard lock(mutex);
      list.push_back(std::move(e));
      return true;
    };
  }
  std::vector<std::string> types() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.event_type);
    return out;
  }
  size_t size() {
    std::lock_guard lock(mutex);
    return list.size();
  }
};

// The data is pasted in as raw JSON, so callers must pass a complete value.
std::string event(std::string_view type, std::string_view data = "{}") {
  return "{\"Event\":\"" + std::string(type) + "\",\"Data\":" + std::string(data) + "}";
}

TEST(StatsClient, SendsTheRequestAndDecodesAnEventSplitAcrossWrites) {
  test::StatsStreamServer game([](int fd, int) {
    std::string goal = event("GoalScored", R"({"Scorer":{"Name":"A {B}"}})");
    // Twenty bytes end right after GoalScored, before its closing quote, so the first write stops
    // inside a string. The braces in the scorer's name check that braces within strings do not
    // count towards nesting.
    test::send_all(fd, "HTTP/1.1 200 OK\r\n\r\n" + goal.substr(0, 20));
    std::this_thread::sleep_for(100ms);
    // The middle piece has balanced braces but does not parse. It is skipped, and the event after
    // it in the same write still arrives.
    test::send_all(fd, goal.substr(20) + "{not json}" + event("MatchEnded"));
    return true;
  });
  Events events;
  StatsClient client("127.0.0.1", game.port());
  client.start(events.sink());
  ASSERT_TRUE(eventually([&] { return events.size() == 2; }));
  EXPECT_EQ(events.types(), (std::vector<std::string>{"GoalScored", "MatchEnded"}));
  // Read without the lock, which works because both events have arrived and the server sends no
  // more.
  EXPECT_EQ(std::get<GoalScoredData>(events.list[0].data).scorer.name, "A {B}");
  EXPECT_TRUE(client.connected());
  EXPECT_EQ(game.requests(), std::vector<std::string>{std::string(StatsClient::kRequest)});
  EXPECT_EQ(StatsClient::kRequest.size(), 59u);

  client.stop();
  EXPECT_FALSE(client.running());
  EXPECT_FALSE(client.connected());
}

TEST(StatsClient, ReconnectsAtOnceWithAFreshRequestAndANewPortAfterADisconnection) {
  test::StatsStreamServer second([](int fd, int) {
    test::send_all(fd, event("RoundStarted"));
    return true;
  });
  std::atomic<bool> port_changed{false};
  test::StatsStreamServer first([&](int fd, int) {
    // The new port must not drop this connection.
    eventually([&] { return port_changed.load(); });
    // Leaves the client time to act on the new port while still connected. MatchCreated can then
    // arrive only if the old connection was kept.
    std::this_thread::sleep_for(200ms);
    test::send_all(fd, event("MatchCreated"));
    return false;  // the game closes the connection
  });
  Events events;
  StatsClient client("127.0.0.1", first.port());
  client.start(events.sink());
  // Must come before the port change, or the client could go straight to the second server.
  ASSERT_TRUE(eventually([&] { return client.connected(); }));
  client.set_port(second.port());
  port_changed = true;
  ASSERT_TRUE(eventually([&] { return events.size() == 2; }));
  EXPECT_EQ(events.types(), (std::vector<std::string>{"MatchCreated", "RoundStarted"}));
  EXPECT_EQ(first.connections(), 1);
  EXPECT_EQ(second.requests(), std::vector<std::string>{std::string(StatsClient::kRequest)});
}

TEST(StatsClient, WithoutAGameItRetriesAndAStopDuringThePauseEndsItPromptly) {
  std::uint16_t port = test::unused_loopback_port();
  Events events;
  StatsClient client("127.0.0.1", port);
  client.start(events.sink());
  std::this_thread::sleep_for(300ms);  // the first attempt has failed; the 2 s pause runs
  EXPECT_FALSE(client.connected());
  EXPECT_TRUE(client.running());
  auto before = Clock::now();
  client.stop();
  // Well inside the 2 s pause: the pause checks for a stop every 100 ms.
  EXPECT_LT(Clock::now() - before, 1500ms);
  EXPECT_FALSE(client.running());

  // The next attempt finds the game once it listens.
  test::StatsStreamServer game(
      [](int fd, int) {
        test::send_all(fd, event("MatchCreated"));
        return true;
      });
  // The same client object can be started again after a stop, with a port set in between.
  client.set_port(game.port());
  client.start(events.sink());
  EXPECT_TRUE(eventually([&] { return events.size() == 1; }));
}

TEST(StatsClient, AnUnclosedObjectIsDroppedPastAMillionBytesAndReadingGoesOn) {
  Events events;
  test::StatsStreamServer game([&](int fd, int) {
    test::send_all(fd, event("Before"));
    // Six bytes of opening plus 1,000,001 letters pass the limit, and the string is never closed,
    // so no later brace could end the object.
    test::send_all(fd, "{\"a\":\"" + std::string(1'000'001, 'x'));
    // An event read together with the open object's last bytes is part of
    // it: send until one arrives on its own.
    for (int i = 0; i < 100 && events.size() < 2; ++i) {
      test::send_all(fd, event("After"));
      std::this_thread::sleep_for(200ms);
    }
    return true;
  });
  StatsClient client("127.0.0.1", game.port());
  client.start(events.sink());
  // At least two, because the server may send After more than once before it sees the count.
  ASSERT_TRUE(eventually([&] { return events.size() >= 2; }));
  EXPECT_EQ(events.types()[0], "Before");
  EXPECT_EQ(events.types()[1], "After");
  EXPECT_EQ(game.connections(), 1);
}

TEST(StatsClient, EventsAfterARunOfOpeningBracesArrive) {
  // Several times the pending limit of "{", then two events, once: the
  // reader finds them without waiting for more bytes.
  Events events;
  test::StatsStreamServer game([&](int fd, int) {
    test::send_all(fd, std::string(3'500'000, '{') + event("First") + event("Second"));
    return true;
  });
  StatsClient client("127.0.0.1", game.port());
  client.start(events.sink());
  ASSERT_TRUE(eventually([&] { return events.size() >= 2; }));
  EXPECT_EQ(events.types(), (std::vector<std::string>{"First", "Second"}));
}

TEST(StatsClient, OneThreadPerRunAndAGoneReceiverEndsIt) {
  test::StatsStreamServer game([](int fd, int) {
    test::send_all(fd, event("One") + event("Two"));
    return true;
  });
  Events events;
  Events unused;
  // The first event is refused, so the run ends by itself without a call to stop.
  events.accept = false;  // nobody receives
  StatsClient client("127.0.0.1", game.port());
  client.start(events.sink());
  client.start(unused.sink());  // already running: this sink is dropped
  ASSERT_TRUE(eventually([&] { return !client.running(); }));
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(game.connections(), 1);
  EXPECT_EQ(unused.size(), 0u);

  // A later start runs a new thread.
  events.accept = true;
  // The new run connects again and the server repeats both events, which are now accepted.
  client.start(events.sink());
  EXPECT_TRUE(eventually([&] { return events.size() == 2; }));
}

}  // namespace
}  // namespace vk::stats
