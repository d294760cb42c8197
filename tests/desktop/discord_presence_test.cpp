/*
 * Drives the presence worker through its commands and compares the frames a fake Discord server
 * receives on a socket in a private runtime folder. spawn_discord_presence starts the worker,
 * send_presence_command queues updates, clears and switches, and stop_discord_presence ends it.
 * The expected frames are mostly written as short summaries led by the nonce, which also shows how
 * many writes were tried before. The last tests need no worker: they check how texts are cut and
 * where sockets are looked for.
 */
#include "desktop/discord_presence.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "i18n/localisation.h"
#include "support/fake_discord.h"
#include "support/test_support.h"

namespace vk::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

PresenceActivity activity(std::string name, std::string details = "", std::string state = "",
                          std::uint64_t start = 100) {
  return make_presence_activity(name, details, state, start);
}

presence_command::Update update(std::string name, std::string details = "", std::string state = "",
                                std::uint64_t start = 100) {
  return {activity(std::move(name), std::move(details), std::move(state), start)};
}

// "nonce:name/details/state@start", or "nonce:null" for a clearing frame.
std::string summary(const std::string& payload) {
  auto j = ordered_json::parse(payload);
  std::string out = j["nonce"].get<std::string>() + ":";
  const auto& a = j["args"]["activity"];
  if (a.is_null()) return out + "null";
  // Empty details and state are left out of a frame, hence the defaults: an update with just the
  // name A gives "1:A//@100".
  return out + a["name"].get<std::string>() + "/" + a.value("details", "") + "/" + a.value("state", "") + "@" +
         std::to_string(a["timestamps"]["start"].get<std::uint64_t>());
}

std::vector<std::string> summaries(const test::FakeDiscord& discord) {
  std::vector<std::string> out;
  for (const auto& p : discord.activity_frames()) out.push_back(summary(p));
  return out;
}

class Presence : public ::testing::Test {
 protected:
  Presence() { i18n::init_localisation("en", dir_ / "locales"); }

  DiscordIpcOptions options() const {
    DiscordIpcOptions o;
    o.client_id = "1234567890";
    o.peer_uid = ::getuid();
    o.pid = 4242;
    o.website_url = "https://site.test";
    o.community_url = "https://invite.test";
    // Only commands drive the worker in these tests.
    o.idle_wait = std::chrono::hours(1);
    return o;
  }
  fs::path socket(int index = 0) const { return runtime_ / ("discord-ipc-" + std::to_string(index)); }

  bool activity_count_is(const test::FakeDiscord& d, size_t n) {
    // Waits for at least n frames, then asks for exactly n, so one frame too many fails here
    // instead of passing unnoticed.
    return test::eventually([&] { return d.activity_frames().size() >= n; }) && d.activity_frames().size() == n;
  }

  test::TempDir dir_;
  fs::path runtime_ = dir_ / "run";
  // Members are built in the order they are declared, so the folder exists before env_ points
  // XDG_RUNTIME_DIR at it. made_ is there to run the call at this point.
  bool made_ = fs::create_directories(runtime_);
  test::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.string()};
};

