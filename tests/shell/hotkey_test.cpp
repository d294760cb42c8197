// The hotkey's key names and its watcher, driven by a stand-in keyboard.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/hotkey.h"
#include "support/test_support.h"

namespace vk::shell {
namespace {
using namespace std::chrono_literals;

TEST(HotkeyNames, AcceptedNamesAreStoredTrimmedAndLowerCased) {
  struct Case {
    std::string_view text;
    std::string_view stored;
    uint32_t code;
  };
  const Case cases[] = {
      {"Page Up", "page up", 0x21},  {"  PAGE UP ", "page up", 0x21}, {"page down", "page down", 0x22},
      {"A", "a", 0x41},              {"z", "z", 0x5A},                 {"0", "0", 0x30},
      {"9", "9", 0x39},              {"F1", "f1", 0x70},               {"f12", "f12", 0x7B},
      {";", ";", 0xBA},              {"`", "`", 0xC0},                 {"\\", "\\", 0xDC},
      {"'", "'", 0xDE},              {"\tReturn\n", "return", 0x0D},   {"escape", "escape", 0x1B},
      {"space", "space", 0x20},      {"Delete", "delete", 0x2E},       {"\u212A", "k", 0x4B},  // Kelvin sign
  };
  for (const auto& c : cases) {
    HotkeyState state;
    EXPECT_TRUE(parse_hotkey_text(state, c.text)) << c.text;
    EXPECT_EQ(state.current_key(), c.stored) << c.text;
    EXPECT_EQ(hotkey_virtual_key(c.stored), c.code) << c.text;
  }
}

TEST(HotkeyNames, RefusedNamesAreLoggedAndKeepTheOldKey) {
  test::LogCapture log;
  HotkeyState state;
  ASSERT_TRUE(parse_hotkey_text(state, "f2"));
  for (std::string_view text : {"f13", "page  up", "ctrl", "", " ", "\u00e9", "f0", "f01", "f+1", "mouse_left", "ab",
                                "page_up"}) {
    EXPECT_FALSE(parse_hotkey_text(state, text)) << text;
    EXPECT_EQ(state.current_key(), "f2") << text;
  }
  auto warnings = log.messages("warning");
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.front(), "cannot map 'f13' to a hotkey");
  EXPECT_EQ(warnings[1], "cannot map 'page  up' to a hotkey") << "the text as it was given";
}

// A keyboard whose keys the test holds and releases; it reports no changes,
// so the watcher polls it every 10 ms.
class FakeKeyboard : public KeySource {
 public:
  explicit FakeKeyboard(std::shared_ptr<std::atomic<uint32_t>> held) : held_(std::move(held)) {}
  bool is_down(uint32_t code) override { return held_->load() == code; }
  bool wait(std::chrono::milliseconds at_most) override {
    std::this_thread::sleep_for(std::min(at_most, 10ms));
    return true;
  }

 private:
  std::shared_ptr<std::atomic<uint32_t>> held_;
};

class HotkeyWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = events::make_channel<events::AppEvent>();
    rx_ = std::move(rx);
    spawn_hotkey_listener(state_, std::move(tx), visibility_,
                          [held = held_] { return std::make_unique<FakeKeyboard>(held); });
  }
  void TearDown() override { state_->stop.store(true); }

  // A toggle request arrives within the time.
  bool toggled(std::chrono::milliseconds time = 5s) {
    auto e = rx_.recv_for(time);
    return e && std::holds_alternative<ev::ToggleVisibility>(*e);
  }
  // Nothing arrives over several polling passes.
  bool quiet() {
    passes();
    return rx_.empty();
  }
  // The pump's part: the request was handled, the claim goes back.
  void handled() { visibility_->release(); }
  void hold(uint32_t code) { held_->store(code); }
  // Several polling passes, so the watcher sees the change.
  static void passes() { std::this_thread::sleep_for(80ms); }

  std::shared_ptr<HotkeyState> state_ = new_hotkey_state();
  std::shared_ptr<MainWindowVisibility> visibility_ = std::make_shared<MainWindowVisibility>();
  std::shared_ptr<std::atomic<uint32_t>> held_ = std::make_shared<std::atomic<uint32_t>>(0);
  events::Receiver<events::AppEvent> rx_;
};

TEST_F(HotkeyWatcher, EachPressSendsOneToggle) {
  ASSERT_TRUE(parse_hotkey_text(*state_, "f5"));
  passes();
  hold(0x74);
  EXPECT_TRUE(toggled());
  handled();
  EXPECT_TRUE(quiet()) << "held down: one press, one toggle";

  hold(0);
  passes();
  hold(0x74);
  EXPECT_TRUE(toggled());
  // A press while the first request is still on its way is dropped.
  hold(0);
  passes();
  hold(0x74);
  EXPECT_TRUE(quiet());
  handled();
}

TEST_F(HotkeyWatcher, NoKeyUntilOneIsAcceptedAndAChangedKeyHeldIsNoPress) {
  // A refused configured key leaves the watcher idle.
  EXPECT_FALSE(parse_hotkey_text(*state_, "f13"));
  hold(0x74);
  EXPECT_TRUE(quiet());

  // Capturing a key later works without a restart; held while it changes, it is no press.
  ASSERT_TRUE(parse_hotkey_text(*state_, "f5"));
  EXPECT_TRUE(quiet());
  hold(0);
  passes();
  hold(0x74);
  EXPECT_TRUE(toggled());
  handled();
}

TEST_F(HotkeyWatcher, StopsWhenAsked) {
  ASSERT_TRUE(parse_hotkey_text(*state_, "f5"));
  state_->stop.store(true);
  passes();
  hold(0x74);
  EXPECT_TRUE(quiet());
}

}  // namespace
}  // namespace vk::shell
