// Key presses sent to whichever window has the keyboard focus, as if typed:
// keys named by the program's virtual-key codes, and the key that types a
// character in the keyboard's active layout.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace vk::platform {

class KeyInjector {
 public:
  // An injector with its own connection to the default display; null when
  // there is no display or it cannot take synthetic input. Use it from one
  // thread.
  static std::unique_ptr<KeyInjector> open();
  virtual ~KeyInjector() = default;

  // Presses or releases the key of a virtual-key code; false (nothing sent)
  // when the keyboard has no key for it. Sent at once, not buffered.
  virtual bool send_key(uint32_t virtual_key, bool down) = 0;

  // A key of the layout and whether Shift must be held to type with it.
  struct CharKey {
    uint32_t key = 0;
    bool shift = false;
  };
  // The first key typing the character in the active layout group without
  // AltGr; none when no key carries it.
  virtual std::optional<CharKey> key_for_char(char32_t c) = 0;
  // Presses or releases a key found by key_for_char.
  virtual void send_char_key(uint32_t key, bool down) = 0;
};

}  // namespace vk::platform