TEST_F(Presence, HandshakeThenTheIdleActivity) {
  // The server has to listen before the first command, since options() leaves nothing but commands
  // to drive the worker.
  test::FakeDiscord discord(socket());
  DiscordPresence p = spawn_discord_presence(true, options());
  send_presence_command(p, update("Vostel", "", "", 1700000000));
  ASSERT_TRUE(activity_count_is(discord, 1));
  auto conn = discord.connections().at(0);
  EXPECT_EQ(conn.frames.at(0).opcode, 0u);
  // Frames are compared as raw text, so the order of the keys counts too. The handshake carries no
  // nonce; the first activity gets 1.
  EXPECT_EQ(conn.frames.at(0).payload, R"({"v":1,"client_id":"1234567890"})");
  EXPECT_EQ(conn.frames.at(1).payload,
            R"({"cmd":"SET_ACTIVITY","args":{"pid":4242,"activity":{"name":"Vostel","type":0,)"
            R"("timestamps":{"start":1700000000},"buttons":[{"label":"Vostel Website","url":"https://site.test"},)"
            R"({"label":"Vostel Discord","url":"https://invite.test"}],"instance":false}},"nonce":"1"})");
}

TEST_F(Presence, DetailsAndStateOnlyWhenNotEmpty) {
  // ordered_json keeps the keys as written; plain json would sort them and hide their order.
  auto j = ordered_json::parse(set_activity_payload(activity("N", "D", "S", 5), 7, options()));
  std::vector<std::string> keys;
  for (auto& [k, v] : j["args"]["activity"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "details", "state", "timestamps", "buttons", "instance"}));
  EXPECT_EQ(j["nonce"], "7");
  EXPECT_EQ(ordered_json::parse(set_activity_payload(std::nullopt, 8, options()))["args"].dump(),
            R"({"pid":4242,"activity":null})");
}

