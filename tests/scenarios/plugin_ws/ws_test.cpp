// Plugin WebSockets against loopback servers. The test plays the event
// pump: each connection event goes to the plugin's callback, which logs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "support/loopback_server.h"
#include "support/plugin_harness.h"
#include "support/stats_api_server.h"

namespace vk::lua_api {
namespace {

using test::PluginHarness;
using test::StatsWsServer;
using test::WsPeer;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Callbacks that log what they get; `extra` goes into the returned table.
std::string plugin_script(const std::string& on_load, const std::string& extra = "") {
  // `extra` stands last in the table so that a callback in it takes the place of the one above
  // with the same name; ReconnectFromOnWsClose brings its own on_ws_close this way.
  return "{ on_load = function()\n" + on_load +
         "\nend,\n"
         "on_ws_open = function(id) vostel.log('open ' .. id) end,\n"
         "on_ws_message = function(id, data) vostel.log('message ' .. id .. ' ' .. data) end,\n"
         "on_ws_close = function(id, reason) vostel.log('close ' .. id .. ' ' .. reason) end,\n" +
         extra + "}";
}

// Delivers connection events as the pump does and gathers the plugins' lines
// until `done` holds for them.
std::vector<std::string> pump_until(PluginHarness& h,
                                    const std::function<bool(const std::vector<std::string>&)>& done) {
  // Each call starts with an empty list, so a test that pumps twice checks only the lines gathered
  // by the second call.
  std::vector<std::string> lines;
  // The result of the wait is dropped on purpose of the callers' checks: when the time runs out
  // they get the lines seen so far, and their own expectations fail and print them.
  test::eventually([&] {
    for (auto& e : h.events()) {
      // What a callback logs comes back as an ev::Log event of its own, so a connection event
      // shows in `lines` only through the plugin's reaction to it.
      if (auto* log = std::get_if<ev::Log>(&e)) {
        lines.push_back(log->text);
      } else if (auto* open = std::get_if<ev::PluginWsOpen>(&e)) {
        // The slug picks the plugin and the id only names a connection within it, so two plugins
        // may use one id.
        plugins::call_plugin_callback_with_args(h.manager, open->slug, "on_ws_open", open->id);
      } else if (auto* message = std::get_if<ev::PluginWsMessage>(&e)) {
        plugins::call_plugin_callback_with_args(h.manager, message->slug, "on_ws_message", message->id, message->data);
      } else if (auto* close = std::get_if<ev::PluginWsClose>(&e)) {
        plugins::call_plugin_callback_with_args(h.manager, close->slug, "on_ws_close", close->id, close->reason);
      }
    }
    // `done` is asked after a whole batch of events, so `lines` can hold more than it waits for.
    // Conditions that count therefore mostly use >= and not ==.
    return done(lines);
  });
  return lines;
}

size_t count_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

std::function<bool(const std::vector<std::string>&)> closes(size_t n) {
  // `n` is captured by value because the returned function outlives this call. The prefix ends in
  // a space, so closes(3) counts lines such as "[T] close mine closed by plugin" whatever their
  // id.
  return [n](const std::vector<std::string>& lines) { return count_starting(lines, "[T] close ") >= n; };
}

std::string ws_url(uint16_t port) { return "ws://127.0.0.1:" + std::to_string(port) + "/socket?x=1"; }

// Whatever the slug, the plugin's name is "T", which gives each logged line the prefix "[T] ". A
// failed ASSERT_TRUE leaves only this helper, and it needs the void return type.
void load(PluginHarness& h, const std::string& script, const char* slug = "t") {
  h.add_plugin(slug, script, "T");
  h.load({slug});
  ASSERT_TRUE(plugins::find_plugin(h.manager, slug)->enabled);
}

TEST(PluginWs, MessagesPingsAndQueuedTextsInOrder) {
  StatsWsServer server([](WsPeer& peer, int) {
    peer.send_text("hello");
    // The byte ff is not valid UTF-8. The plugin receives U+FFFD in its place, the bytes ef bf bd
    // expected below, and gets the binary message through the same callback as a text.
    peer.send_binary("ok\xff");
    peer.ping("p1");
  });
  PluginHarness h;
  // Both sends run inside on_load, before the pump has delivered the open event, and still return
  // true because the texts are queued. The number 5 and the string '5' name the same connection.
  load(h, plugin_script("vostel.ws_connect_async(5, '" + ws_url(server.port()) +
                        "')\n"
                        "vostel.log('sent', vostel.ws_send('5', 'a'), vostel.ws_send_socket(5, 'b'))\n"
                        "vostel.log('same', vostel.ws_send == vostel.ws_send_socket)\n"));
  // A pong leaves no line in the plugin's log, so the server's own records are polled along with
  // the messages.
  auto lines = pump_until(h, [&](const auto& lines) {
    return count_starting(lines, "[T] message ") >= 2 && server.frames().size() >= 2 && !server.pongs().empty();
  });
  // The full list in order also shows that the ping reaches no callback. The lines from on_load
  // come first because the open event is delivered only by the pump, after loading.
  EXPECT_THAT(lines, ElementsAre("[T] sent Boolean(true) Boolean(true)", "[T] same Boolean(true)", "[T] open 5",
                                 "[T] message 5 hello", "[T] message 5 ok\xef\xbf\xbd"));
  EXPECT_THAT(server.frames(), ElementsAre("a", "b"));
  EXPECT_TRUE(server.all_text());
  EXPECT_THAT(server.pongs(), ElementsAre("p1"));
  ASSERT_EQ(server.handshake_headers().size(), 1u);
  // The match is exact, so a header added to the handshake fails here as well as a missing one.
  EXPECT_THAT(
      server.handshake_headers()[0],
      ::testing::UnorderedElementsAre("Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version"));
}

TEST(PluginWs, EndingsAndTheirReasons) {
  StatsWsServer closing([](WsPeer& peer, int) { peer.close(); });
  // This server never closes by itself, so the end of 'mine' can only come from the plugin.
  StatsWsServer quiet;
  PluginHarness h;
  // The 'http' URL names a port that does listen, so its failure is not a refused connection. In
  // the last line the ws_close call stands in the middle of an argument list, where Lua turns a
  // call without results into one nil.
  load(h, plugin_script("vostel.ws_connect_async('server', '" + ws_url(closing.port()) +
                        "')\n"
                        "vostel.ws_connect_async('mine', '" +
                        ws_url(quiet.port()) +
                        "')\n"
                        "vostel.ws_send('mine', 'before')\n"
                        "vostel.ws_close('mine')\n"
                        "vostel.ws_send('mine', 'after')\n"
                        "vostel.ws_connect_async('http', 'http://127.0.0.1:" +
                        std::to_string(quiet.port()) +
                        "/')\n"
                        "vostel.log('unknown', vostel.ws_close('nobody'), vostel.ws_send('nobody', 'x'))\n"));
  // Three closes are due: 'server', 'mine' and 'http'. They belong to separate connections, so the
  // checks below do not fix their order.
  auto lines = pump_until(h, closes(3));
  EXPECT_THAT(lines, ::testing::Contains("[T] close server server closed"));
  EXPECT_THAT(lines, ::testing::Contains("[T] close mine closed by plugin"));
  EXPECT_THAT(lines, ::testing::Contains(StartsWith("[T] close http connect failed: ")));
  EXPECT_THAT(lines, ::testing::Contains("[T] unknown Nil Boolean(false)"));
  // The two are 'server' and 'mine'; the latter still reports its open although the plugin asked
  // for the close while loading.
  EXPECT_EQ(count_starting(lines, "[T] open "), 2u) << "a failed connection never opens";
  EXPECT_THAT(quiet.frames(), ElementsAre("before")) << "nothing queued after the Close is sent";

  // Ended connections are gone: a send to either id is refused.
  lua_State* L = plugins::find_plugin(h.manager, "t")->lua->state.get();
  ASSERT_EQ(luaL_dostring(L, "vostel.log('ended', vostel.ws_send('mine', 'x'), vostel.ws_send('server', 'x'))"),
            LUA_OK);
  auto ended = pump_until(h, [](const auto& l) { return !l.empty(); });
  EXPECT_THAT(ended, ElementsAre("[T] ended Boolean(false) Boolean(false)"));
}

TEST(PluginWs, ASecondConnectWithTheSameIdDropsTheFirst) {
  StatsWsServer first;
  StatsWsServer second;
  second.echo = true;
  PluginHarness h;
  load(h, plugin_script("vostel.ws_connect_async('c', '" + ws_url(first.port()) + "')\n"));
  // Waiting for the open makes sure that an established connection is replaced, not one that is
  // still being made.
  pump_until(h, [](const auto& lines) { return count_starting(lines, "[T] open c") >= 1; });

  // Replace through the plugin's own state, as a later callback would.
  lua_State* L = plugins::find_plugin(h.manager, "t")->lua->state.get();
  ASSERT_EQ(luaL_dostring(L, ("vostel.ws_connect_async('c', '" + ws_url(second.port()) + "')").c_str()), LUA_OK);
  auto lines = pump_until(h, [](const auto& lines) { return lines.size() >= 2; });
  // The old connection's close and the new one's open may arrive either way round.
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre("[T] close c handle dropped", "[T] open c"));
  ASSERT_EQ(luaL_dostring(L, "vostel.log('send', vostel.ws_send('c', 'to the second'))"), LUA_OK);
  lines = pump_until(h, [](const auto& lines) { return count_starting(lines, "[T] message c") >= 1; });
  EXPECT_THAT(lines, ::testing::Contains("[T] message c to the second"));
  // Together with the echo, which only the second server gives, this shows that the id now leads
  // to the new connection alone.
  EXPECT_TRUE(first.frames().empty());
}

TEST(PluginWs, ReconnectFromOnWsClose) {
  StatsWsServer server([](WsPeer& peer, int n) {
    // `n` counts connections from 0: the first is closed at once and the second stays open.
    if (n == 0) peer.close();
  });
  PluginHarness h;
  std::string url = ws_url(server.port());
  // `again` is a global in the plugin's Lua state, so it lasts between callbacks and limits the
  // plugin to one reconnect.
  load(h, plugin_script("vostel.ws_connect_async('r', '" + url + "')",
                        "on_ws_close = function(id, reason)\n"
                        "  vostel.log('close ' .. id .. ' ' .. reason)\n"
                        "  if not again then again = true vostel.ws_connect_async(id, '" +
                            url +
                            "') end\n"
                            "end,\n"));
  auto lines = pump_until(h, [](const auto& lines) { return count_starting(lines, "[T] open r") >= 2; });
  // There is no "handle dropped" line: by the time on_ws_close runs, connecting again under the
  // same id replaces nothing.
  EXPECT_THAT(lines, ElementsAre("[T] open r", "[T] close r server closed", "[T] open r"));
  EXPECT_EQ(server.handshakes(), 2);
}

// A listener that answers every handshake with a redirect to `next`.
class Redirector {
 public:
  explicit Redirector(std::string next)
      : next_(std::move(next)), listener_([this](int fd) {
          test::receive_head(fd);
          test::send_all(fd, "HTTP/1.1 302 Found\r\nLocation: " + next_ + "\r\nContent-Length: 0\r\n\r\n");
        }) {}
  std::string url() const { return ws_url(listener_.port()); }

