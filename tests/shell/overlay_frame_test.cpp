// The overlay frame step with real plugins, a desktop of the test's making
// and a back end that counts what it is asked to do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sstream>

#include "events/process_values.h"
#include "overlay/draw_list.h"
#include "plugins/overlay_order.h"
#include "shell/overlay_frame.h"
#include "support/plugin_harness.h"
#include "support/test_support.h"

namespace vk::shell {
namespace {

using test::PluginHarness;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace cmd = overlay::cmd;

// Stands in for the window that paints: it counts the calls and keeps the last commands and
// rectangle as copies, so a test can look at them after the step has returned. hide() counts even
// when nothing is showing.
class CountingOverlay final : public overlay::NativeOverlay {
 public:
  int presents = 0;
  int hides = 0;
  bool visible = false;
  std::vector<overlay::OverlayDrawCommand> last;
  overlay::ScreenRect last_rect;

  void present(const overlay::ScreenRect& rect, const std::vector<overlay::OverlayDrawCommand>& commands,
               bool&) override {
    ++presents;
    last = commands;
    last_rect = rect;
    visible = true;
  }
  void hide() override {
    ++hides;
    visible = false;
  }
  bool is_visible() override { return visible; }
};

// Fixture that runs overlay_frame_step() against plugins from the harness, with focus, window
// place and time held in plain fields. A test changes a field, calls frames() and then reads the
// counts and commands in back_end and the returned console lines.
class OverlayFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache lives outside the fixture, so a drawing left by another test could pass for an
    // unchanged one and suppress a present. It is cleared here and again in TearDown().
    overlay::overlay_frame_cache_clear();
    auto native = std::make_unique<CountingOverlay>();
    back_end = native.get();
    frame.native = std::move(native);
    // The lambdas read the fields when called, so an assignment in a test takes effect without
    // wiring anything again. The clock is now, which moves in frames() or by hand.
    frame.desktop = OverlayDesktop{[this] { return game_focused; }, [this] { return ours_focused; },
                                   [this] { return rect; }, [this] { return now; }, nullptr, nullptr};
  }
  void TearDown() override { overlay::overlay_frame_cache_clear(); }

  // Runs frames 50 ms apart; returns the console lines they pushed.
  std::vector<std::string> frames(int n = 1) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
      overlay_frame_step(frame, h.manager, h.config, rl_running, [&](std::string l) { lines.push_back(l); });
      // The time moves after the step: three frames from 0 run at 0, 50 and 100 ms and leave now
      // at 150, the time of the next frame.
      now += std::chrono::milliseconds(50);
    }
    return lines;
  }
  // The plugins' on_log lines aside, what the last present drew.
  std::vector<overlay::OverlayDrawCommand>& drawn() { return back_end->last; }

  PluginHarness h;
  OverlayFrame frame;
  CountingOverlay* back_end = nullptr;
  bool rl_running = true;
  bool game_focused = true;
  bool ours_focused = false;
  // Left, top, right, bottom: 740 - 100 and 410 - 50 give plugins 640 x 360.
  std::optional<overlay::ScreenRect> rect = overlay::ScreenRect{100, 50, 740, 410};
  std::chrono::steady_clock::time_point now{std::chrono::seconds(1000)};
};

TEST_F(OverlayFrameTest, StaticDrawingPresentsOnceAnimatedOrUncomparableEveryFrame) {
  h.add_plugin("still", "return { on_overlay = function(draw, w, h) draw.rect(10, 10, w / 2, h / 2) end }");
  // Draws nothing in frames 1 to 3, a GIF in 4 to 6 and a NaN coordinate (0 / 0) from 7. The first
  // three therefore compare equal and present once. A GIF counts as moving, whatever the case of
  // its extension, and NaN is unequal to itself, so the other frames present each time: 1 + 3 + 3
  // = 7.
  h.add_plugin("spin", R"(
    local n = 0
    return { on_overlay = function(draw)
      n = n + 1
      if n > 3 and n <= 6 then draw.image('assets/spin.GIF', 0, 0, 10, 10) end
      if n > 6 then draw.line(0 / 0, 0, 1, 1) end
    end })");
  h.load({"still", "spin"});
  frames(3);
  EXPECT_EQ(back_end->presents, 1);
  // The plugins got the game window's size.
  EXPECT_EQ(std::get<cmd::Rect>(drawn()[0]),
            (cmd::Rect{10, 10, 320, 180, overlay::kOpaqueWhite, overlay::kOpaqueWhite, 1, 0, false}));
  EXPECT_EQ(back_end->last_rect, *rect);
  frames(3);  // with a ".GIF" image
  EXPECT_EQ(back_end->presents, 4);
  frames(3);  // with a NaN coordinate
  EXPECT_EQ(back_end->presents, 7);
}

