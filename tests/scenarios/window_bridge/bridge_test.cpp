/*
 * Feeds SDL events into a window bridge and checks what comes out the other side: ImGui's IO
 * state, the typed events of the frame input, the clipboard and the mouse cursor. Input goes
 * through handle_event, becomes visible at take_frame_input and is read after that; frame() adds a
 * UI pass and apply_frame_output where a widget, the cursor or a screenshot is involved. Most
 * events are built by hand, but one test moves the real pointer through the X server. The
 * clipboard belongs to that shared server, so tests that depend on it set its text first.
 */
#include "window_bridge/bridge.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>

#include "bridged_window.h"
#include "support/test_support.h"
#include "support/x_server.h"
#include "window_bridge/event_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vk::bridge {
namespace {

// One private X server with a window manager, and SDL video on it, for every
// test of this suite.
class SdlVideo : public ::testing::Environment {
 public:
  void SetUp() override {
    // The server has to be running before SDL_Init, which connects to a display when it starts the
    // video subsystem.
    x_ = std::make_unique<test::XServer>(test::XServer::Options{.window_manager = true});
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override {
    // Reverse order of SetUp: SDL closes its connection while the server is still there to answer.
    SDL_Quit();
    x_.reset();
  }

 private:
  std::unique_ptr<test::XServer> x_;
};
// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership and deletes the object, which is why nothing here frees it.
[[maybe_unused]] auto* const kVideo = ::testing::AddGlobalTestEnvironment(new SdlVideo);

// The observable rules of keyboard and text input, one case per row: the
// events reach a focused text field holding "hello".
TEST_F(BridgeTest, KeysAndTextReachTheField) {
  constexpr SDL_Keycode kCyrillicEs = 0x441;  // "с" on the key where Latin layouts have C
  constexpr SDL_Keycode kCyrillicEf = 0x444;  // "ф" on the key of A
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    std::string field;      // the field afterwards
    std::string clipboard;  // expected clipboard, "" for unchanged
  };
  // In the composing row a Backspace that got through would leave "hell" before the committed
  // character. Its Return goes down during the composition and comes up after the commit, so a
  // release without a visible press must do nothing to the field.
  const Case cases[] = {
      {"typed text is appended", {text_event("é!")}, "helloé!", ""},
      {"a private-use character is no text", {text_event("\xEF\x9C\xA8")}, "hello", ""},
      {"a control character is no text", {text_event("\x7f")}, "hello", ""},
      {"text with Ctrl held is a shortcut, not text",
       {key_event(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL), text_event("a"),
        key_event(false, SDLK_LCTRL, SDL_SCANCODE_LCTRL)},
       "hello",
       ""},
      {"Ctrl+A then Ctrl+C copy on a Cyrillic layout through the keys' positions",
       {key_event(true, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL),
        key_event(true, kCyrillicEf, SDL_SCANCODE_A, KMOD_LCTRL), key_event(false, kCyrillicEf, SDL_SCANCODE_A, KMOD_LCTRL),
        key_event(true, kCyrillicEs, SDL_SCANCODE_C, KMOD_LCTRL), key_event(false, kCyrillicEs, SDL_SCANCODE_C, KMOD_LCTRL),
        key_event(false, SDLK_LCTRL, SDL_SCANCODE_LCTRL)},
       "hello",
       "hello"},
      {"a press and release within one frame is still a press",
       {key_event(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), key_event(false, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)},
       "hell",
       ""},
      {"keys the input method takes while it composes are its own, and its text comes when committed",
       {editing_event("\xE3\x81\x8B", 1), key_event(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE),
        key_event(false, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE), key_event(true, SDLK_RETURN, SDL_SCANCODE_RETURN),
        editing_event(""), text_event("\xE3\x81\x8B"), key_event(false, SDLK_RETURN, SDL_SCANCODE_RETURN)},
       "hello\xE3\x81\x8B",
       ""},
      {"once the composition ends keys are the UI's again",
       {editing_event("k", 1), editing_event(""), key_event(true, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE),
        key_event(false, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)},
       "hell",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest has already run SetUp before the body, so each row first takes that fixture down
    // and builds a new one. The last row's fixture is left for GoogleTest's own TearDown.
    TearDown();
    SetUp();
    // A known text rather than an empty clipboard, so that a row which wrongly copies or clears
    // something is told apart from one that leaves it alone.
    SDL_SetClipboardText("unchanged");
    // The field is clicked and active before the events are sent, and several frames follow them,
    // because ImGui may spread a press and release of one key over successive frames.
    EXPECT_EQ(edit_field("hello", c.events), c.field);
    char* clip = SDL_GetClipboardText();
    EXPECT_EQ(std::string(clip), c.clipboard.empty() ? "unchanged" : c.clipboard);
    // SDL hands out an allocated copy of the clipboard text, to be released with SDL_free.
    SDL_free(clip);
  }
}

TEST_F(BridgeTest, PastedLineBreaksArriveAsLineFeeds) {
  SDL_SetClipboardText("one\r\ntwo\rthree");
  frame();
  // Only the pair \r\n is folded into \n; the lone \r before "three" stays.
  EXPECT_STREQ(ImGui::GetClipboardText(), "one\ntwo\rthree");
  SDL_SetClipboardText("");
  // No frame runs after the clipboard changes, so a copy kept from the last frame would still show
  // the old text. EXPECT_STREQ also tells an empty string from a null pointer.
  EXPECT_STREQ(ImGui::GetClipboardText(), "");
}

TEST_F(BridgeTest, PointerAndWheel) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    bool button_down;
    float wheel;
    float wheel_h;
  };
  const Case cases[] = {
      {"a press before the pointer entered is dropped", {button_event(true)}, false, 0, 0},
      {"a press inside the window", {motion_event(10, 10), button_event(true)}, true, 0, 0},
      {"a precise wheel step", {wheel_event(0, 0.5f)}, false, 0.5f, 0},
      {"a flipped wheel", {wheel_event(0, 1.0f, true)}, false, -1.0f, 0},
      // Dear ImGui scrolls left for a positive horizontal wheel.
      {"a wheel to the right", {wheel_event(2.0f, 0)}, false, 0, -2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (const auto& e : c.events) bridge_->handle_event(e);
    // The IO is read right after this, without a UI pass, since ImGui resets the wheel values when
    // a frame ends.
    bridge_->take_frame_input();
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.MouseDown[0], c.button_down);
    EXPECT_FLOAT_EQ(io.MouseWheel, c.wheel);
    EXPECT_FLOAT_EQ(io.MouseWheelH, c.wheel_h);
  }
}

