// The chat, key, pad and bind functions as a plugin sees them, over a fake
// focus, a fake key injector and published pad snapshots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/controller_monitor.h"
#include "lua_api/input_devices.h"
#include "plugins/manager.h"
#include "support/plugin_harness.h"
#include "vk/platform/key_input.h"

namespace vk::lua_api {
namespace {

using test::PluginHarness;
using ::testing::ElementsAre;

// Keys as "v<code>+"/"v<code>-", typed keys as "<char>" ("^" before it when
// Shift is added). Letters, digits and "!" (Shift with 1) have keys.
class FakeInjector final : public platform::KeyInjector {
 public:
  // Key events and typed characters share one list, so a test can check their order against each
  // other.
  std::vector<std::string> sent;
  bool send_key(uint32_t vk, bool down) override {
    sent.push_back("v" + std::to_string(vk) + (down ? "+" : "-"));
    return true;
  }
  std::optional<CharKey> key_for_char(char32_t c) override {
    if (c >= 'a' && c <= 'z') return CharKey{c, false};
    // A capital is typed with its small letter's key plus Shift: 'H' gives 'h' and true.
    if (c >= 'A' && c <= 'Z') return CharKey{c - 'A' + 'a', true};
    if (c == '!') return CharKey{'1', true};
    return std::nullopt;
  }
  void send_char_key(uint32_t key, bool down) override {
    // Only the press is recorded, so a typed character shows up once while other keys show both
    // press and release.
    if (down) sent.push_back(std::string(1, static_cast<char>(key)));
  }
};

class LuaInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // input_devices() is shared by the whole process, so the real hooks are copied first and put
    // back in TearDown. The replacements capture this test object and must not outlive it.
    saved_ = input_devices();
    // With a count of 3 the first three questions answer true and the later ones false, which lets
    // a test take focus away at an exact step.
    input_devices().game_focused = [this] {
      if (focus_calls_left_ < 0) return true;
      if (focus_calls_left_ == 0) return false;
      --focus_calls_left_;
      return true;
    };
    input_devices().injector = [this] { return &out_; };
    // The capture body runs at once on the calling thread, or not at all, so no test has to wait
    // for a thread. The time limit is noted either way.
    input_devices().start_capture = [this](std::chrono::nanoseconds timeout, std::function<void()> body) {
      timeouts_.push_back(timeout);
      if (run_capture_) body();
      return start_works_;
    };
    // Capture state and the pad snapshot also live outside the fixture, so they are cleared before
    // and after each test.
    reset_bind_capture();
    input::publish_controller_snapshot({});
  }
  void TearDown() override {
    input_devices() = saved_;
    reset_bind_capture();
    input::publish_controller_snapshot({});
  }

  // Runs the body in a plugin; its vostel.log lines, and "error: <message>"
  // for each raising call wrapped in try().
  std::vector<std::string> run(std::string_view body, bool in_match = false) {
    // try() catches the error, so statements after a failing call still run and can log that they
    // did.
    h_.add_plugin("t",
                  "local function try(f, ...) local ok, err = pcall(f, ...) if not ok then vostel.log('error: ' .. "
                  "tostring(err)) end end\n"
                  "return { on_load = function()\n" + std::string(body) + "\nend }",
                  "T");
    // This must be set before load, because the body runs during the load.
    h_.manager.shared->in_match = in_match;
    h_.load({"t"});
    std::vector<std::string> out;
    for (auto& line : h_.lines()) {
      // Lines without the plugin's own prefix are left out.
      if (line.starts_with("[T] ")) out.push_back(line.substr(4));
    }
    return out;
  }

  PluginHarness h_;
  FakeInjector out_;
  // Calls of the focus test that still answer true; -1: always.
  int focus_calls_left_ = -1;
  // Decides whether start_capture runs the body. When it stays false, a capture that started never
  // finishes.
  bool run_capture_ = false;
  bool start_works_ = true;
  std::vector<std::chrono::nanoseconds> timeouts_;
  InputDevices saved_;
};

TEST_F(LuaInput, ChatChecksFocusBeforeTheChannel) {
  // The channel is wrong as well, so the message shows which check comes first.
  focus_calls_left_ = 0;
  EXPECT_THAT(run("try(vostel.chat.send, 'whisper', 'x')"),
              ElementsAre("error: vostel.chat.send requires Rocket League to be focused"));
  EXPECT_TRUE(out_.sent.empty());
}

