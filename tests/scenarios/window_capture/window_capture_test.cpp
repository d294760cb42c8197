// vostel.capture over real windows: stand-in programs on a private Xvfb with
// a window manager, a plugin that lists, starts, reads and stops captures,
// and a prompt the test answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "overlay/draw_list.h"
#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "support/plugin_harness.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk::lua_api {
namespace {

using test::eventually;
using ::testing::ElementsAre;

// Runs Lua inside one plugin to list windows, start captures and read frames, and checks the log
// lines, the prompts and the drawn pixels that result. run executes code in the plugin's current
// state, and one wraps an expression in vostel.log and returns its printed form, so most checks
// compare text such as Integer(2) or Nil. load replaces that state, which drops its Lua globals,
// the listed windows and the prompt decisions, while the fixture's prompt count goes on. Pixels
// are reached through the overlay: the plugin draws whatever session its global SESSION names, and
// the test takes the frame out of the draw list.
class WindowCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.add_plugin("cap",
                 "return { on_overlay = function(draw) if SESSION then "
                 "draw.capture_image(SESSION, 10, 20, 64, 36, {opacity = 0.5}) end end }",
                 "Capper");
    load();
  }

  // Loads the plugin afresh; its prompt counts and answers as `answer` says.
  void load() {
    h.load({"cap"});
    ASSERT_TRUE(plugins::find_plugin(h.manager, "cap")->enabled);
    // Set again after each load. It reads answer when the prompt comes up and not when it is
    // installed, so a test may change its answer after loading.
    h.manager.shared->capture_prompt = [this](const std::string& title, const std::string& text) {
      ++prompts;
      last_prompt = title + "|" + text;
      return answer;
    };
  }

  // Runs Lua in the plugin; its vostel.log lines come back.
  std::vector<std::string> run(const std::string& code) {
    // Looked up on every call, because load gives the plugin a new state and a kept pointer would
    // refer to the old one.
    lua_State* L = plugins::find_plugin(h.manager, "cap")->lua->state.get();
    if (luaL_dostring(L, code.c_str()) != LUA_OK) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    return h.lines();
  }
  std::string one(const std::string& expression) {
    auto lines = run("vostel.log(" + expression + ")");
    // sizeof counts the terminating zero, so it gives 9: the eight characters of the tag and the
    // space after it. Anything but exactly one line gives "?", which matches no expected value.
    return lines.size() == 1 ? lines[0].substr(sizeof("[Capper]")) : "?";
  }

  // Wide and tall enough for a 4000 x 1000 and a 2560 x 1440 window.
  test::XServer x{test::XServer::Options{.window_manager = true, .width = 4096, .height = 1600}};
  test::TempDir programs;
  // Declared after the server and so destroyed before it: captures that are still running end
  // while their display exists.
  test::PluginHarness h;
  int prompts = 0;
  bool answer = false;
  std::string last_prompt;
};

