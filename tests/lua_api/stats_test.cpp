// Profiles and ranks for plugins: tier names and short rank labels, Stats API
// commands, and lookups against a profile service on loopback, with the
// refetch rule read from a clock the test sets.
#include "lua_api/stats.h"

#include <gtest/gtest.h>

#include <atomic>

#include "lua_api/lua_eval.h"
#include "stats/ws_command.h"
#include "tracker/client.h"
#include "support/loopback_server.h"
#include "support/step_plugin.h"
#include "support/test_support.h"

namespace vk {
namespace {
using namespace std::chrono_literals;

TEST(PluginRanks, TierNamesAndShortLabels) {
  test::expect_cases({
      {"vostel.tier_name(22)", "Supersonic Legend"},
      {"vostel.tier_name(23)", "Unranked"},
      {"vostel.tier_name(1000)", "Unranked"},
      {"vostel.tier_name(2.9)", "Bronze II"},
      {"vostel.tier_name(-0.5)", "Unranked"},
      {"vostel.tier_name('3')", "Bronze III"},
      {"(pcall(vostel.tier_name, -1))", "false"},
      {"(pcall(vostel.tier_name, 'x'))", "false"},
      {"(pcall(vostel.tier_name))", "false"},
      {"vostel.shorten_rank(' Supersonic Legend ')", "SSL"},
      {"vostel.shorten_rank('')", "Unranked"},
      {"vostel.shorten_rank('unRanked')", "Unranked"},
      {"vostel.shorten_rank('Grand Champion')", "GCCHAMPION"},
      {"vostel.shorten_rank('Grand Champion II')", "GC2"},
      {"vostel.shorten_rank('Diamond III')", "D3"},
      {"vostel.shorten_rank('champion i')", "C1"},
      {"vostel.shorten_rank('Gold')", "Gold"},
      {"vostel.shorten_rank('Silver  IV')", "SIV"},
      {"vostel.platform_tag('psn|1|0')", "[?]"},
      {"vostel.platform_tag('StEaM|1|0')", "[Steam]"},
  });
}

TEST(PluginStatsApi, CommandsGoWithDataOnlyWhenThereIsSome) {
  test::PluginHarness h;
  h.add_plugin("p",
               "return { on_load = function()\n"
               "  vostel.stats_send('X')\n"
               "  vostel.stats_send('Y', {})\n"
               "  vostel.stats_send('Z', {Speed = 2})\n"
               "  vostel.stats_send(5, function() end)\n"
               "end }");
  h.load({"p"});
  std::vector<std::string> wire;
  for (auto& event : h.events()) {
    // The harness may collect other kinds of event too, so only the sent commands are turned into
    // their wire text, in the order of the calls.
    if (auto* send = std::get_if<ev::SendWsCommand>(&event)) wire.push_back(*stats::ws_command_wire_text(send->command));
  }
  // An empty table and a function both count as no data, so Y and 5 go out without a Data member.
  // The numeric command name 5 is sent as the string "5".
  EXPECT_EQ(wire, (std::vector<std::string>{R"({"Command":"X"})", R"({"Command":"Y"})",
                                            R"({"Command":"Z","Data":{"Speed":2}})", R"({"Command":"5"})"}));
}

constexpr std::string_view kKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Lookups against a loopback profile service; the process's one client is
// made after the environment points it there.
class PluginProfiles : public ::testing::Test {
 protected:
  test::LoopbackHttpServer server{[](const test::HttpRequestSeen&) {
    return test::HttpReply{200, R"({"display_name": "Ann", "avatar_url": "http://a/p.png", "ranks": {"11": {"mmr": 1234.5}}})"};
  }};
  test::ScopedEnv base{"VOSTEL_API_BASE", server.base_url()};
  test::ScopedEnv key{"VOSTEL_REQUEST_KEY", std::string(kKey)};
  // Time for the refetch rule stands still unless a test stores a new value. It is atomic so that
  // the clock callback can read it from a thread other than the test's.
  std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1000s};
  test::LogCapture log;
  // The start step calls out eight times, one for each entry of the list the first test compares.
  // The poll step prints a plain value such as "pending" as it is, and joins a finished record's
  // fields with ';'.
  test::StepPlugin p{R"(
start = function()
  out(vostel.fetch_profile_async(' PS5 ', ' 42 '))
  out(vostel.fetch_profile_async(' Stadia ', '42'))
  out(vostel.fetch_profile_async('   ', '42'))
  out(vostel.fetch_profile_async('steam', '  '))
  out(vostel.fetch_stats_async('', 'A'))
  out(vostel.fetch_stats_async('Unknown|1|0', 'A'))
  out(vostel.fetch_stats_async('Steam|7|0', 'Seven'))
  out(vostel.fetch_stats_async('Steam|7|0', 'Seven'))
end,
reset = function() vostel.clear_stats_cache() end,
again = function() out(vostel.fetch_stats_async('Steam|7|0', 'Seven')) end,
poll = function()
  for _, k in ipairs({'psn:42', 'stadia:42', 'Steam|7|0'}) do
    local r = vostel.stats_result(k)
    if type(r) ~= 'table' then out(r) else
      out(table.concat({r.primary_id, r.platform, r.display_name, tostring(r.error), type(r.avatar_url),
                        type(r.ranks)}, ';'))
    end
  end
end,
form = function()
  local r = vostel.fetch_stats('Steam|7|0', 'Seven')
  local rank = r.ranks[11]
  out(table.concat({math.type(rank.mmr), rank.mmr, rank.playlist_id, rank.tier_name, rank.division_name,
                    math.type(r.fetched_at), tostring(r.lifetime), tostring(r.last_updated), tostring(r.error),
                    tostring(r.not_found), tostring(getmetatable(r)), tostring(getmetatable(r.ranks)),
                    tostring(next(r.averages))}, ' '))
end,
cache = function()
  out(vostel.cached_stats('psn:42') and vostel.cached_stats('psn:42').display_name)
  out(vostel.fetch_stats('Steam|7|0', 'Seven').display_name)
  out(vostel.fetch_stats('bot', 'B'))
  vostel.clear_stats_cache()
  out(vostel.cached_stats('psn:42'))
  out(vostel.stats_result('psn:42'))
end,
)"};

