// gtest before Xlib, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <thread>

#include "input/key_capture.h"
#include "input/key_send.h"
#include "support/test_support.h"
#include "support/x_server.h"
#include "vk/platform/key_input.h"
#include "vk/platform/key_state.h"

namespace vk::input {
namespace {

using test::eventually;

TEST(KeyInput, SentKeysAndMouseButtonsReadAsHeld) {
  test::XServer x;
  auto keyboard = platform::KeyboardState::open();
  auto out = platform::KeyInjector::open();
  ASSERT_TRUE(keyboard && out);

  ASSERT_TRUE(out->send_key(32, true));
  EXPECT_TRUE(eventually([&] { return keyboard->is_down(32); }));
  EXPECT_FALSE(keyboard->is_down('A'));
  out->send_key(32, false);
  EXPECT_TRUE(eventually([&] { return !keyboard->is_down(32); }));
  EXPECT_FALSE(out->send_key(7, true));  // no key has this code

  // The side buttons are buttons 8 and 9 of the pointer.
  ASSERT_EQ(x.run({"xdotool", "mousedown", "8"}).status, 0);
  EXPECT_TRUE(eventually([&] { return keyboard->is_down(5); }));
  EXPECT_FALSE(keyboard->is_down(6));
  ASSERT_EQ(x.run({"xdotool", "mouseup", "8"}).status, 0);
  EXPECT_TRUE(eventually([&] { return !keyboard->is_down(5); }));
}

TEST(KeyInput, CharactersFindTheirKeyAndShift) {
  test::XServer x;
  auto out = platform::KeyInjector::open();
  ASSERT_TRUE(out);
  auto h = out->key_for_char(U'h');
  auto big_h = out->key_for_char(U'H');
  ASSERT_TRUE(h && big_h);
  EXPECT_EQ(h->key, big_h->key);
  EXPECT_FALSE(h->shift);
  EXPECT_TRUE(big_h->shift);
  auto bang = out->key_for_char(U'!');
  ASSERT_TRUE(bang);
  EXPECT_TRUE(bang->shift);
  EXPECT_EQ(out->key_for_char(U'\u4E2D'), std::nullopt);  // no key of the layout types it
}

TEST(KeyInput, NamedKeysThroughTheThreadsOwnConnection) {
  test::XServer x;
  // The thread's own connection opens on first use and closes with the
  // thread, while the server still runs.
  std::thread([&] {
    EXPECT_FALSE(is_key_name_pressed("space"));
    ASSERT_EQ(x.run({"xdotool", "keydown", "space"}).status, 0);
    EXPECT_TRUE(eventually([] { return is_key_name_pressed("space"); }));
    EXPECT_FALSE(is_key_name_pressed("enter"));
    ASSERT_EQ(x.run({"xdotool", "keyup", "space"}).status, 0);
    EXPECT_TRUE(eventually([] { return !is_key_name_pressed("Space"); }));
    EXPECT_FALSE(send_key_tap("nokey"));
  }).join();
}

}  // namespace
}  // namespace vk::input