TEST_F(OverlayFrameTest, FewerThanThreePolygonPointsPushNothing) {
  h.add_plugin("p", "return { on_overlay = function(draw) draw.polygon({{0, 0}, {5, 5}}) end }");
  h.load({"p"});
  frames(2);
  EXPECT_EQ(back_end->presents, 0);
  EXPECT_EQ(back_end->hides, 2);  // an empty list hides the overlay
}

TEST_F(OverlayFrameTest, AnErrorKeepsWhatWasDrawnAndIsReported) {
  h.add_plugin("bad",
               "return { on_overlay = function(draw) draw.rect(0, 0, 5, 5) draw.circle(3, 3, 2) "
               "draw.line(0, 0, nil, 1) end }");
  h.add_plugin("good", "return { on_overlay = function(draw) draw.circle(9, 9, 9) end }");
  h.load({"bad", "good"});
  auto lines = frames();
  ASSERT_EQ(lines.size(), 1u);
  // Where in the plugin's code the bad call stood, as Lua's own errors say.
  EXPECT_THAT(lines[0], ::testing::StartsWith("[Core] Overlay error in 'bad': bad/main.lua:1: bad argument #3: "));
  EXPECT_THAT(lines[0], ::testing::EndsWith("expected number or string coercible to number)"));
  ASSERT_EQ(drawn().size(), 3u);  // both commands before the error, then the next plugin's
  EXPECT_TRUE(std::holds_alternative<cmd::Rect>(drawn()[0]));
  EXPECT_TRUE(std::holds_alternative<cmd::Circle>(drawn()[1]));
  EXPECT_EQ(std::get<cmd::Circle>(drawn()[2]).r, 9);
  EXPECT_TRUE(plugins::find_plugin(h.manager, "bad")->enabled);  // it keeps running
}

TEST_F(OverlayFrameTest, AnErrorIsReportedOnceUntilItChangesOrTheCallbackSucceeds) {
  // Fails in frames 1-3, draws in frame 4, fails again in 5-6 and another way from 7.
  h.add_plugin("p",
               "N = 0 return { on_overlay = function(draw) N = N + 1 draw.rect(0, 0, 5, 5) "
               "if N == 4 then return end\n"
               "if N < 7 then draw.line(0, 0, nil, 1) end error('gave up', 0) end }");
  // Nine frames give three lines, from frames 1, 5 and 7. Frames 2 and 3 repeat the first error;
  // the clean frame 4 forgets it, so 5 reports it anew and 6 repeats it; 7 brings another text,
  // which 8 and 9 repeat. The level 0 in error() leaves out the position.
  h.load({"p"});
  EXPECT_THAT(frames(9), ElementsAre("[Core] Overlay error in 'p': p/main.lua:2: bad argument #3: error converting "
                                     "Lua nil to number (expected number or string coercible to number)",
                                     "[Core] Overlay error in 'p': p/main.lua:2: bad argument #3: error converting "
                                     "Lua nil to number (expected number or string coercible to number)",
                                     "[Core] Overlay error in 'p': gave up"));
}

TEST_F(OverlayFrameTest, PluginsDrawInOverlayOrderUnlistedLast) {
  for (const char* slug : {"a", "b", "c", "d"}) {
    h.add_plugin(slug, std::string("return { on_overlay = function(draw) draw.text(0, 0, '") + slug + "') end }");
  }
  h.add_plugin("quiet", "return { on_tick = function() end }");
  h.load({"a", "b", "c", "d", "quiet"});
  auto order = [&] {
    std::vector<std::string> out;
    for (const auto& c : drawn()) out.push_back(std::get<cmd::Text>(c).text);
    return out;
  };
  frames();
  EXPECT_THAT(order(), ElementsAre("a", "b", "c", "d"));  // no order: the plugin list's
  // An unknown name and a second "c" are passed over. "b" and "d" are not listed and follow in the
  // plugin list's order.
  h.config.overlay_order = {"c", "nobody", "a", "c"};
  frames();
  EXPECT_THAT(order(), ElementsAre("c", "a", "b", "d"));
  EXPECT_THAT(plugins::overlay_stack(h.manager, h.config.overlay_order).drawing, ElementsAre("c", "a", "b", "d"));
}