TEST_F(BridgeTest, CursorBitmapsAreCheckedBuiltOnceAndReplacedByTheIcon) {
  test::LogCapture log;
  send({motion_event(20, 20)});
  frame();
  // The cursor of a frame without a bitmap is the baseline for the comparisons below, which are by
  // pointer.
  SDL_Cursor* icon_cursor = SDL_GetCursor();

  auto pixels = [](size_t w, size_t h) { return std::make_shared<const std::vector<uint8_t>>(w * h * 4, 0xff); };
  // Kept in a variable because the second set_cursor_bitmap call must pass the very same buffer,
  // not an equal one. Hotspot 7,7 is the last valid pixel of an 8x8 bitmap.
  auto good = pixels(8, 8);
  bridge_->set_cursor_bitmap(CursorBitmap{good, 8, 8, 7, 7});
  frame();
  SDL_Cursor* custom = SDL_GetCursor();
  EXPECT_NE(custom, icon_cursor);
  bridge_->set_cursor_bitmap(CursorBitmap{good, 8, 8, 7, 7});
  frame();
  EXPECT_EQ(SDL_GetCursor(), custom) << "the same pixel buffer is built once";

  // Hotspot at the width: rejected, the icon is shown again.
  bridge_->set_cursor_bitmap(CursorBitmap{pixels(8, 8), 8, 8, 8, 0});
  frame();
  // Equality by pointer also means that the icon's cursor object survived while the custom one was
  // shown.
  EXPECT_EQ(SDL_GetCursor(), icon_cursor);
  EXPECT_TRUE(log.contains("cursor bitmap is invalid; using the cursor icon instead"));

  struct Case {
    CursorBitmap bitmap;
    bool ok;
  };
  // A width of 2048 is accepted and 2049 is not, even with a buffer of the right length. A 4x4
  // bitmap needs exactly 64 bytes: 63 fails, and so do the 48 bytes of a 4x3 buffer. A hotspot y
  // of 4 is one past the last row.
  const Case cases[] = {
      {{pixels(2049, 1), 2049, 1, 0, 0}, false},
      {{pixels(2048, 2048), 2048, 2048, 0, 0}, true},
      {{std::make_shared<const std::vector<uint8_t>>(4 * 4 * 4 - 1, 0), 4, 4, 0, 0}, false},
      {{pixels(4, 3), 4, 4, 0, 0}, false},
      {{pixels(4, 4), 4, 4, 3, 4}, false},
  };
  for (const auto& c : cases) {
    // An empty optional means the bitmap is acceptable.
    EXPECT_EQ(!cursor_bitmap_problem(c.bitmap).has_value(), c.ok) << c.bitmap.width << "x" << c.bitmap.height;
  }
}

