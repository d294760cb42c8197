// The HTTP example of docs/plugins.md against a loopback server: its request
// goes out as written and the answer reaches its callback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "support/loopback_server.h"
#include "support/plugin_harness.h"
#include "support/plugin_reference.h"

namespace vk::lua_api {
namespace {

using test::load_reference_example;
using test::PluginHarness;
using ::testing::Contains;
using ::testing::HasSubstr;

// Plays the whole round trip of a documented plugin: the example loads, sends its request to the
// local server, and the test hands the reply event back to the plugin, whose console line proves
// that the callback ran.
TEST(PluginReferenceExamples, HttpRequestReachesItsCallback) {
  test::LoopbackHttpServer server([](const test::HttpRequestSeen&) {
    return test::HttpReply{200, R"({"message":"all good"})", std::nullopt, {{"Content-Type", "application/json"}}};
  });
  PluginHarness h;
  // Written before the example is loaded, since its request takes the address from this setting.
  test::write_file(h.plugins_dir() / "config" / "http" / "settings.toml",
                   "status_url = \"" + server.base_url() + "/status.json\"\n");
  load_reference_example(h, "http");

  std::optional<ev::PluginHttpReply> reply;
  ASSERT_TRUE(test::eventually([&] {
    for (auto& event : h.events()) {
      if (auto* r = std::get_if<ev::PluginHttpReply>(&event)) reply = std::move(*r);
    }
    return reply.has_value();
  }));
  ASSERT_EQ(server.request_count(), 1u);
  auto seen = server.requests().front();
  EXPECT_EQ(seen.target, "/status.json");
  EXPECT_EQ(seen.header("Accept"), "application/json");

  // The harness only collects events, so the test delivers the reply itself. The callback's name
  // is derived from the kind of reply.
  plugins::dispatch_http_reply(h.manager, reply->slug, ev::http_reply_callback(reply->kind), reply->req_id,
                               reply->status, reply->text);
  auto lines = h.lines();
  EXPECT_THAT(lines, Contains("[http] service says: all good"));
  EXPECT_TRUE(plugins::find_plugin(h.manager, "http")->enabled);
  // A "[Core]" line would mean that the program itself had something to report, even if the
  // callback printed its text.
  for (const auto& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("[Core]")));
}

}  // namespace
}  // namespace vk::lua_api
