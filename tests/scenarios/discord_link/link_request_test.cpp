/*
 * Runs the account link request against a local HTTP server and checks both what is sent and how
 * replies and failures come back as names, a message or an error text. The fixture sets up a fake
 * home, a log, environment variables and a running game, so link() has what it needs, and a test
 * then spoils one part at a time. A test stores the next answer in reply_, calls link(), and reads
 * the result and the requests the server saw. GoogleTest builds a new fixture for each test, so
 * request counts start at zero.
 */
#include <gtest/gtest.h>

#include "desktop/discord_link.h"
#include "i18n/localisation.h"
#include "launch_log/snapshot.h"
#include "support/fake_home.h"
#include "support/loopback_server.h"
#include "support/stand_in.h"
#include "tracker/app_token.h"

namespace vk::desktop {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The fixture puts this in the environment, so the token the test computes and the one the request
// carries come from the same key.
constexpr std::string_view kKey = "JBSWY3DPEHPK3PXP";
// The first Steam id of the fixture log.
const std::string kPlayer = "Steam|76561198000000001|0";

// The game runs (a stand-in), its Launch.log is a fixture, and the maker's
// service is a loopback server whose next reply the test sets.
class LinkRequest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the fake home and the environment are already
  // in place when the log path is asked for. English is fixed because the tests compare whole
  // error texts.
  LinkRequest() {
    i18n::init_localisation("en", home_ / "locales");
    log_ = launch_log::launch_log_path();
    fs::create_directories(log_.parent_path());
    test::write_file(log_, test::read_file(test::fixture("launch_log/steam_session.log")));
    game_ = test::start_sleeper(home_ / "rl/RocketLeague.exe", {}, {"HOME=" + home_.home_dir().string()});
  }

  DiscordLinkResult link(std::string_view code = "abc") { return request_discord_link(code); }

  // The order of these members matters. The server's handler reads reply_, and api_ needs the
  // address of the running server, so each comes after what it uses. Destruction runs in reverse:
  // the game stops first and the fake home goes last.
  test::FakeHome home_;
  test::HttpReply reply_;
  // The handler reads reply_ when a request arrives, so a test can change it between two calls of
  // link().
  test::LoopbackHttpServer server_{[this](const test::HttpRequestSeen&) { return reply_; }};
  test::ScopedEnv api_{"VOSTEL_API_BASE", server_.base_url()};
  test::ScopedEnv key_{"VOSTEL_REQUEST_KEY", std::string(kKey)};
  // Nothing listens on this port, so a request to that base address fails on this machine.
  test::ScopedEnv publisher_{"VOSTEL_PUBLISHER_BASE",
                             "http://127.0.0.1:" + std::to_string(test::unused_loopback_port())};
  fs::path log_;
  std::unique_ptr<test::StandInProcess> game_;
};

TEST_F(LinkRequest, SendsTheCodeAndThePlayerWithFourHeaders) {
  reply_ = {200, R"({"display_name":"PlayerOne","status":"linked"})"};
  // The token can change with time, so one is taken on each side of the call and the one sent has
  // to equal either. A single sample would fail now and then.
  auto before = tracker::app_token_now();
  // The outer spaces and the tab are trimmed while the inner space stays: the body below carries
  // "Code 12".
  DiscordLinkResult result = link("  Code 12\t");
  auto after = tracker::app_token_now();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->names, (Names{"PlayerOne"}));
  EXPECT_EQ(result->message, "linked");

  ASSERT_EQ(server_.request_count(), 1u);
  test::HttpRequestSeen seen = server_.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/discord/link");
  // The body is compared as text, so the order of its keys and the lack of spaces are checked too.
  EXPECT_EQ(seen.body, R"({"token":"Code 12","platform_id":")" + kPlayer + R"("})");
  auto token = seen.header("X-App-Token");
  ASSERT_TRUE(token);
  EXPECT_TRUE(*token == *before || *token == *after);
  EXPECT_EQ(seen.header("Accept"), "application/json");
  EXPECT_EQ(seen.header("User-Agent"), "Vostel/2.2.7");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
}