TEST_F(LuaInput, ChatRefusesAnUnknownChannel) {
  // The message quotes the name in small letters: the channel is lowered before it is compared.
  EXPECT_THAT(run("try(vostel.chat.send, 'WHISPER', 'x')"),
              ElementsAre("error: vostel.chat.send: unknown channel 'whisper', expected global, team or party"));
}

TEST_F(LuaInput, ChatOpensTheChannelTypesAndSends) {
  // Shift is pressed and released round each character that needs it and is not held across the
  // text, so the i between two shifted characters is typed plain.
  EXPECT_THAT(run("vostel.chat.send('TEAM', 'Hi!') vostel.log('sent')"), ElementsAre("sent"));
  // y (the team key), H with Shift, i, ! with Shift, Enter.
  EXPECT_THAT(out_.sent, ElementsAre("v89+", "v89-", "v16+", "h", "v16-", "i", "v16+", "1", "v16-", "v13+", "v13-"));
}

TEST_F(LuaInput, ChatStopsWhenFocusGoesMidText) {
  // The start, the check before typing and the first letter see the game.
  focus_calls_left_ = 3;
  EXPECT_THAT(run("try(vostel.chat.send, 'party', 'abc')"),
              ElementsAre("error: vostel.chat.send stopped because Rocket League lost focus"));
  // The fourth question, before b, answers false. The rest of the text and the final Enter are not
  // sent.
  EXPECT_THAT(out_.sent, ElementsAre("v85+", "v85-", "a"));
}

TEST_F(LuaInput, KeyInput) {
  // The second argument puts a match in progress. The game has focus here, so the match alone
  // causes the refusal.
  EXPECT_THAT(run("try(vostel.input.send, 'a') vostel.log('after')", true),
              ElementsAre("error: vostel.input.send is disabled while a match is in progress", "after"));
  EXPECT_TRUE(out_.sent.empty());
}

TEST_F(LuaInput, KeyInputStopsAtAnUnknownKey) {
  EXPECT_THAT(run("try(vostel.input.send, 'a', 'nokey', 'b')"),
              ElementsAre("error: vostel.input.send: unknown key 'nokey'"));
  // Names are looked up one at a time while sending, so a was already pressed and released when
  // the unknown name raised. The b after it is never reached.
  EXPECT_THAT(out_.sent, ElementsAre("v65+", "v65-"));
}

TEST_F(LuaInput, KeyInputNeedsFocus) {
  focus_calls_left_ = 0;
  // The first call names no keys and still raises, so focus is checked before the arguments are
  // looked at.
  EXPECT_THAT(run("try(vostel.input.send) vostel.log('then') try(vostel.input.send, 'a')"),
              ElementsAre("error: vostel.input.send requires Rocket League to be focused", "then",
                          "error: vostel.input.send requires Rocket League to be focused"));
  EXPECT_TRUE(out_.sent.empty());
}

TEST_F(LuaInput, XInputPadsHideLibraryPads) {
  input::PadSnapshot pads;
  input::XInputPadState state;
  // The two values straddle the trigger threshold: 30 does not count as pressed and 31 does. The
  // analogue value is scaled by 255, so 30 gives 0.118.
  state.left_trigger = 30;
  state.right_trigger = 31;
  state.thumb_lx = -32768;
  state.thumb_ry = 32767;
  // The slot counts from zero, which gives the id xinput-2, while the name counts from one and
  // says 3.
  pads.xinput[2] = state;
  pads.library.push_back(input::LibraryPad{.id = 7});
  input::publish_controller_snapshot(pads);
  // controllers() lists the XInput pad alone, but poll_gamepads() still reports the library pad
  // with id 7. The hiding applies to the first function only.
  EXPECT_THAT(run("local c = vostel.controllers() vostel.log(#c .. ' ' .. c[1].id .. ' ' .. c[1].name .. ' ' .. "
                  "c[1].kind) vostel.log(tostring(c[1].trigger_l) .. ' ' .. tostring(c[1].trigger_r) .. ' ' .. "
                  "string.format('%.3f %.1f %.1f', c[1].lt, c[1].lx, c[1].ry))\n"
                  "local p = vostel.poll_gamepads() vostel.log(#p .. ' ' .. p[1].id .. ' ' .. tostring(p[1].name))"),
              ElementsAre("1 xinput-2 XInput Controller 3 xinput", "false true 0.118 -1.0 1.0", "1 7 nil"));
}

