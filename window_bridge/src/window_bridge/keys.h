// Keys as the UI sees them: SDL's logical key (the layout's meaning) and
// physical key (the position, by scancode) translated to one UI key, and the
// rule for which typed text reaches the UI.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace vk::bridge {

// The UI's logical keys, in this order; the value indexes the UI's key-down table.
enum class UiKey : uint16_t {
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp, Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End,
  PageUp, PageDown, Copy, Cut, Paste, Colon, Comma, Backslash, Slash, Pipe, Questionmark, Exclamationmark,
  OpenBracket, CloseBracket, OpenCurlyBracket, CloseCurlyBracket, Backtick, Minus, Period, Plus, Equals, Semicolon,
  Quote, Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9, A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P,
  Q, R, S, T, U, V, W, X, Y, Z, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18,
  F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35, BrowserBack, ShiftLeft,
  ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft, SuperRight, IntlBackslash,
  Count
};

// The key at this position (the physical key), whatever the layout.
std::optional<UiKey> physical_ui_key(SDL_Scancode scancode);

// The key this layout gives (named keys and single characters); none for
// keys the UI has no name for, such as a Cyrillic letter or a modifier.
std::optional<UiKey> logical_ui_key(SDL_Keycode keycode);

// The logical key, or the physical one when the layout's key has no UI key:
// so Ctrl+C copies on a Cyrillic layout through the key at C's position.
std::optional<UiKey> active_ui_key(SDL_Keycode keycode, SDL_Scancode scancode);

// A character that may be typed into the UI: not a control character, not
// DEL, not in a private-use area.
bool is_printable(char32_t c);

// True when the text is not empty and every character is printable.
bool text_is_printable(std::string_view utf8);

}  // namespace vk::bridge