TEST_F(OverlayFrameTest, HiddenWithoutTheGameItsFocusOrItsWindow) {
  // Logs its call count and the size it was given, so an empty log proves that the callback did
  // not run.
  h.add_plugin("p", R"(
    local calls = 0
    return { on_overlay = function(draw, w, h) calls = calls + 1 vostel.log(calls .. ' ' .. w .. 'x' .. h)
                                              draw.rect(0, 0, 1, 1) end })");
  h.load({"p"});
  frames();
  ASSERT_EQ(back_end->presents, 1);
  EXPECT_THAT(h.lines(), ElementsAre("[p] 1 640.0x360.0"));

  rl_running = false;  // no plugin work at all
  frames(2);
  EXPECT_FALSE(back_end->visible);
  EXPECT_TRUE(h.lines().empty());

  rl_running = true;
  game_focused = false;
  frames();
  EXPECT_FALSE(back_end->visible);
  EXPECT_TRUE(h.lines().empty());
  ours_focused = true;  // this program in front counts only when the setting allows it
  frames();
  EXPECT_FALSE(back_end->visible);
  h.config.settings.allow_draw_on_vostel_focus = true;
  now += std::chrono::milliseconds(300);
  frames();
  EXPECT_TRUE(back_end->visible);
  EXPECT_EQ(back_end->presents, 2);  // the hide forgot the cache: painted again

  // A window of no width is no window; a 1-pixel one gives the plugins 1 x 1.
  rect = overlay::ScreenRect{10, 10, 10, 50};
  // The window's rectangle is kept for a quarter second and the last frame ran 50 ms ago. Without
  // this jump the step could still use the 640 x 360 one.
  now += std::chrono::milliseconds(300);
  h.lines();
  frames();
  EXPECT_FALSE(back_end->visible);
  EXPECT_TRUE(h.lines().empty());
  rect = overlay::ScreenRect{10, 10, 11, 11};
  now += std::chrono::milliseconds(300);
  frames();
  EXPECT_THAT(h.lines(), ElementsAre(HasSubstr(" 1.0x1.0")));
}

TEST_F(OverlayFrameTest, GameWindowIsAskedForAtMostEveryQuarterSecond) {
  h.add_plugin("p", "return { on_overlay = function(draw) draw.rect(0, 0, 1, 1) end }");
  h.load({"p"});
  int asked = 0;
  // Counts the questions; rect is read by reference, so the change below is visible to the next
  // question. It is made at 250 ms but noticed at 300, the first frame more than 250 ms after the
  // last question.
  frame.desktop.game_window_rect = [&] {
    ++asked;
    return rect;
  };
  frames(5);  // 0 .. 200 ms
  EXPECT_EQ(asked, 1);
  rect = overlay::ScreenRect{0, 0, 300, 200};
  frames(1);  // 250 ms: not yet more than 250
  EXPECT_EQ(asked, 1);
  frames(1);  // 300 ms
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(back_end->last_rect, *rect);
  EXPECT_EQ(back_end->presents, 2);  // the new rectangle paints again
}

}  // namespace
}  // namespace vk::shell

