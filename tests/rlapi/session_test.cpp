// The shared game session: which requests it refuses, and how one travels to
// a captured connection (attached by the test) and back.
#include "rlapi/session.h"

#include <gtest/gtest.h>

#include <thread>

#include "formats/json_node.h"
#include "support/test_support.h"

namespace vk::rlapi {
namespace {
using namespace std::chrono_literals;

// The parse result is dereferenced unchecked, so pass only literals that are valid JSON.
json::Value parse(std::string_view text) { return *json::Value::parse(text); }

TEST(RlapiValidation, EndpointsAndPayloads) {
  // The wrapper around the x run is 8 bytes, 6 before it and 2 after, so this text is exactly
  // 1048576 bytes. The last two rows sit on either side of the limit: this text is accepted, and
  // the same object with one more x is refused.
  std::string payload_text = R"({"a":")" + std::string((1 << 20) - 8, 'x') + R"("})";
  ASSERT_EQ(payload_text.size(), 1u << 20);
  // An empty refusal means the request is accepted. Endpoint length is bounded at 256 bytes: 2 +
  // 251 + 3 passes and 2 + 252 + 3 does not. A tab or the control character U+0085 makes the
  // endpoint invalid outright, while a no-break space inside the name only breaks the format, so
  // it gets the other message.
  struct Case {
    std::string endpoint;
    std::string payload;
    std::optional<std::string> refusal;
  } cases[] = {
      {"", "{}", "Invalid RLAPI endpoint."},
      {"A/" + std::string(252, 'b') + " v1", "{}", "Invalid RLAPI endpoint."},
      {"A/" + std::string(251, 'b') + " v1", "{}", std::nullopt},
      {"Party/Create\tParty v1", "{}", "Invalid RLAPI endpoint."},
      {"Party/Create\xc2\x85Party v1", "{}", "Invalid RLAPI endpoint."},
      {"Matches/GetMatchHistory", "{}", "Use Namespace/Endpoint v1 format."},
      {"Matches GetMatchHistory v1", "{}", "Use Namespace/Endpoint v1 format."},
      {"Matches/Get Match v1", "{}", "Use Namespace/Endpoint v1 format."},
      {"Matches/Get\xc2\xa0Match v1", "{}", "Use Namespace/Endpoint v1 format."},
      {"Party/CreateParty V1", "{}", "Use Namespace/Endpoint v1 format."},
      {"Party/CreateParty v", "{}", "Use Namespace/Endpoint v1 format."},
      {"Party/CreateParty v1a", "{}", "Use Namespace/Endpoint v1 format."},
      {"AUTH/Login v1", "{}", "Authentication endpoints cannot use the shared game session."},
      {"auth/x/y v2", "{}", "Authentication endpoints cannot use the shared game session."},
      {"Authx/Login v1", "{}", std::nullopt},
      {"Party/SendPartyInvite v2", "[]", "Payload must be a JSON object."},
      {"Party/SendPartyInvite v2", "\"x\"", "Payload must be a JSON object."},
      {"Party/SendPartyInvite v2", "null", "Payload must be a JSON object."},
      {"Party/SendPartyInvite v2", payload_text, std::nullopt},
      {"Party/SendPartyInvite v2", R"({"a":")" + std::string((1 << 20) - 7, 'x') + R"("})",
       "Payload must be smaller than 1 MiB."},
  };
  for (const auto& c : cases) {
    // The endpoint is cut to 40 bytes in the failure text because two rows are over 250 bytes
    // long.
    EXPECT_EQ(rlapi_validate_request(c.endpoint, parse(c.payload)), c.refusal) << c.endpoint.substr(0, 40);
  }
}

// A session of the test's own with a captured connection it answers itself.
struct Attached {
  SharedGameSession session;
  // The session holds the same queue, so whatever rlapi_session_send puts in can be taken out here
  // by the test.
  std::shared_ptr<RequestQueue> requests = std::make_shared<RequestQueue>(4);
  Attached() {
    session.rlapi_enabled = true;
    // The 7 is the connection number a send must name; the mismatch test passes 8 to be refused.
    session.connection = CapturedConnection{7, requests};
  }
  // Plays the game connection's side by polling the queue until a request turns up. It uses
  // EXPECT_TRUE because the ASSERT macros cannot return from a function that gives back a value.
  RlapiRequest next() {
    std::optional<RlapiRequest> request;
    EXPECT_TRUE(test::eventually([&] { return (request = requests->take()).has_value(); }));
    return std::move(*request);
  }
};

// Flattens an answer or an error into one string, so both outcomes are compared the same way and a
// failure prints what really came back.
std::string shown(const Reply& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

TEST(RlapiSession, UnattachedAndMismatchedSessionsRefuse) {
  SharedGameSession session;
  EXPECT_FALSE(rlapi_session_available(session));
  EXPECT_EQ(shown(rlapi_session_send(session, 0, "Party/CreateParty v1", json::Value::object())),
            "error: Enable WebSockets or RLAPI and capture Rocket League's session first.");
  // The endpoint is checked before the session: nothing is attached here, yet the format message
  // wins.
  EXPECT_EQ(shown(rlapi_session_send(session, 0, "Party v1", json::Value::object())),
            "error: Use Namespace/Endpoint v1 format.");
  // Enabling a feature without a captured connection is still not enough, but it changes the
  // message from asking for the setting to asking for a matching connection.
  session.websockets_enabled = true;
  EXPECT_FALSE(rlapi_session_available(session));
  EXPECT_EQ(shown(rlapi_session_send(session, 0, "Party/CreateParty v1", json::Value::object())),
            "error: No matching captured game connection. Enable WebSockets or RLAPI before launching Rocket League.");

  Attached attached;
  EXPECT_TRUE(rlapi_session_available(attached.session));
  EXPECT_EQ(shown(rlapi_session_send(attached.session, 8, "Party/CreateParty v1", json::Value::object())),
            "error: No matching captured game connection. Enable WebSockets or RLAPI before launching Rocket League.");
  // A queue with room for 0 requests refuses the first one, which stands in for a busy connection.
  auto full = std::make_shared<RequestQueue>(0);
  attached.session.connection->requests = full;
  EXPECT_EQ(shown(rlapi_session_send(attached.session, 7, "Party/CreateParty v1", json::Value::object())),
            "error: Game session is busy or disconnected. Request was not sent.");
}

TEST(RlapiSession, RequestsAreNumberedAndAnsweredOnce) {
  Attached attached;
  // rlapi_session_send blocks until its answer arrives, so the answering side has to run on a
  // thread of its own.
  std::thread connection([&] {
    RlapiRequest first = attached.next();
    EXPECT_TRUE(first.request_id.ends_with("_0")) << first.request_id;
    // The number at the end counts within one session, starting from 0; the process id in front of
    // it is the same for both requests.
    EXPECT_EQ(first.request_id, "VostelRLAPI_" + std::to_string(::getpid()) + "_0");
    EXPECT_EQ(first.endpoint, "Party/CreateParty v1");
    EXPECT_EQ(first.payload.dump(), R"({"bForceParty":true})");
    first.reply_to.send(parse(R"({"Info":{"PartyID":"P"}})"));
    RlapiRequest second = attached.next();
    EXPECT_TRUE(second.request_id.ends_with("_1")) << second.request_id;
    // Dropped without an answer: the sender stops waiting at once.
  });
  // This call returns only after the first answer, so the second request cannot overtake it and
  // the numbers _0 and _1 are certain.
  EXPECT_EQ(shown(rlapi_session_send(attached.session, 7, "Party/CreateParty v1", parse(R"({"bForceParty":true})"))),
            R"({"Info":{"PartyID":"P"}})");
  EXPECT_EQ(shown(rlapi_session_send(attached.session, 7, "Party/LeaveParty v1", json::Value::object())),
            "error: Game session request timed out or disconnected; it was not retried.");
  // The thread uses attached by reference and must end before attached is destroyed.
  connection.join();
}

TEST(RlapiSession, AnUnansweredRequestTimesOut) {
  Attached attached;
  attached.session.reply_wait = 50ms;  // nobody answers, so only the wait's end decides
  EXPECT_EQ(shown(rlapi_session_send(attached.session, 7, "Party/GetPlayerPartyInfo v1", json::Value::object())),
            "error: Game session request timed out or disconnected; it was not retried.");
  // Giving up does not pull the request back out of the queue, so it can still be taken after the
  // sender has returned.
  ASSERT_TRUE(attached.requests->take().has_value());  // it was offered once
}

}  // namespace
}  // namespace vk::rlapi
