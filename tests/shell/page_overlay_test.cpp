// What the frame tells the page host about real plugins' pages beyond
// showing them: vostel.overlay.send's messages and whether the pages may take
// the mouse. The page host is a stand-in (tests/tools/fake_webview_host.cpp)
// that logs every line it is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "events/process_values.h"
#include "plugins/dispatch.h"
#include "shell/overlay_frame.h"
#include "shell/overlay_messages.h"
#include "support/plugin_harness.h"
#include "support/test_support.h"

namespace vk::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The tests step the frame by hand, with a clock that moves only when a helper advances it. What
// the page host was told is read back from sent.txt in dir, so a check on it has to wait until the
// host has written that file.
class PageOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are filled in by position. The callbacks that capture this read the fixture's fields
    // at each call, so a test that changes game_focused affects the next frame step without
    // rebuilding anything.
    frame.desktop = OverlayDesktop{[this] { return game_focused; },
                                   [] { return false; },
                                   [] { return overlay::ScreenRect{0, 0, 640, 360}; },
                                   [this] { return now; },
                                   [] { return true; },
                                   [this] {
                                     // log_env lives until the return expression has been
                                     // evaluated, so the variable is still set while the host is
                                     // being opened.
                                     test::ScopedEnv log_env("VK_FAKE_HOST_LOG", (dir / "sent.txt").string());
                                     return webview::WebViewHost::open_webview_environment(
                                         webview::HostSetup{VK_FAKE_WEBVIEW_HOST, dir.path(), "", nullptr, {}});
                                   }};
    // This flag is shared by the whole process, so TearDown puts it back to false for the tests
    // that follow.
    events::webview_runtime_found().store(true);
  }
  void TearDown() override { events::webview_runtime_found().store(false); }

  // A reference to the live queue, not a copy: after a delivery the same call shows what is left.
  std::vector<lua_api::OverlayMessage>& queue() { return h.manager.shared->overlay_messages; }

  // Frames until the page host is ready and has the pages.
  void pages_show() {
    // Every poll is one frame step and 50 ms of simulated time. A failed assertion here returns
    // from this helper only, not from the test that called it.
    ASSERT_TRUE(test::eventually([&] {
      overlay_frame_step(frame, h.manager, h.config, true, [](std::string) {});
      now += std::chrono::milliseconds(50);
      return frame.webview_host && frame.webview_host->pages_ready();
    }));
  }

  // Unlike pages_show, this passes rl_running, so a test can turn it off. frames(3) moves the
  // clock by 150 ms.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      overlay_frame_step(frame, h.manager, h.config, rl_running, [](std::string) {});
      now += std::chrono::milliseconds(50);
    }
  }

  // Picks lines by the exact text "kind":"..." without spaces and keeps the order in which they
  // were logged. A log that does not exist yet counts as no lines, which lets callers poll.
  std::vector<std::string> sent(std::string_view kind) {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(dir / "sent.txt")) return lines;
    std::istringstream in(test::read_file(dir / "sent.txt"));
    for (std::string line; std::getline(in, line);) {
      if (line.find(fmt::format(R"("kind":"{}")", kind)) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> delivered() { return sent("deliver"); }

  test::PluginHarness h;
  OverlayFrame frame;
  test::TempDir dir;
  test::LogCapture log;
  std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
  bool game_focused = true;
  bool rl_running = true;
};

TEST_F(PageOverlayTest, SendQueuesTheConvertedValueAndAFailedConversionNothing) {
  // Four sends in one on_load: no argument, a table, a function and a table that contains itself.
  // The last two raise Lua errors, and pcall catches them so that the script can log them and go
  // on.
  h.add_plugin("t", R"(return { on_load = function()
    vostel.overlay.send()
    vostel.overlay.send({ score = { 1, 2.5 } })
    local ok, err = pcall(vostel.overlay.send, function() end)
    vostel.log(tostring(ok) .. ' ' .. err)
    local loop = {}
    loop.self = loop
    ok, err = pcall(vostel.overlay.send, loop)
    vostel.log(tostring(ok) .. ' ' .. err)
  end })",
               "T");
  h.load({"t"});
  EXPECT_THAT(h.lines(), ElementsAre("[T] false unsupported value type `function`", HasSubstr("[T] false recursi")));
  ASSERT_EQ(queue().size(), 2u);
  EXPECT_EQ(queue()[0].slug, "t");
  EXPECT_EQ(queue()[0].value, json::Value());
  // The whole number stays 1 and does not become 1.0, while 2.5 keeps its fraction.
  EXPECT_EQ(queue()[1].value.dump(), R"({"score":[1,2.5]})");

  // No page host: the frame drops them without a word.
  deliver_overlay_messages(*h.manager.shared, nullptr);
  EXPECT_THAT(queue(), IsEmpty());
  EXPECT_FALSE(log.contains("overlay.send"));
}

