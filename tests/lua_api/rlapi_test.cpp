// vostel.rlapi: unavailable while nothing is captured, read-only, and with a
// connection the test attaches to the process's session, start-or-poll
// requests whose replies the test gives.
#include <gtest/gtest.h>

#include "formats/json_value.h"
#include "lua_api/lua_eval.h"
#include "rlapi/session.h"
#include "support/step_plugin.h"
#include "support/test_support.h"

namespace vk {
namespace {

TEST(PluginRlapi, UnavailableAndReadOnly) {
  // An unavailable call returns nil and a message: select(2, ...) picks the message and
  // select('#', ...) proves that both are there. Assignments are statements in Lua, so they sit
  // inside a called function to count as expressions. The extra parentheses round pcall keep only
  // its first result.
  test::expect_cases({
      {"vostel.rlapi.enabled", "false"},
      {"select(2, vostel.rlapi.createparty())", "WebSocket proxy features are unavailable."},
      {"select('#', vostel.rlapi.matchhistory())", "2"},
      {"vostel.rlapi.createparty == vostel.rlapi.CreateParty", "true"},
      {"vostel.rlapi.anything", "nil"},
      {"vostel.rlapi[1]", "nil"},
      {"(function() vostel.rlapi.enabled = true end)()", "error: vostel.rlapi.enabled is read-only"},
      {"(function() vostel.rlapi.foo = 1 end)()", "error: vostel.rlapi.foo is read-only"},
      {"(pcall(function() return vostel.rlapi[true] end))", "false"},
      {"(pcall(vostel.rlapi.getparty, {}))", "false"},
  });
}

// The process's session with a connection the test answers.
class AttachedRlapi : public ::testing::Test {
 protected:
  // This object belongs to the process and outlives the fixture, so whatever SetUp changes in it
  // TearDown has to put back.
  std::shared_ptr<rlapi::SharedGameSession> session = rlapi::rlapi_shared_session();
  std::shared_ptr<rlapi::RequestQueue> requests = std::make_shared<rlapi::RequestQueue>(4);
  // The request steps print value and message joined by '|': "nil|pending" is a nil value with the
  // message "pending", and " id-1|nil" is a value without a message.
  test::StepPlugin p{R"(
getparty = function() local v, m = vostel.rlapi.getparty(); out(tostring(v) .. '|' .. tostring(m)) end,
createparty = function() local v, m = vostel.rlapi.createparty(); out(tostring(v) .. '|' .. tostring(m)) end,
CreateParty = function() local v, m = vostel.rlapi.CreateParty(1, 2); out(tostring(v) .. '|' .. tostring(m)) end,
invite = function() local v, m = vostel.rlapi.sendpartyinvite('party'); out(tostring(v) .. '|' .. tostring(m)) end,
enabled = function() out(vostel.rlapi.enabled) end,
)"};

  void SetUp() override {
    session->rlapi_enabled = true;
    attach(1);
    p.load();
  }
  // Without this reset a later test in the same process would still find rlapi enabled and a
  // connection attached. The lock is the one attach() takes to write the connection.
  void TearDown() override {
    std::lock_guard lock(session->connection_mutex);
    session->connection.reset();
    session->rlapi_enabled = false;
  }
  // The queue stays the same whatever the id, so a second call with another id changes nothing but
  // the session's identity.
  void attach(std::uint64_t id) {
    std::lock_guard lock(session->connection_mutex);
    session->connection = rlapi::CapturedConnection{id, requests};
  }
  // Answers the next request with the JSON text.
  rlapi::RlapiRequest next() {
    // This only takes the request off the queue; the caller answers it through reply_to. Until
    // then the plugin's call stays pending.
    std::optional<rlapi::RlapiRequest> request;
    EXPECT_TRUE(test::eventually([&] { return (request = requests->take()).has_value(); }));
    return std::move(*request);
  }
  // Any output other than exactly one line turns into "?", which fails the caller's comparison
  // without indexing an empty vector.
  std::string step(const char* name) {
    auto lines = p.step(name);
    return lines.size() == 1 ? lines[0] : "?";
  }
  // Polls until the answer is no longer pending.
  std::string settled(const char* name) {
    // Each try is a real call from the plugin, and the call that returns the answer also uses it
    // up. The text is therefore kept in got, since asking once more would start a new request.
    std::string got;
    EXPECT_TRUE(test::eventually([&] { return (got = step(name)) != "nil|pending"; }));
    return got;
  }
};

TEST_F(AttachedRlapi, RepliesAreHandedOverOnceAndThenANewRequestStarts) {
  EXPECT_EQ(step("enabled"), "true");
  EXPECT_EQ(step("getparty"), "nil|pending");
  auto request = next();
  EXPECT_EQ(request.endpoint, "Party/GetPlayerPartyInfo v1");
  EXPECT_EQ(request.payload.dump(), "{}");
  EXPECT_EQ(step("getparty"), "nil|pending");
  // The id is found below result and Member here, and below Info in the next test. Its leading
  // space survives into the value the plugin gets.
  request.reply_to.send(*json::Value::parse(R"({"result":{"Member":{"PartyID":" id-1"}}})"));
  EXPECT_EQ(settled("getparty"), " id-1|nil");
  // The answer was handed over by the call before, so this one starts a second request, which
  // next() takes on the following line.
  EXPECT_EQ(step("getparty"), "nil|pending");
  next().reply_to.send(*json::Value::parse(R"({"ok":false,"why":"x"})"));
  // A reply without a party id becomes an error message that ends with the reply's own JSON.
  EXPECT_EQ(settled("getparty"), R"(nil|GetParty failed: {"ok":false,"why":"x"})");
}

TEST_F(AttachedRlapi, NoPartyIdAMissingInviteeAndASessionChange) {
  // The two names share one call: the second name polls the first's request.
  EXPECT_EQ(step("createparty"), "nil|pending");
  EXPECT_EQ(step("CreateParty"), "nil|pending");
  auto request = next();
  EXPECT_EQ(request.payload.dump(), R"({"bForceParty":true})");
  // An id of nothing but spaces counts as missing, although " id-1" above kept its space.
  request.reply_to.send(*json::Value::parse(R"({"Info":{"PartyID":"  "}})"));
  EXPECT_EQ(settled("CreateParty"),
            "nil|CreateParty response contains no PartyID; the player may not be in a party.");

  // The missing invitee is not reported by the first call, which still says pending. The refusal
  // comes on a later poll, without the test answering any request.
  EXPECT_EQ(step("invite"), "nil|pending");
  EXPECT_EQ(settled("invite"), "nil|Platform ID (InviteeID) is required.");

  EXPECT_EQ(step("getparty"), "nil|pending");
  // The id changes while getparty is still waiting. The next poll reports that once and drops the
  // old request, so the call after it is pending again on the new session.
  attach(2);
  EXPECT_EQ(step("getparty"), "nil|Rocket League's session changed; request again on the new session.");
  EXPECT_EQ(step("getparty"), "nil|pending");
}

}  // namespace
}  // namespace vk