 private:
  // Declared before the listener, whose handler reads it: members are built in this order and
  // destroyed in reverse, so the string is there as long as the listener is.
  std::string next_;
  test::LoopbackListener listener_;
};

TEST(PluginWs, ThreeRedirectsAreFollowedAFourthFails) {
  StatsWsServer server;
  // Each redirector needs the address of its target, so the chain is built from the server
  // backwards. Starting at r3 gives three redirects (r3 to r2, r2 to r1, r1 to the server), and
  // starting at r4 gives four.
  Redirector r1(ws_url(server.port()));
  Redirector r2(r1.url());
  Redirector r3(r2.url());
  Redirector r4(r3.url());
  PluginHarness h;
  load(h, plugin_script("vostel.ws_connect_async('three', '" + r3.url() +
                        "')\n"
                        "vostel.ws_connect_async('four', '" +
                        r4.url() + "')\n"));
  auto lines = pump_until(h, [](const auto& lines) {
    return count_starting(lines, "[T] open three") == 1 && count_starting(lines, "[T] close four") == 1;
  });
  EXPECT_THAT(lines, ::testing::Contains("[T] close four connect failed: too many redirects"));
  EXPECT_EQ(count_starting(lines, "[T] open four"), 0u);
}

TEST(PluginWs, AnUntrustedCertificateFailsTheConnection) {
  test::TestCa ca;
  // The variable is unset for this test, so a bundle named in the outer environment cannot make
  // the test's CA known to the client.
  test::ScopedEnv no_bundle("VOSTEL_CA_BUNDLE", std::nullopt);
  test::LoopbackHttpServer tls([](const test::HttpRequestSeen&) { return test::HttpReply{200, ""}; }, &ca);
  PluginHarness h;
  load(h, plugin_script("vostel.ws_connect_async('tls', 'wss://127.0.0.1:" + std::to_string(tls.port()) + "/')"));
  auto lines = pump_until(h, closes(1));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("[T] close tls connect failed: "));
  EXPECT_THAT(lines[0], ::testing::HasSubstr("certificate"));
  // The connection ended during the TLS handshake, before an HTTP request was sent.
  EXPECT_EQ(tls.request_count(), 0u);
}