TEST_F(PageOverlayTest, OneFramesSendsReachTheirOwnPagesInCallOrder) {
  // Doubled braces are fmt's escape for a single brace. The values argument is inserted as it is,
  // so the Lua table in alpha's script is written with single braces.
  auto sender = [](std::string_view values) {
    return fmt::format("return {{ overlay_page = 'index.html', on_tick = function() {} end }}", values);
  };
  h.add_plugin("alpha", sender("vostel.overlay.send('a1') vostel.overlay.send({ n = 2 })"));
  h.add_plugin("beta", sender("vostel.overlay.send('b1')"));
  h.add_plugin("blind", "return { on_tick = function() vostel.overlay.send('lost') end }");
  h.load({"alpha", "beta", "blind"});
  pages_show();

  // The ticks run outside a frame step, so the queue can be counted before anything drains it: two
  // from alpha, one from beta and one from blind.
  plugins::run_plugin_ticks(h.manager, std::chrono::seconds(0));
  ASSERT_EQ(queue().size(), 4u);
  deliver_overlay_messages(*h.manager.shared, frame.webview_host.get());
  EXPECT_THAT(queue(), IsEmpty());
  // The host logs on its own time, hence the polling. Three lines come from four messages because
  // blind has no page to receive one.
  ASSERT_TRUE(test::eventually([&] { return delivered().size() == 3; }));
  EXPECT_THAT(delivered(),
              ElementsAre(R"({"kind":"deliver","slug":"alpha","origin":"vostel-plugin://alpha.plugin.vostel","data":"a1"})",
                          R"({"kind":"deliver","slug":"alpha","origin":"vostel-plugin://alpha.plugin.vostel","data":{"n":2}})",
                          R"({"kind":"deliver","slug":"beta","origin":"vostel-plugin://beta.plugin.vostel","data":"b1"})"));
  EXPECT_THAT(log.messages("debug"), ::testing::Contains("overlay.send from 'blind' dropped: this plugin has no overlay page"));
}

TEST_F(PageOverlayTest, PagesTakeTheMouseOnlyWhileAClickablePageShowsOverTheFocusedGame) {
  h.add_plugin("plain", "return { overlay_page = 'index.html' }");
  h.add_plugin("buttons", "return { overlay_page = 'index.html', clickable = true }");
  h.load({"plain"});
  pages_show();
  frames(3);
  // A line the host reads after all before it.
  ASSERT_TRUE(frame.webview_host->deliver_to_overlay_page("plain", json::Value()));
  ASSERT_TRUE(test::eventually([&] { return delivered().size() == 1; }));
  EXPECT_THAT(sent("interactive"), IsEmpty());  // no clickable page: the host's window stays click-through

  // Each block changes one condition and runs three frames, yet only one line per block is
  // expected: the state is sent when it changes, not in each frame. Loading buttons gives true,
  // losing focus false, regaining it true.
  h.load({"plain", "buttons"});
  frames(3);
  game_focused = false;
  frames(3);
  game_focused = true;
  frames(3);
  // The game still counts as focused here, so this last false comes from rl_running alone.
  rl_running = false;
  frames(3);
  ASSERT_TRUE(frame.webview_host->deliver_to_overlay_page("buttons", json::Value()));
  ASSERT_TRUE(test::eventually([&] { return delivered().size() == 2; }));
  EXPECT_THAT(sent("interactive"), ElementsAre(R"({"kind":"interactive","interactive":true})",
                                               R"({"kind":"interactive","interactive":false})",
                                               R"({"kind":"interactive","interactive":true})",
                                               R"({"kind":"interactive","interactive":false})"));
}

}  // namespace
}  // namespace vk::shell