TEST_F(LinkRequest, Replies) {
  std::string long_message(600, 'm');
  std::string accents;
  // Each of these letters takes two bytes in UTF-8, so the text has 600 characters in 1200 bytes.
  // The limit is 512 characters, which is why the expected message ends at byte 1024; a limit in
  // bytes would give half of that.
  for (int i = 0; i < 600; ++i) accents += "é";
  std::string huge = R"({"display_name":")" + std::string(70000, 'a') + R"("})";
  // An error string wins over names even with status 200, but an error of another type is ignored.
  // In the nested case the outer name comes first although it stands after the accounts, then A, C
  // and B in reading order; the second A and the blank name are dropped.
  struct Case {
    const char* what;
    test::HttpReply reply;
    DiscordLinkResult expected;
  } cases[] = {
      {"names and status",
       {200, R"({"display_name":" PlayerOne ","status":"linked"})"},
       DiscordLinkSuccess{{"PlayerOne"}, "linked"}},
      {"empty body", {200, "  \n"}, DiscordLinkSuccess{}},
      {"error text", {200, R"({"error":"Code expired","display_name":"X"})"}, std::unexpected("Code expired")},
      {"error not a string", {200, R"({"error":1,"message":"ok"})"}, DiscordLinkSuccess{{}, "ok"}},
      {"404 not JSON", {404, "<html>nope</html>"}, std::unexpected("Discord link request returned HTTP 404.")},
      {"500 message", {500, R"({"message":"Server busy"})"}, std::unexpected("Server busy")},
      {"500 status before nothing", {500, R"({"status":"down","message":3})"}, std::unexpected("down")},
      {"500 no text", {500, R"(["message"])"}, std::unexpected("Discord link request returned HTTP 500.")},
      {"nested names",
       {200, R"({"accounts":[{"display_name":"A","x":{"display_name":"C"}},{"display_name":"B"}],)"
             R"("display_name":"Top","more":[{"display_name":"A"},{"display_name":"  "}]})"},
       DiscordLinkSuccess{{"Top", "A", "C", "B"}, std::nullopt}},
      {"600 characters", {200, R"({"message":")" + accents + R"("})"}, DiscordLinkSuccess{{}, accents.substr(0, 1024)}},
      {"600 in an error",
       {200, R"({"error":")" + long_message + R"("})"},
       std::unexpected(long_message.substr(0, 512))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reply_ = c.reply;
    DiscordLinkResult result = link();
    // This has to stop the test on a mismatch, since the lines below read the value or the error
    // of both results. The message asks for the error only when there is one.
    ASSERT_EQ(result.has_value(), c.expected.has_value()) << (result ? "" : result.error());
    if (result) {
      EXPECT_EQ(result->names, c.expected->names);
      EXPECT_EQ(result->message, c.expected->message);
    } else {
      EXPECT_EQ(result.error(), c.expected.error());
    }
  }

  // Only the start of these errors is compared; the detail after it is left open. The oversized
  // body and the short "[1,2,3]" are both well-formed JSON, so it is the size and the early end
  // that make them fail.
  struct Broken {
    const char* what;
    test::HttpReply reply;
    std::string prefix;
  } broken[] = {
      {"past 65,536 bytes", {200, huge}, "Invalid Discord link response: "},
      {"cut JSON", {200, R"({"display_name":"A")"}, "Invalid Discord link response: "},
      {"not UTF-8", {200, "[\"\xff\"]"}, "Could not read Discord link response: "},
      {"body ends early", {200, "[1,2,3]", 50}, "Could not read Discord link response: "},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.what);
    reply_ = c.reply;
    DiscordLinkResult result = link();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.prefix)) << result.error();
  }
}

TEST_F(LinkRequest, FailuresBeforeAnyReply) {
  {
    // Hides the fixture's key until the block ends; the next block needs it back to get as far as
    // connecting.
    test::ScopedEnv no_key("VOSTEL_REQUEST_KEY", std::nullopt);
    EXPECT_EQ(link().error(), "request key is missing");
  }
  {
    test::ScopedEnv nobody("VOSTEL_API_BASE", "http://127.0.0.1:" + std::to_string(test::unused_loopback_port()));
    auto result = link();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Discord link request failed: ")) << result.error();
  }
  // A log without a usable player id.
  for (std::string text : {"", "DevOnline: Logged in as 'Someone'\n"}) {
    // The game still runs and the server is reachable again, so the log alone causes this error.
    test::write_file(log_, text);
    EXPECT_EQ(link().error(), "Could not find your Rocket League account. Launch Rocket League and try again.");
  }
  // Covers the calls above: they failed without a request reaching the server.
  EXPECT_EQ(server_.request_count(), 0u);

  // The log still has no player id at this point, so getting this error shows that the running
  // game is checked before the log.
  game_.reset();
  EXPECT_EQ(link().error(), "Rocket League must be open before linking an account.");
}

TEST_F(LinkRequest, TheTokenStaysWithItsHost) {
  test::HttpReply elsewhere_reply{200, R"({"display_name":"Moved"})"};
  test::LoopbackHttpServer elsewhere([&](const test::HttpRequestSeen&) { return elsewhere_reply; });
  // Status 307 asks the client to repeat the request with the same method and body at the new
  // address, so the second server should see the same POST.
  reply_ = {307, "", std::nullopt, {{"Location", elsewhere.base_url() + "/discord/link"}}};
  DiscordLinkResult result = link();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->names, (Names{"Moved"}));
  ASSERT_EQ(elsewhere.request_count(), 1u);
  test::HttpRequestSeen moved = elsewhere.requests()[0];
  EXPECT_EQ(moved.method, "POST");
  EXPECT_EQ(moved.body, server_.requests()[0].body);
  // Only the token is held back on the way to the other server; the user agent still goes along.
  EXPECT_EQ(moved.header("X-App-Token"), std::nullopt);
  EXPECT_EQ(moved.header("User-Agent"), "Vostel/2.2.7");
  EXPECT_TRUE(server_.requests()[0].header("X-App-Token"));
}

}  // namespace
}  // namespace vk::desktop
