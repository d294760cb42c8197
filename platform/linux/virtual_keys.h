// The program's virtual-key codes (the Windows codes) as X key symbols: one
// table for the key watcher, the key state and key injection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace vk::platform::x11 {

// The X keys behind one virtual-key code (a code can stand for more than one
// key, such as Enter on the main block and on the keypad); the first is the
// one sent. Empty for mouse buttons and codes without a key.
std::vector<KeySym> keysyms_for_virtual_key(uint32_t vk);

}  // namespace vk::platform::x11