// Picks the events of one type out of the frame's variants, in their order of arrival. They are
// copied, so the result stays usable after the next take_frame_input replaces the frame's events.
template <class T>
std::vector<T> events_of(const FrameInput& input) {
  std::vector<T> out;
  for (const auto& e : input.events) {
    if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
  }
  return out;
}

// Touches reach the UI as touches, and the first finger down also drives
// the pointer as a left button would.
TEST_F(BridgeTest, TouchesAndTheFingerThatDrivesThePointer) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> events;
    // Summed over all the frames a row runs, with down, motion and up counting as one touch each.
    size_t touches;
    bool button_down;
    ImVec2 pointer;  // -FLT_MAX when gone
  };
  // ImGui's own marker for a mouse position that is not available.
  const float gone = -FLT_MAX;
  // SDL gives finger positions as fractions of the window, here 400x300: 0.5, 0.5 becomes 200, 150
  // and a move to 0.25 gives x = 100.
  const Case cases[] = {
      {"a finger down presses at its place",
       {finger_event(SDL_FINGERDOWN, 1, 0.5f, 0.5f)}, 1, true, {200, 150}},
      {"the finger moves the pointer",
       {finger_event(SDL_FINGERDOWN, 1, 0.5f, 0.5f), finger_event(SDL_FINGERMOTION, 1, 0.25f, 0.5f)}, 2, true,
       {100, 150}},
      {"the finger lifted releases, and the pointer is gone",
       {finger_event(SDL_FINGERDOWN, 1, 0.5f, 0.5f), finger_event(SDL_FINGERUP, 1, 0.5f, 0.5f)}, 2, false,
       {gone, gone}},
      {"a second finger adds only its touch",
       {finger_event(SDL_FINGERDOWN, 1, 0.5f, 0.5f), finger_event(SDL_FINGERDOWN, 2, 0.1f, 0.1f),
        finger_event(SDL_FINGERMOTION, 2, 0.2f, 0.2f), finger_event(SDL_FINGERUP, 2, 0.2f, 0.2f)},
       4, true, {200, 150}},
      {"SDL's mouse copies of a touch are not counted twice",
       {finger_event(SDL_FINGERDOWN, 1, 0.5f, 0.5f), touch_mouse(motion_event(10, 10)),
        touch_mouse(button_event(false))},
       1, true, {200, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (const auto& e : c.events) bridge_->handle_event(e);
    std::vector<input::Touch> touches;
    // The pointer's changes may take a frame each.
    for (int i = 0; i < 4; ++i) {
      // Touches are collected on every turn, since a frame's events are gone once the next input
      // is taken.
      bridge_->take_frame_input();
      auto more = events_of<input::Touch>(bridge_->frame_input());
      touches.insert(touches.end(), more.begin(), more.end());
    }
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(touches.size(), c.touches);
    EXPECT_EQ(io.MouseDown[0], c.button_down);
    EXPECT_EQ(io.MousePos.x, c.pointer.x);
    EXPECT_EQ(io.MousePos.y, c.pointer.y);
  }
}

TEST_F(BridgeTest, ATouchKeepsItsPhaseIdsAndForce) {
  send({finger_event(SDL_FINGERDOWN, 9, 0.25f, 0.5f, 0.5f), finger_event(SDL_FINGERUP, 9, 0.25f, 0.5f, 0.0f)});
  bridge_->take_frame_input();
  auto touches = events_of<input::Touch>(bridge_->frame_input());
  ASSERT_EQ(touches.size(), 2u);
  EXPECT_EQ(touches[0].phase, TouchPhase::start);
  EXPECT_EQ(touches[1].phase, TouchPhase::end);
  // The finger's id passes through unchanged, unlike the device's.
  EXPECT_EQ(touches[0].touch_id, 9u);
  EXPECT_EQ(touches[0].device_id, touches[1].device_id);
  EXPECT_NE(touches[0].device_id, 3u) << "the device's id is hashed";
  // 0.25 of 400 and 0.5 of 300.
  EXPECT_EQ(touches[0].pos, (Vec2{100, 150}));
  EXPECT_EQ(touches[0].force, 0.5f);
  bridge_->take_frame_input();
  EXPECT_TRUE(events_of<input::Touch>(bridge_->frame_input()).empty()) << "a frame's touches are handed over once";
}

TEST_F(BridgeTest, PinchAndTurn) {
  struct Case {
    float dist;
    float theta;
    float zoom;
    float rotate;
  };
  // The zoom factor is the exponential of the distance: 0 gives 1, no zoom, and log 2 gives 2. The
  // angle passes through with its sign.
  const Case cases[] = {
      {0.0f, 0.0f, 1.0f, 0.0f},
      {std::log(2.0f), 0.0f, 2.0f, 0.0f},
      {0.0f, -1.5707964f, 1.0f, -1.5707964f},
  };
  for (const auto& c : cases) {
    SDL_Event e{};
    e.type = SDL_MULTIGESTURE;
    e.mgesture.dDist = c.dist;
    e.mgesture.dTheta = c.theta;
    e.mgesture.numFingers = 2;
    EXPECT_TRUE(bridge_->handle_event(e).repaint);
    bridge_->take_frame_input();
    auto zooms = events_of<input::Zoom>(bridge_->frame_input());
    auto turns = events_of<input::Rotate>(bridge_->frame_input());
    // Each gesture yields one zoom and one turn, even when one of them changes nothing. The rows
    // share a bridge, so a count of one also shows that the previous row's events are gone.
    ASSERT_EQ(zooms.size(), 1u);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_FLOAT_EQ(zooms[0].factor, c.zoom);
    EXPECT_FLOAT_EQ(turns[0].radians, c.rotate);
  }
}

TEST_F(BridgeTest, CompositionTextAndItsCursor) {
  struct Case {
    SDL_Event event;
    std::string text;
    std::optional<std::pair<size_t, size_t>> cursor;
    bool warned;
  };
  // The range runs from start to start + length and counts characters, not bytes: the two kana
  // take six bytes, yet 1, 1 gives 1 to 2. Start and length both 0 mean no cursor. For "ab", 2, 1
  // would end at 3, past the text, so the range is dropped with a warning while the text still
  // arrives.
  const Case cases[] = {
      {editing_event("\xE3\x81\x8B\xE3\x81\xAA", 1, 1), "\xE3\x81\x8B\xE3\x81\xAA", std::pair<size_t, size_t>{1, 2},
       false},
      {editing_event("ab", 2, 0), "ab", std::pair<size_t, size_t>{2, 2}, false},
      {editing_event("ab", 0, 0), "ab", std::nullopt, false},
      {editing_event("ab", 2, 1), "ab", std::nullopt, true},
      {editing_event("", 0, 0), "", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " " + std::to_string(c.event.edit.start));
    // A new capture for each row, so that one row's warning cannot satisfy or spoil another's
    // check.
    test::LogCapture log;
    bridge_->handle_event(c.event);
    bridge_->take_frame_input();
    auto preedits = events_of<input::ImePreedit>(bridge_->frame_input());
    ASSERT_EQ(preedits.size(), 1u);
    EXPECT_EQ(preedits[0].text, c.text);
    EXPECT_EQ(preedits[0].cursor, c.cursor);
    EXPECT_EQ(log.contains("ignoring Preedit(\"ab\", Some((2, 3)))'s range because it is invalid"), c.warned);
  }
}

TEST_F(BridgeTest, DroppedFilesArriveForOneFrame) {
  std::vector<SDL_Event> events(4);
  events[0].type = SDL_DROPBEGIN;
  events[1].type = SDL_DROPFILE;
  // SDL passes a dropped path as a string from its own allocator, which the receiver must free;
  // SDL_strdup gives the test events the same kind of ownership.
  events[1].drop.file = SDL_strdup("/tmp/a b.txt");
  events[2].type = SDL_DROPFILE;
  events[2].drop.file = SDL_strdup("/tmp/c.png");
  events[3].type = SDL_DROPCOMPLETE;
  for (auto& e : events) {
    EXPECT_TRUE(bridge_->handle_event(e).repaint);
    // Released straight after handling, before the paths are compared below, so the bridge has to
    // have made its own copy by then.
    release_event_data(e);
  }
  EXPECT_EQ(events[1].drop.file, nullptr);
  bridge_->take_frame_input();
  const auto& dropped = bridge_->frame_input().dropped_files;
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].path, "/tmp/a b.txt");
  EXPECT_EQ(dropped[1].path, "/tmp/c.png");
  EXPECT_EQ(dropped[0].name, "");
  EXPECT_EQ(dropped[0].mime, "");
  bridge_->take_frame_input();
  EXPECT_TRUE(bridge_->frame_input().dropped_files.empty());
}

