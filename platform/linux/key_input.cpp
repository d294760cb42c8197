/*
 * Injects key presses and releases through the X server's XTest extension. A key is named either
 * by a virtual-key code, which send_key maps to a key code itself, or by a character, for which
 * key_for_char finds the key code and Shift state that the caller then passes to send_char_key.
 * The injector owns its display connection.
 */
#include "vk/platform/key_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual_keys.h"

namespace vk::platform {
namespace {

class XKeyInjector final : public KeyInjector {
 public:
  explicit XKeyInjector(Display* display) : display_(display) {}
  ~XKeyInjector() override { XCloseDisplay(display_); }

  bool send_key(uint32_t virtual_key, bool down) override {
    // The first keysym that the keyboard mapping has a key for is used; if none has one, nothing
    // is sent and the result is false.
    for (KeySym sym : x11::keysyms_for_virtual_key(virtual_key)) {
      if (KeyCode code = XKeysymToKeycode(display_, sym)) {
        send_char_key(code, down);
        return true;
      }
    }
    return false;
  }

  std::optional<CharKey> key_for_char(char32_t c) override {
    const xkb_keysym_t sym = xkb_utf32_to_keysym(c);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    XkbStateRec state{};
    // The search covers just the active layout group, so the key found yields the character under
    // the layout now in use.
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display_, &min_code, &max_code);
    // The second and fourth levels add Shift. AltGr is never sent: only
    // Shift goes with a typed key.
    for (int code = min_code; code <= max_code; ++code) {
      for (unsigned level = 0; level < 4; ++level) {
        if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), state.group, level) == sym) {
          // Levels count from 0, so 1 and 3 are the shifted ones. Lower codes and levels are tried
          // first.
          return CharKey{static_cast<uint32_t>(code), level == 1 || level == 3};
        }
      }
    }
    return std::nullopt;
  }

  // Here key is an X key code, as key_for_char returns it, not a virtual-key code.
  void send_char_key(uint32_t key, bool down) override {
    XTestFakeKeyEvent(display_, key, down ? True : False, CurrentTime);
    // Pauses between presses only count when each press has left.
    XFlush(display_);
  }

 private:
  Display* display_;
};

}  // namespace

std::unique_ptr<KeyInjector> KeyInjector::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<XKeyInjector>(display);
}

}  // namespace vk::platform