TEST_F(Presence, HandshakeRepliesThatDoNotConnect) {
  // JSON allows blanks after the value, so the good reply can be padded to exactly 65536 bytes,
  // the longest accepted here. One more, 65537, is refused below.
  std::string big_ready = test::kReady + std::string(65536 - test::kReady.size(), ' ');
  struct Case {
    const char* what;
    std::string reply;
    bool connects;
  } cases[] = {
      {"opcode 3", test::discord_reply(3, test::kReady), false},
      {"length 65537", test::discord_reply(1, test::kReady, 65537), false},
      {"not READY", test::discord_reply(1, R"({"cmd":"DISPATCH","evt":"ERROR"})"), false},
      {"not JSON", test::discord_reply(1, "{READY"), false},
      {"length 65536", test::discord_reply(1, big_ready), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first connection gets the case's reply, later ones a good one.
    test::FakeDiscord discord(socket(), [&](size_t n) {
      if (n > 0) return test::discord_reply(1, test::kReady);
      std::string r = c.reply;
      return r;
    });
    {
      DiscordPresence p = spawn_discord_presence(true, options());
      send_presence_command(p, update("A"));
      // After a refused handshake it takes another command to make the worker connect again, so B
      // is sent once the first connection is closed. A never got as far as a write and used no
      // nonce, which is why B goes out as "1:B//@100".
      if (!c.connects) {
        ASSERT_TRUE(test::eventually([&] {
          auto conns = discord.connections();
          return !conns.empty() && conns[0].closed;
        }));
        send_presence_command(p, update("B"));
      }
      ASSERT_TRUE(activity_count_is(discord, 1));
      auto conns = discord.connections();
      if (c.connects) {
        EXPECT_EQ(summaries(discord), (std::vector<std::string>{"1:A//@100"}));
      } else {
        ASSERT_EQ(conns.size(), 2u);
        EXPECT_EQ(conns[0].frames.size(), 1u);  // the handshake alone
        EXPECT_EQ(summaries(discord), (std::vector<std::string>{"1:B//@100"}));
      }
      stop_discord_presence(p);
    }
  }
}

// Runs the commands, then a marker update, and gives the frames written up to the marker.
TEST_F(Presence, WhatTheWorkerWrites) {
  using Commands = std::vector<DiscordPresenceCommand>;
  // The nonce of the marker M tells how many writes came before it. A repeat with the same trimmed
  // texts is skipped, even with a later start, and uses no nonce, so M gets 2. A clear after a
  // write takes nonce 2 and M gets 3, but a clear with nothing sent writes nothing and M gets 1.
  // An update sent while disabled is kept and written on enabling.
  struct Case {
    const char* what;
    bool enabled;
    Commands commands;
    std::vector<std::string> frames;
  } cases[] = {
      {"equal texts, later start",
       true,
       {update("A", "d", "s", 100), update("A", "d", "s", 200)},
       {"1:A/d/s@100", "2:M//@100"}},
      {"differ only in blanks",
       true,
       {update("A", "d", "s"), update("  A ", "d\t", " s")},
       {"1:A/d/s@100", "2:M//@100"}},
      {"clear with nothing sent", true, {presence_command::Clear{}}, {"1:M//@100"}},
      {"clear after a write", true, {update("A"), presence_command::Clear{}}, {"1:A//@100", "2:null", "3:M//@100"}},
      {"update while disabled, then enabled",
       false,
       {update("A"), presence_command::SetEnabled{true}},
       {"1:A//@100", "2:M//@100"}},
      {"enabling twice changes nothing",
       true,
       {update("A"), presence_command::SetEnabled{true}},
       {"1:A//@100", "2:M//@100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakeDiscord discord(socket());
    DiscordPresence p = spawn_discord_presence(c.enabled, options());
    for (const auto& command : c.commands) send_presence_command(p, command);
    // Commands are handled in order, so once M has arrived, those before it have been dealt with.
    // A skipped write can then be told from a late one without a fixed delay.
    send_presence_command(p, update("M"));
    ASSERT_TRUE(test::eventually([&] {
      auto s = summaries(discord);
      return !s.empty() && s.back().ends_with(":M//@100");
    }));
    EXPECT_EQ(summaries(discord), c.frames);
    EXPECT_EQ(discord.connections().size(), 1u);
  }
}

TEST_F(Presence, SwitchingOffOrStoppingClearsOnce) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop" : "SetEnabled(false)");
    test::FakeDiscord discord(socket());
    DiscordPresence p = spawn_discord_presence(true, options());
    send_presence_command(p, update("A"));
    ASSERT_TRUE(activity_count_is(discord, 1));
    if (stop) {
      stop_discord_presence(p);
      EXPECT_FALSE(p.thread);
    } else {
      send_presence_command(p, presence_command::SetEnabled{false});
    }
    // No more frames can come on a closed connection, so the comparison sees the full list, and a
    // second clearing frame would show up in it.
    ASSERT_TRUE(test::eventually([&] { return discord.connections().at(0).closed; }));
    EXPECT_EQ(summaries(discord), (std::vector<std::string>{"1:A//@100", "2:null"}));
  }
}

TEST_F(Presence, StopWhileDisconnectedTouchesNothing) {
  DiscordPresence p = spawn_discord_presence(false, options());
  send_presence_command(p, update("A"));
  // The server is up before the stop, so a connection made just to clear the activity would be
  // recorded. The worker was never enabled and has nothing to clear.
  test::FakeDiscord discord(socket());
  stop_discord_presence(p);
  EXPECT_FALSE(p.thread);
  EXPECT_TRUE(discord.connections().empty());
}

TEST_F(Presence, ReconnectsAfterARestartWithTheFirstStart) {
  auto discord = std::make_unique<test::FakeDiscord>(socket());
  DiscordPresence p = spawn_discord_presence(true, options());
  send_presence_command(p, update("A", "", "", 100));
  ASSERT_TRUE(activity_count_is(*discord, 1));
  // The old server has to go before the new one is built: assignment alone would create the second
  // while the first still holds the socket path.
  discord.reset();
  discord = std::make_unique<test::FakeDiscord>(socket());
  // Written on the dead connection: fails, yet takes a nonce.
  send_presence_command(p, update("B", "", "", 200));
  // A repeat keeps B's start; with no connection it makes the worker reconnect.
  send_presence_command(p, update("B", "", "", 300));
  ASSERT_TRUE(activity_count_is(*discord, 1));
  // Nonce 1 went to A and 2 to the failed B, so the repeat is written as 3, with start 200 and not
  // 300.
  EXPECT_EQ(summaries(*discord), (std::vector<std::string>{"3:B//@200"}));
}

TEST_F(Presence, ASilentPeerDoesNotHoldTheStop) {
  test::FakeDiscord discord(socket(), [](size_t) { return std::string(); });
  DiscordIpcOptions o = options();
  // The peer answers with nothing and the timeout is an hour, so the stop has to break into the
  // wait for the reply or the test hangs.
  o.handshake_timeout = std::chrono::hours(1);
  DiscordPresence p = spawn_discord_presence(true, o);
  send_presence_command(p, update("A"));
  // Once the handshake has arrived, the worker is past connecting, so the stop meets it while the
  // reply is still owed.
  ASSERT_TRUE(test::eventually([&] {
    auto conns = discord.connections();
    return !conns.empty() && !conns[0].frames.empty();
  }));
  stop_discord_presence(p);
  EXPECT_FALSE(p.thread);
}

TEST_F(Presence, AnotherUsersSocketGetsNoHandshake) {
  test::FakeDiscord discord(socket());
  DiscordIpcOptions o = options();
  // The fake server runs under the test's own user id, so expecting that id plus one makes its
  // socket look like another user's.
  o.peer_uid = ::getuid() + 1;
  DiscordPresence p = spawn_discord_presence(true, o);
  send_presence_command(p, update("A"));
  ASSERT_TRUE(test::eventually([&] {
    auto conns = discord.connections();
    return !conns.empty() && conns[0].closed;
  }));
  // Closed without a single frame: the owner is checked before the handshake is written, so the
  // client id is not sent to a stranger.
  EXPECT_TRUE(discord.connections()[0].frames.empty());
}

TEST(PresenceText, TrimmedAndCutAtACharacterWithin128Bytes) {
  std::string euros;
  for (int i = 0; i < 67; ++i) euros += "€";
  // A euro sign takes 3 bytes, and 42 of them make 126; a 43rd would end at 129, past the limit.
  // In the last case the leading blanks go before the cut: cutting first would leave 126 of the
  // 128 letters.
  struct Case {
    std::string in;
    size_t bytes;
  } cases[] = {{euros, 126}, {std::string(200, 'a'), 128}, {"  " + std::string(128, 'b') + " \u3000", 128}};
  for (const auto& c : cases) {
    std::string out = presence_text(c.in);
    EXPECT_EQ(out.size(), c.bytes);
    // The result has to begin at the first byte that is not a blank: offset 0 in the first two
    // cases, 2 in the last.
    EXPECT_EQ(c.in.find(out), c.in.find_first_not_of(" "));
  }
}

TEST(PresenceSockets, RuntimeFolderFirstThenFlatpakAndSnap) {
  test::ScopedEnv run("XDG_RUNTIME_DIR", "/run/user/7");
  auto paths = discord_socket_candidates();
  // Ten socket numbers in three folders make 30 paths. The folder changes fastest, so number 1
  // starts at index 3.
  ASSERT_EQ(paths.size(), 30u);
  EXPECT_EQ(paths[0], "/run/user/7/discord-ipc-0");
  EXPECT_EQ(paths[1], "/run/user/7/app/com.discordapp.Discord/discord-ipc-0");
  EXPECT_EQ(paths[2], "/run/user/7/snap.discord/discord-ipc-0");
  EXPECT_EQ(paths[3], "/run/user/7/discord-ipc-1");
  test::ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
  test::ScopedEnv tmpdir("TMPDIR", std::nullopt);
  // With no runtime folder and no TMPDIR, TMP gives the base folder. The list then has ten paths,
  // without the Flatpak and Snap folders.
  test::ScopedEnv tmp("TMP", "/var/tmp/x");
  EXPECT_EQ(discord_socket_candidates(), [] {
    std::vector<fs::path> v;
    for (int i = 0; i < 10; ++i) v.push_back("/var/tmp/x/discord-ipc-" + std::to_string(i));
    return v;
  }());
}

}  // namespace
}  // namespace vk::desktop