// The mouse's own motion, from real X input: once the pointer is inside,
// each move's delta arrives as it is.
TEST_F(BridgeTest, RawMotionOnceThePointerIsInside) {
  // A second connection, independent of SDL's, so the motion passes through the server and reaches
  // the window as a user's would.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  int x = 0, y = 0;
  // The target below is computed from the window's position, so the test waits until the window is
  // shown and the window manager has moved it off x = 0, where it was created.
  ASSERT_TRUE(test::eventually([&] {
    SDL_PumpEvents();
    SDL_GetWindowPosition(window_, &x, &y);
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) && x > 0;
  }));
  auto pump = [&] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) bridge_->handle_event(e);
  };
  // Screen -1 stands for the screen the pointer is on.
  XTestFakeMotionEvent(d, -1, x + 50, y + 50, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(test::eventually([&] {
    pump();
    return bridge_->pointer_pos() == (Vec2{50, 50});
  }));
  // Takes away any motion that came with entering the window, so that only the relative move below
  // is summed.
  bridge_->take_frame_input();
  XTestFakeRelativeMotionEvent(d, 3, 4, CurrentTime);
  XSync(d, False);
  Vec2 sum;
  EXPECT_TRUE(test::eventually([&] {
    pump();
    bridge_->take_frame_input();
    // The move may arrive split over several events or frames, so the deltas add up across polls
    // until they are exactly 3, 4.
    for (const auto& m : events_of<input::MouseMoved>(bridge_->frame_input())) {
      sum.x += m.delta.x;
      sum.y += m.delta.y;
    }
    return sum == Vec2{3, 4};
  })) << sum.x << ", " << sum.y;
  XCloseDisplay(d);
}