TEST_F(LuaInput, LibraryPadsWithoutXInput) {
  input::PadSnapshot pads;
  pads.library.push_back(input::LibraryPad{.id = 4, .south = true});
  input::publish_controller_snapshot(pads);
  // With no XInput pad the library pad is listed as kind "universal", and its id goes into the
  // name unchanged. An unset field such as meta reads as nil.
  EXPECT_THAT(run("local c = vostel.controllers() vostel.log(#c .. ' ' .. c[1].name .. ' ' .. c[1].kind .. ' ' .. "
                  "tostring(c[1].btn_south) .. ' ' .. tostring(c[1].meta))"),
              ElementsAre("1 Gamepad 4 universal true nil"));
}

TEST_F(LuaInput, BindLabelsFollowThePadInUse) {
  const std::string body = "vostel.log('[' .. vostel.bind_type_label('space') .. '] [' .. "
                           "vostel.bind_type_label('controller_a') .. ']')";
  // A keyboard key has no label. A controller bind gets the Dinput label when no pad is published.
  EXPECT_THAT(run(body), ElementsAre("[] [(Dinput)]"));
  input::PadSnapshot pads;
  pads.xinput[0] = input::XInputPadState{};
  input::publish_controller_snapshot(pads);
  // The same body is loaded again, so the changed label comes from the new snapshot alone.
  EXPECT_THAT(run(body), ElementsAre("[] [(Xinput)]"));
}

TEST_F(LuaInput, CaptureIsPendingUntilItEnds) {
  // run_capture_ is false, so the first capture stays open and the second start is refused. The
  // extra parentheses keep just the state and drop the button.
  EXPECT_THAT(run("vostel.log(tostring(vostel.capture_bind_async(0.2)))"
                  "vostel.log(tostring(vostel.capture_bind_async()))"
                  "vostel.log((vostel.capture_bind_result()))"),
              ElementsAre("true", "false", "pending"));
  // One entry shows that the refused start never reached the device hook. The requested 0.2
  // seconds was raised to the minimum of one.
  EXPECT_THAT(timeouts_, ElementsAre(std::chrono::seconds(1)));
}

TEST_F(LuaInput, CaptureTimeOutsAreBounded) {
  start_works_ = false;  // each capture ends at once as timed out
  // Each result is collected before the next start, since an unfinished or unread one could get in
  // the way. The last read finds nothing left and says idle.
  EXPECT_THAT(run("for _, t in ipairs({120, 0/0, 30}) do vostel.capture_bind_async(t) "
                  "vostel.log((vostel.capture_bind_result())) end "
                  "vostel.capture_bind_async(nil) vostel.log((vostel.capture_bind_result()))"
                  "vostel.log((vostel.capture_bind_result()))"),
              ElementsAre("timeout", "timeout", "timeout", "timeout", "idle"));
  using std::chrono::seconds;
  // 120 is cut to 60, NaN and nil fall back to 10, and 30 passes unchanged.
  EXPECT_THAT(timeouts_, ElementsAre(seconds(60), seconds(10), seconds(30), seconds(10)));
}

TEST_F(LuaInput, CapturedButtonIsHandedOutOnce) {
  input::PadSnapshot pads;
  // 0x1000 is XInput's bit for the A button. It is already held in the snapshot when the capture
  // begins.
  pads.xinput[1] = input::XInputPadState{.buttons = 0x1000};
  input::publish_controller_snapshot(pads);
  // The body finishes inside capture_bind_async, so the result is ready on the next Lua line.
  // Reading it clears it, and the second read gives idle.
  run_capture_ = true;
  EXPECT_THAT(run("vostel.capture_bind_async(5)"
                  "local s, b = vostel.capture_bind_result() vostel.log(s .. ' ' .. tostring(b))"
                  "s, b = vostel.capture_bind_result() vostel.log(s .. ' ' .. tostring(b))"),
              ElementsAre("done controller_a", "idle nil"));
}

TEST_F(LuaInput, BindingsWithoutASave) {
  // Without a save the scale falls back to 1.0, and an unknown action has an empty list of binds
  // rather than nil. None of these calls is wrapped in try().
  EXPECT_THAT(run("vostel.log(tostring(vostel.ui_scale())) vostel.log(tostring(#vostel.get_action_binds('no such action'))) "
                  "vostel.log(tostring(vostel.is_action_pressed('jump'))) vostel.refresh_action_binds()"),
              ElementsAre("1.0", "0", "false"));
}

}  // namespace
}  // namespace vk::lua_api
