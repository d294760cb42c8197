// The keyboard's state right now, whichever window has the focus: keys are
// named by the program's virtual-key codes (the Windows codes), which this
// layer maps to the window system's keys. A watcher can also sleep until a
// key changes, so watching costs nothing while nobody types.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace vk::platform {

class KeyboardState {
 public:
  // A reader with its own connections to the default display; null when
  // there is no display. Use it from one thread.
  static std::unique_ptr<KeyboardState> open();
  virtual ~KeyboardState() = default;

  // The key or mouse button with this virtual-key code is held now. False
  // for codes that name no key on this keyboard.
  virtual bool is_down(uint32_t virtual_key) = 0;

  // Returns when a key may have been pressed or released, at the latest
  // after at_most; false when no key changed meanwhile, so the state need not
  // be read. Where the display cannot report key changes, this waits one
  // polling period of 10 ms instead and says a key may have changed.
  virtual bool wait_for_change(std::chrono::milliseconds at_most) = 0;

  // Ends a wait_for_change in progress, or the next one, at once (it then
  // says a key may have changed). The one call safe from any thread.
  virtual void interrupt() = 0;
};

}  // namespace vk::platform