TEST_F(WindowCaptureTest, ListingPromptSessionsAndFrames) {
  auto beta = test::start_window_program(programs / "chatter", x.display(), "beta chat", "   ");
  auto alpha = test::start_window_program(programs / "player", x.display(), "Alpha Music");
  // Three titles were given but two windows are listed: the one whose title is only spaces is left
  // out.
  ASSERT_TRUE(eventually([&] { return one("#vostel.capture.windows()") == "Integer(2)"; }));
  std::string alpha_id = one("vostel.capture.windows()[1].id"), beta_id = one("vostel.capture.windows()[2].id");
  EXPECT_THAT(alpha_id, ::testing::StartsWith("hwnd:"));

  // Not listed since this plugin state began: refused without asking.
  load();
  EXPECT_EQ(one("vostel.capture.window_capture_start('" + alpha_id + "')"), "Nil");
  EXPECT_EQ(prompts, 0);

  auto listed = run(R"(for _, w in ipairs(vostel.capture.windows()) do vostel.log(w.id, w.title, w.process) end)");
  // Sorted by title, not by start: beta was started first.
  EXPECT_THAT(listed, ElementsAre("[Capper] " + alpha_id + " Alpha Music player",
                                  "[Capper] " + beta_id + " beta chat chatter"));

  // No: refused now and at once afterwards; a new plugin state asks again.
  EXPECT_EQ(one("vostel.capture.window_capture_start('" + alpha_id + "')"), "Nil");
  // Other options do not make it a new question. The refusal is remembered for the window, so the
  // prompt count stays at 1.
  EXPECT_EQ(one("vostel.capture.window_capture_start('" + alpha_id + "', {fps = 100})"), "Nil");
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(last_prompt,
            "Allow window capture?|The plugin \u201c"
            "Capper\u201d wants to capture this window:\n\n"
            "Alpha Music (player)\n\nAllow for this plugin session?");
  load();
  answer = true;
  // The new state has to list the windows before it may start one, even though the id is already
  // known to the test.
  run("vostel.capture.windows()");
  run("SESSION = vostel.capture.window_capture_start('" + alpha_id + "', {fps = 12.9, cursor = true})");
  EXPECT_EQ(prompts, 2);
  std::string session = one("SESSION");
  ASSERT_THAT(session, ::testing::StartsWith("Integer("));

  // The frame arrives, and draw.capture_image draws its pixels.
  ASSERT_TRUE(
      eventually([&] { return one("vostel.capture.window_capture_frame(SESSION) == SESSION") == "Boolean(true)"; }));
  overlay::overlay_draw_list_start();
  // The plugin's on_overlay adds its command to the list opened just before, and the take below
  // ends the round. The three calls belong together in this order.
  EXPECT_FALSE(plugins::call_on_overlay_draw(h.manager, "cap", 640, 360));
  auto commands = overlay::overlay_draw_list_take();
  ASSERT_EQ(commands.size(), 1u);
  const auto& c = std::get<overlay::cmd::CaptureImage>(commands[0]);
  ASSERT_TRUE(c.frame);
  EXPECT_EQ(c.frame_seq, c.frame->seq);
  EXPECT_EQ((std::tuple{c.x, c.y, c.w, c.h, c.opacity}), (std::tuple{10.f, 20.f, 64.f, 36.f, 0.5f}));
  EXPECT_EQ((std::pair{c.frame->width, c.frame->height}), (std::pair{640u, 360u}));
  // The stand-in's background, 0x203040, as B, G, R, A, far from the cursor.
  const uint8_t* p = &c.frame->pixels[(static_cast<size_t>(300) * 640 + 600) * 4];
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0x40, 0x30, 0x20, 255}));

  // Four sessions at most, counted after the remembered decision.
  run("PLAIN = vostel.capture.window_capture_start('" + alpha_id + "', {fps = 30})");
  // SESSION and PLAIN are two, these make four, and the next start gives Nil. An fps of 0 is
  // accepted.
  for (int i = 0; i < 2; ++i) {
    EXPECT_THAT(one("vostel.capture.window_capture_start('" + alpha_id + "', {fps = 0})"),
                ::testing::StartsWith("Integer("));
  }
  EXPECT_EQ(one("vostel.capture.window_capture_start('" + alpha_id + "')"), "Nil");
  // Still 2: the consent given for SESSION covers each later start on the same window.
  EXPECT_EQ(prompts, 2);

  // With the pointer over the window, only the session that asked for the
  // cursor shows it.
  x.run({"xdotool", "mousemove", "--window", alpha_id.substr(5), "100", "100"});
  // Tells whether a session's frame shows the cursor. The plugin draws only SESSION, so the global
  // is pointed at the wanted session for one draw and then put back. No drawn image counts as no
  // cursor.
  auto cursor_drawn = [&](const char* session) {
    run(std::string("SESSION_SHOWN = SESSION SESSION = ") + session);
    overlay::overlay_draw_list_start();
    plugins::call_on_overlay_draw(h.manager, "cap", 640, 360);
    run("SESSION = SESSION_SHOWN");
    auto drawn = overlay::overlay_draw_list_take();
    if (drawn.size() != 1) return false;
    const auto& f = *std::get<overlay::cmd::CaptureImage>(drawn[0]).frame;
    // The pointer stands at 100, 100, and the frame is not scaled, so the cursor must touch the
    // square from 96 to 119. Any pixel there that is not background is taken for it.
    for (uint32_t y = 96; y < 120 && y < f.height; ++y) {
      for (uint32_t x = 96; x < 120 && x < f.width; ++x) {
        const uint8_t* q = &f.pixels[(static_cast<size_t>(y) * f.width + x) * 4];
        if (q[0] != 0x40 || q[1] != 0x30 || q[2] != 0x20) return true;
      }
    }
    return false;
  };
  // Polled, since the latest frame may date from before the pointer moved.
  EXPECT_TRUE(eventually([&] { return cursor_drawn("SESSION"); }));
  // PLAIN must have a frame first, or the check below would pass merely because nothing was drawn.
  ASSERT_TRUE(eventually([&] { return one("vostel.capture.window_capture_frame(PLAIN) ~= nil") == "Boolean(true)"; }));
  EXPECT_FALSE(cursor_drawn("PLAIN"));

  EXPECT_EQ(one("vostel.capture.window_capture_stop(SESSION)"), "Boolean(true)");
  EXPECT_EQ(one("vostel.capture.window_capture_stop(SESSION)"), "Boolean(false)");
  EXPECT_EQ(one("vostel.capture.window_capture_frame(SESSION)"), "Nil");
  EXPECT_EQ(one("pcall(vostel.capture.window_capture_stop, -1)"),
            "Boolean(false) bad argument #1: error converting Lua number to u64 (out of range integral type "
            "conversion attempted)");

  // The window goes away: its sessions lose their frame for good.
  run("LAST = vostel.capture.window_capture_start('" + alpha_id + "')");
  // Possible again because stopping SESSION freed one of the four places.
  ASSERT_THAT(one("LAST"), ::testing::StartsWith("Integer("));
  ASSERT_TRUE(eventually([&] { return one("vostel.capture.window_capture_frame(LAST) ~= nil") == "Boolean(true)"; }));
  alpha.reset();
  EXPECT_TRUE(eventually([&] { return one("vostel.capture.window_capture_frame(LAST)") == "Nil"; }));
  EXPECT_EQ(one("vostel.capture.window_capture_start('" + alpha_id + "')"), "Nil");
  // A session whose window is gone has no frame but still exists until it is stopped, hence true.
  EXPECT_EQ(one("vostel.capture.window_capture_stop(LAST)"), "Boolean(true)");
}