namespace vk::shell {
namespace {

// The page path of the step, with a stand-in page host process that logs
// the lines it is sent.
class PageFrameTest : public OverlayFrameTest {
 protected:
  // The base runs first because it assigns frame.desktop as a whole; set earlier, the two page
  // functions would be overwritten.
  void SetUp() override {
    OverlayFrameTest::SetUp();
    frame.desktop.compositing_manager_running = [this] { return compositor; };
    frame.desktop.open_webview = [this] {
      ++opened;
      // The variable lasts until this lambda returns, which has to cover the start of the host
      // process that inherits it and logs to this file.
      test::ScopedEnv log_env("VK_FAKE_HOST_LOG", (dir / "sent.txt").string());
      return webview::WebViewHost::open_webview_environment(
          webview::HostSetup{VK_FAKE_WEBVIEW_HOST, dir.path(), "", nullptr, {}});
    };
    events::webview_runtime_found().store(true);
  }
  void TearDown() override {
    events::webview_runtime_found().store(false);
    OverlayFrameTest::TearDown();
  }
  std::vector<std::string> sent(std::string_view kind) {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(dir / "sent.txt")) return lines;
    std::istringstream in(test::read_file(dir / "sent.txt"));
    for (std::string line; std::getline(in, line);) {
      // Matches the kind field, not the bare word: "visible" is also the name of a field in those
      // messages. Lines are not removed between calls, so counts are totals for the test.
      if (line.find(fmt::format("\"kind\":\"{}\"", kind)) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // Frames until the pages show; the console lines of all of them.
  std::vector<std::string> frames_until_pages_show() {
    std::vector<std::string> lines;
    EXPECT_TRUE(test::eventually([&] {
      // Each poll runs a frame, because the host is opened and heard in the step. The host works
      // in real time while the test's clock moves 50 ms per poll. webview_host may be null at
      // first, hence the check before pages_ready().
      for (auto& line : frames()) lines.push_back(line);
      return frame.webview_host && frame.webview_host->pages_ready();
    }));
    return lines;
  }

  test::TempDir dir;
  bool compositor = true;
  int opened = 0;
};

TEST_F(PageFrameTest, WithoutRuntimeOrCompositorOneNoticeAndTheDrawingsGoOn) {
  h.add_plugin("page", "return { overlay_page = 'index.html' }");
  h.add_plugin("draws", "return { on_overlay = function(draw) draw.rect(0, 0, 5, 5) end }");
  h.load({"page", "draws"});
  events::webview_runtime_found().store(false);
  EXPECT_THAT(frames(3), ElementsAre("[Core] Overlays need the WebView2 runtime, which is missing. Restart Vostel "
                                     "to install it."));
  EXPECT_EQ(back_end->presents, 1);

  // The notice is given once for as long as this flag is set. Clearing it lets the second cause,
  // no compositor, be told in the same test.
  frame.overlay_notice_shown = false;
  events::webview_runtime_found().store(true);
  compositor = false;
  EXPECT_THAT(frames(3), ElementsAre("[Core] No overlay window on this machine, plugin overlays are off."));
  EXPECT_TRUE(frame.page_window_absent);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(back_end->presents, 1);  // unchanged drawing, still shown
  EXPECT_TRUE(back_end->visible);
}

TEST_F(PageFrameTest, PagesShowOverTheGameAndHideWithItsFocus) {
  // The leading slash is not doubled: the address below has a single one before index.html.
  h.add_plugin("page", "return { overlay_page = '/index.html', clickable = true }");
  h.add_plugin("quiet", "return { on_tick = function() end }");
  h.load({"page", "quiet"});
  EXPECT_THAT(frames_until_pages_show(), ::testing::IsEmpty());
  frames(2);
  EXPECT_EQ(opened, 1);
  // The layers message and the window's place, each once.
  ASSERT_TRUE(test::eventually([&] { return sent("visible").size() == 1; }));
  EXPECT_THAT(sent("layers"), ElementsAre(HasSubstr(R"("url":"vostel-plugin://page.plugin.vostel/index.html")")));
  EXPECT_THAT(sent("bounds"), ElementsAre(R"({"kind":"bounds","x":100,"y":50,"width":640,"height":360})"));
  EXPECT_EQ(frame.webview_host->webview_status_text(), "ready, 640x360, visible=true, last shown 640x360");
  EXPECT_TRUE(events::overlays_shown().load());  // the game monitor may now wake the loop to hide them

  // Two frames without focus send one visible message. The size in the status falls to 1x1 while
  // the last shown size stays.
  game_focused = false;
  frames(2);
  EXPECT_FALSE(events::overlays_shown().load());
  ASSERT_TRUE(test::eventually([&] { return sent("visible").size() == 2; }));
  EXPECT_EQ(sent("visible").back(), R"({"kind":"visible","visible":false})");
  EXPECT_EQ(frame.webview_host->webview_status_text(), "ready, 1x1, visible=false, last shown 640x360");
  EXPECT_EQ(back_end->presents, 0);  // nobody draws
}

TEST_F(PageFrameTest, AHostThatDiesIsReportedOnceAndTheProgramRunsOn) {
  h.add_plugin("page", "return { overlay_page = 'index.html' }");
  h.add_plugin("draws", "return { on_overlay = function(draw) draw.rect(0, 0, 5, 5) end }");
  h.load({"page", "draws"});
  frames_until_pages_show();
  ASSERT_TRUE(frame.webview_host->deliver_to_overlay_page("page", json::Value::parse("\"exit\"").value()));
  std::vector<std::string> lines;
  ASSERT_TRUE(test::eventually([&] {
    for (auto& line : frames()) lines.push_back(line);
    return frame.webview_host->state() == webview::HostState::Failed;
  }));
  // Three frames more, to show that the error is not reported again and no new host is opened,
  // while the plain drawings stay visible.
  for (auto& line : frames(3)) lines.push_back(line);
  EXPECT_THAT(lines, ElementsAre("[Core] Overlay webview failed: the page host process ended"));
  EXPECT_EQ(opened, 1);  // never made again
  EXPECT_TRUE(back_end->visible);
  EXPECT_EQ(frame.webview_host->webview_status_text(), "failed (already reported)");
}

}  // namespace
}  // namespace vk::shell
