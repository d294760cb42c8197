#include "window_bridge/bridge.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <functional>

#include "support/test_support.h"
#include "support/x_server.h"

namespace vk::bridge {
namespace {

// One private X server with a window manager, and SDL video on it, for every
// test of this suite.
class SdlVideo : public ::testing::Environment {
 public:
  void SetUp() override {
    x_ = std::make_unique<test::XServer>(test::XServer::Options{.window_manager = true});
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  void TearDown() override {
    SDL_Quit();
    x_.reset();
  }

 private:
  std::unique_ptr<test::XServer> x_;
};
[[maybe_unused]] auto* const kVideo = ::testing::AddGlobalTestEnvironment(new SdlVideo);

SDL_Event key_event(bool down, SDL_Keycode sym, SDL_Scancode sc, uint16_t mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event text_event(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  return e;
}

SDL_Event motion_event(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event button_event(bool down, uint8_t button = SDL_BUTTON_LEFT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

SDL_Event wheel_event(float x, float y, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

// A real window and UI context with a bridge between them; frames run the
// UI without drawing it.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = SDL_CreateWindow("bridge test", 0, 0, 400, 300, SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    bridge_ = std::make_unique<WindowBridge>(window_, ctx_);
  }
  void TearDown() override {
    bridge_.reset();
    ImGui::DestroyContext(ctx_);
    SDL_DestroyWindow(window_);
  }

  void send(std::initializer_list<SDL_Event> events) {
    for (const auto& e : events) bridge_->handle_event(e);
  }
  void frame(const std::function<void()>& ui = [] {}) {
    bridge_->take_frame_input();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
    ui();
    ImGui::End();
    ImGui::Render();
    bridge_->apply_frame_output();
  }
  // A single-line field, clicked to the right of its text; the events come
  // once it is being edited, and frames run until they are all taken.
  std::string edit_field(std::string start, const std::vector<SDL_Event>& events) {
    char buf[128];
    std::strncpy(buf, start.c_str(), sizeof buf);
    for (int i = 0; i < 12; ++i) {
      // The window must exist for a frame before the pointer can reach it.
      if (i == 1) send({motion_event(200, 15), button_event(true), button_event(false)});
      if (i == 4) {
        for (const auto& e : events) bridge_->handle_event(e);
      }
      frame([&] { ImGui::InputText("##field", buf, sizeof buf); });
    }
    return buf;
  }

  SDL_Window* window_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  std::unique_ptr<WindowBridge> bridge_;
};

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SDL_SetClipboardText("unchanged");
    EXPECT_EQ(edit_field("hello", c.events), c.field);
    char* clip = SDL_GetClipboardText();
    EXPECT_EQ(std::string(clip), c.clipboard.empty() ? "unchanged" : c.clipboard);
    SDL_free(clip);
  }
}

TEST_F(BridgeTest, PastedLineBreaksArriveAsLineFeeds) {
  SDL_SetClipboardText("one\r\ntwo\rthree");
  frame();
  EXPECT_STREQ(ImGui::GetClipboardText(), "one\ntwo\rthree");
  SDL_SetClipboardText("");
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
  SDL_Cursor* icon_cursor = SDL_GetCursor();

  auto pixels = [](size_t w, size_t h) { return std::make_shared<const std::vector<uint8_t>>(w * h * 4, 0xff); };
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
  EXPECT_EQ(SDL_GetCursor(), icon_cursor);
  EXPECT_TRUE(log.contains("cursor bitmap is invalid; using the cursor icon instead"));

  struct Case {
    CursorBitmap bitmap;
    bool ok;
  };
  const Case cases[] = {
      {{pixels(2049, 1), 2049, 1, 0, 0}, false},
      {{pixels(2048, 2048), 2048, 2048, 0, 0}, true},
      {{std::make_shared<const std::vector<uint8_t>>(4 * 4 * 4 - 1, 0), 4, 4, 0, 0}, false},
      {{pixels(4, 3), 4, 4, 0, 0}, false},
      {{pixels(4, 4), 4, 4, 3, 4}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!cursor_bitmap_problem(c.bitmap).has_value(), c.ok) << c.bitmap.width << "x" << c.bitmap.height;
  }
}

TEST(Keys, LogicalKeyFirstThenThePosition) {
  struct Case {
    SDL_Keycode sym;
    SDL_Scancode sc;
    std::optional<UiKey> key;
  };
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