  void SetUp() override {
    // The client is the process's own: earlier tests of this process may have
    // aimed it elsewhere and filled its cache.
    tracker::shared_tracker_client().base_url = server.base_url() + "/player";
    // The callback holds a pointer to this fixture, so it must not stay installed once the fixture
    // is gone.
    lua_api::set_profile_job_clock([this] { return now.load(); });
    p.load();
    // Clearing the cache is itself a Lua call, so it can only happen after the plugin is loaded.
    p.step("reset");
  }
  // Puts the real clock back, as the job clock is set for the whole process and would otherwise go
  // on reading a destroyed fixture.
  void TearDown() override { lua_api::set_profile_job_clock([] { return std::chrono::steady_clock::now(); }); }

  // One poll asks for all three keys, and the wait ends when none of them is pending. Reading a
  // finished result does not use it up, so a key that is done early still shows its record in the
  // last poll, which is the one returned.
  std::vector<std::string> poll_until_done() {
    std::vector<std::string> got;
    EXPECT_TRUE(test::eventually([&] {
      got = p.step("poll");
      return std::find(got.begin(), got.end(), "pending") == got.end();
    }));
    return got;
  }
};

TEST_F(PluginProfiles, KeysResultsRefusalsAndTheCache) {
  // ' PS5 ' is trimmed and mapped to psn in the key. Stadia still gets a key, as its refusal comes
  // later as a result, while a blank platform or id gives nil. For fetch_stats_async the answer
  // tells whether a job was queued: false for an empty or Unknown id, true for the first Steam
  // call and false for its repeat.
  EXPECT_EQ(p.step("start"),
            (std::vector<std::string>{"psn:42", "stadia:42", "nil", "nil", "false", "false", "true", "false"}));
  // A refused lookup also ends in a table: its error is set, id, platform and name are empty, and
  // ranks is still a table that a plugin can index.
  EXPECT_EQ(poll_until_done(), (std::vector<std::string>{
                                   "psn|42|0;psn;Ann;nil;string;table",
                                   "stadia:42;;;Unsupported platform: stadia;nil;table",
                                   "Steam|7|0;steam;Ann;nil;string;table",
                               }));
  EXPECT_TRUE(log.contains("profile fetch 'stadia:42' refused: Unsupported platform: stadia"));
  // Three jobs but two requests: the stadia lookup is refused before it reaches the service.
  EXPECT_EQ(server.request_count(), 2u);

  // Ranks keyed by playlist id; absent values are absent keys; no table carries a marker.
  EXPECT_EQ(p.step("form"), (std::vector<std::string>{"integer 1235 11 Unranked I float nil nil nil false nil nil "
                                                       "nil"}));
  // A bot's id gives nil. Clearing the cache also drops finished lookups, so the last two lines
  // are nil for a key that had just given Ann.
  EXPECT_EQ(p.step("cache"), (std::vector<std::string>{"Ann", "Ann", "nil", "nil", "nil"}));
}

TEST_F(PluginProfiles, AFinishedLookupIsQueuedAgainAfterFifteenSeconds) {
  p.step("start");
  // The first lookup must be finished before the clock moves; otherwise the false below could mean
  // that it is still pending and would say nothing about its age.
  poll_until_done();
  now = now.load() + 14s;
  EXPECT_EQ(p.step("again"), std::vector<std::string>{"false"});
  // This makes exactly 15 seconds since the lookup, so the limit itself already allows a new one.
  now = now.load() + 1s;
  EXPECT_EQ(p.step("again"), std::vector<std::string>{"true"});
  EXPECT_EQ(p.step("again"), std::vector<std::string>{"false"});  // pending
  // Waits for the repeated lookup, so that its request has reached the server before the count:
  // two from the start step and one from again.
  poll_until_done();
  // A queued job always asks the service, even with the answer in the cache.
  EXPECT_EQ(server.request_count(), 3u);
}

}  // namespace
}  // namespace vk