TEST(PluginWs, ATrustedCertificateConnectsOverTls) {
  test::TestCa ca;
  test::ScopedEnv bundle("VOSTEL_CA_BUNDLE", ca.ca_file());
  test::LoopbackHttpServer tls(
      [](const test::HttpRequestSeen&) {
        return test::HttpReply{400, "no upgrade here"};
      },
      &ca);
  PluginHarness h;
  load(h, plugin_script("vostel.ws_connect_async('tls', 'wss://localhost:" + std::to_string(tls.port()) + "/')"));
  auto lines = pump_until(h, closes(1));
  ASSERT_EQ(lines.size(), 1u);
  // TLS held; the server's plain HTTP answer is what failed the handshake.
  EXPECT_THAT(lines[0], StartsWith("[T] close tls connect failed: "));
  EXPECT_EQ(tls.request_count(), 1u);
  // The upgrade request was read by the server, which proves that the failure came after TLS was
  // set up.
  EXPECT_EQ(tls.requests()[0].header("Upgrade"), "websocket");
}

TEST(PluginWs, TwoPluginsKeepTheirOwnConnectionsUnderOneId) {
  StatsWsServer a;
  StatsWsServer b;
  PluginHarness h;
  // Both plugins share the name "T" and the id 'x', so the slug is all that tells them apart.
  h.add_plugin("p1", plugin_script("vostel.ws_connect_async('x', '" + ws_url(a.port()) + "')"), "T");
  h.add_plugin("p2", plugin_script("vostel.ws_connect_async('x', '" + ws_url(b.port()) + "')"), "T");
  h.load({"p1", "p2"});
  pump_until(h, [](const auto& lines) { return count_starting(lines, "[T] open x") >= 2; });
  lua_State* L1 = plugins::find_plugin(h.manager, "p1")->lua->state.get();
  ASSERT_EQ(luaL_dostring(L1, "vostel.ws_send('x', 'from p1')"), LUA_OK);
  ASSERT_TRUE(test::eventually([&] { return a.frames().size() == 1; }));
  EXPECT_THAT(a.frames(), ElementsAre("from p1"));
  // Checked after the text has reached the first server, so an empty list here means it was not
  // sent to the other plugin's connection.
  EXPECT_TRUE(b.frames().empty());
}

}  // namespace
}  // namespace vk::lua_api