TEST_F(WindowCaptureTest, EqualTitlesAreListedInTheByteOrderOfTheirIds) {
  // The first window (the lower id) has the title that sorts later as typed.
  auto twins = test::start_window_program(programs / "twins", x.display(), "twin chat", "Twin Chat");
  ASSERT_TRUE(eventually([&] { return one("#vostel.capture.windows()") == "Integer(2)"; }));
  auto listed = run(R"(for _, w in ipairs(vostel.capture.windows()) do vostel.log(w.id .. "|" .. w.title) end)");
  ASSERT_EQ(listed.size(), 2u);
  // The id lies between the 9 characters of the log prefix and the bar, so the prefix is
  // subtracted from the bar's position to get its length.
  auto id_of = [](const std::string& line) { return line.substr(sizeof("[Capper]"), line.find('|') - sizeof("[Capper]")); };
  // By plain bytes "Twin Chat" would come first. It comes second, so case is ignored, the titles
  // tie and the ids decide.
  EXPECT_LT(id_of(listed[0]), id_of(listed[1]));
  EXPECT_TRUE(listed[0].ends_with("|twin chat")) << listed[0];
  EXPECT_TRUE(listed[1].ends_with("|Twin Chat")) << listed[1];
}

TEST_F(WindowCaptureTest, LargeWindowsAreScaledToFitFullHd) {
  answer = true;
  struct Case {
    std::string size;
    uint32_t width, height;
  };
  // The width is the tighter limit in both: 1920 / 2560 = 0.75 makes 1440 into 1080, and 1920 /
  // 4000 = 0.48 makes 1000 into 480. The proportions are kept and the rest is not padded.
  for (const Case& c : {Case{"2560x1440", 1920, 1080}, Case{"4000x1000", 1920, 480}}) {
    SCOPED_TRACE(c.size);
    auto big = test::start_window_program(programs / ("big" + c.size), x.display(), "Big " + c.size, {}, {}, {},
                                          {"VK_STAND_IN_SIZE=" + c.size, "VK_STAND_IN_COLOUR=C81E1E"});
    ASSERT_TRUE(eventually([&] {
      // Gives the title only once this window is the single one listed, so the window of the
      // previous turn has to be gone as well.
      return one("#vostel.capture.windows() == 1 and vostel.capture.windows()[1].title") == "Big " + c.size;
    }));
    std::string id = one("vostel.capture.windows()[1].id");
    run("SESSION = vostel.capture.window_capture_start('" + id + "')");
    ASSERT_THAT(one("SESSION"), ::testing::StartsWith("Integer("));
    ASSERT_TRUE(eventually(
        [&] { return one("vostel.capture.window_capture_frame(SESSION) == SESSION") == "Boolean(true)"; }));
    overlay::overlay_draw_list_start();
    plugins::call_on_overlay_draw(h.manager, "cap", 640, 360);
    auto commands = overlay::overlay_draw_list_take();
    ASSERT_EQ(commands.size(), 1u);
    const auto& frame = *std::get<overlay::cmd::CaptureImage>(commands[0]).frame;
    EXPECT_EQ((std::pair{frame.width, frame.height}), (std::pair{c.width, c.height}));
    // The background throughout, scaled from the whole window.
    for (auto [fx, fy] : {std::pair{frame.width / 2, frame.height / 2}, std::pair{frame.width - 2, frame.height - 2}}) {
      const uint8_t* p = &frame.pixels[(static_cast<size_t>(fy) * frame.width + fx) * 4];
      // The colour C81E1E in B, G, R, A order. The second point lies two pixels from the far
      // corner, where a frame that was cropped or only partly filled would show something else.
      EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0x1E, 0x1E, 0xC8, 255}));
    }
    EXPECT_EQ(one("vostel.capture.window_capture_stop(SESSION)"), "Boolean(true)");
  }
}

}  // namespace
}  // namespace vk::lua_api