TEST_F(BridgeTest, NoRawMotionBeforeThePointerIsInside) {
  // The first motion carries the jump from wherever the pointer was, here 300, 200, which must not
  // count as movement.
  send({motion_event(10, 10, 300, 200)});
  bridge_->take_frame_input();
  EXPECT_TRUE(events_of<input::MouseMoved>(bridge_->frame_input()).empty());
  send({motion_event(12, 13, 2, 3)});
  bridge_->take_frame_input();
  auto moved = events_of<input::MouseMoved>(bridge_->frame_input());
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].delta, (Vec2{2, 3}));
}

// Cut, copy and paste asked for by command reach the field as the user's
// shortcuts would; a screenshot comes back as the next frame's input.
TEST_F(BridgeTest, RequestedActionsAreCarriedOut) {
  SDL_SetClipboardText("pasted");
  char buf[64] = "hello";
  auto field_frame = [&] { frame([&] { ImGui::InputText("##field", buf, sizeof buf); }); };
  field_frame();
  // A click to the right of the text puts the caret at its end, so the paste appends to "hello"
  // instead of landing inside it.
  send({motion_event(200, 15), button_event(true), button_event(false)});
  // The press and the release may take a frame each, and the field has to be active before the
  // paste is requested.
  for (int i = 0; i < 4; ++i) field_frame();
  bridge_->send_viewport_command(cmd::RequestPaste{});
  for (int i = 0; i < 6; ++i) field_frame();
  EXPECT_STREQ(buf, "hellopasted");

  bridge_->send_viewport_command(cmd::Screenshot{42});
  // This frame carries out the request in apply_frame_output; the image can be read only after the
  // following take_frame_input.
  frame();
  bridge_->take_frame_input();
  auto shots = events_of<input::Screenshot>(bridge_->frame_input());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].user_data, 42u);
  EXPECT_EQ(shots[0].width, 400);
  EXPECT_EQ(shots[0].height, 300);
  // Four bytes per pixel without row padding: 480000 bytes for the 400x300 window.
  EXPECT_EQ(shots[0].rgba.size(), 400u * 300u * 4u);
}

TEST(Keys, LogicalKeyFirstThenThePosition) {
  struct Case {
    SDL_Keycode sym;
    SDL_Scancode sc;
    std::optional<UiKey> key;
  };
  // The symbol decides when it has a UI key of its own, as '?' does on the slash key; otherwise
  // the position is tried. Caps Lock has a key by neither route and gives none. The keypad's Enter
  // shares a UI key with the main one.
  const Case cases[] = {
      {'c', SDL_SCANCODE_C, UiKey::C},
      {'j', SDL_SCANCODE_C, UiKey::J},                // a Latin layout means what it shows
      {0x441, SDL_SCANCODE_C, UiKey::C},              // Cyrillic: the key's position
      {'1', SDL_SCANCODE_1, UiKey::Num1},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, UiKey::Enter},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, UiKey::ShiftLeft},
      {SDLK_F24, SDL_SCANCODE_F24, UiKey::F24},
      {'?', SDL_SCANCODE_SLASH, UiKey::Questionmark},
      {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(active_ui_key(c.sym, c.sc), c.key) << c.sym;
}

}  // namespace
}  // namespace vk::bridge
