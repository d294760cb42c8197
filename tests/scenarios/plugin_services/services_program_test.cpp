// A plugin's data services in the program itself, on a private X server: it
// fetches a page from a loopback server and has a loopback WebSocket echo a
// text; what its callbacks log reaches the program's log file.
#include <gtest/gtest.h>

#include <thread>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The plugin's callbacks form a chain: on_load fetches the page, the response opens the WebSocket,
// the open sends the text, and the echo logs the last line. That last line can therefore appear
// only if each earlier step worked.
TEST(PluginServicesProgram, APluginFetchesAPageAndEchoesOverAWebSocket) {
  test::TempDir dir;
  fs::create_directories(dir / "runtime");
  test::LoopbackHttpServer http([](const test::HttpRequestSeen&) {
    return test::HttpReply{200, "fetched text", std::nullopt, {{"Content-Type", "text/plain; charset=utf-8"}}};
  });
  test::StatsWsServer ws;
  // Without the echo on_ws_message would never run, and the wait below would use up its whole
  // limit.
  ws.echo = true;
  std::string ws_url = "ws://127.0.0.1:" + std::to_string(ws.port()) + "/";

  test::write_file(dir / "data" / "plugins" / "services" / "plugin.toml",
                   "name = \"Services\"\nentry = \"main.lua\"\n");
  test::write_file(dir / "data" / "plugins" / "services" / "main.lua",
                   "return {\n"
                   "  on_load = function() vostel.http_get_async('page', '" +
                       http.base_url() +
                       "/page') end,\n"
                       "  on_http_response = function(id, status, body)\n"
                       "    vostel.log('http ' .. id .. ' ' .. status .. ' ' .. body)\n"
                       "    vostel.ws_connect_async('echo', '" +
                       ws_url +
                       "')\n"
                       "  end,\n"
                       "  on_ws_open = function(id) vostel.ws_send(id, 'echo me') end,\n"
                       "  on_ws_message = function(id, data) vostel.log('ws ' .. id .. ' ' .. data) end,\n"
                       "}\n");
  // The key under [plugins] is the plugin's folder name, while the "[Services]" looked for in the
  // log is the name from plugin.toml.
  test::write_file(dir / "data" / "config.toml", "[window]\nwidth = 600\nheight = 400\n[plugins]\nservices = true\n");

  test::XServer x({.window_manager = true});
  test::ChildProcess program({VK_PROGRAM_PATH}, {{"VOSTEL_BASE_DIR", (dir / "data").string()},
                                                 {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                                                 {"VOSTEL_LANG", "en"},
                                                 {"ASAN_OPTIONS", "detect_leaks=0"}});
  fs::path log_file = dir / "data" / "vostel-kova.log";
  // Until the program has created its log file this gives an empty string, so the polling can
  // start at once.
  auto log = [&] { return fs::exists(log_file) ? test::read_file(log_file) : std::string(); };
  // The wait also ends when the program exits, so a crash fails the test early instead of after 90
  // seconds. `both` is true in that case too, which is why the check after it asks again whether
  // the program runs.
  bool both = test::eventually(
      [&] {
        std::string text = log();
        return text.find("[Services] ws echo echo me") != std::string::npos || !program.running();
      },
      90s, 50ms);
  EXPECT_TRUE(both && program.running()) << log() << "\nstderr:\n" << program.errors();
  std::string text = log();
  EXPECT_NE(text.find("[Services] http page 200 fetched text"), std::string::npos) << text;
  EXPECT_NE(text.find("[Services] ws echo echo me"), std::string::npos) << text;
  // The program may load its plugins again once it has started; each load fetches and echoes anew.
  EXPECT_GE(http.request_count(), 1u);
  // An empty list would let the loop below pass without checking anything. The number of frames is
  // left open, since a reload adds another one.
  ASSERT_FALSE(ws.frames().empty());
  for (const auto& frame : ws.frames()) EXPECT_EQ(frame, "echo me");
}

}  // namespace
}  // namespace vk
