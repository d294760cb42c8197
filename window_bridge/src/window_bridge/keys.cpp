/*
 * Translates SDL's two codes for a key into one UiKey and decides which typed text counts as
 * printable. Runs of neighbouring codes are mapped by arithmetic and the rest by a switch; a code
 * found in neither gives nullopt. active_ui_key joins the two lookups, trying the layout's key
 * first and the position second. The text check is independent of the key lookups: it decodes
 * UTF-8 one character at a time and puts each through is_printable.
 */
#include "window_bridge/keys.h"

namespace vk::bridge {
namespace {

// Correct only while the UiKey members of a run stay adjacent and in the same order as SDL's
// codes: a member inserted between A and Z, for example, would shift later letters without a
// compile error. SDL_SCANCODE_C lies 2 after SDL_SCANCODE_A, so offset(UiKey::A, 2) gives
// UiKey::C.
UiKey offset(UiKey first, int n) { return static_cast<UiKey>(static_cast<int>(first) + n); }

}  // namespace

std::optional<UiKey> physical_ui_key(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return offset(UiKey::A, sc - SDL_SCANCODE_A);
  // SDL orders the digit row 1 to 9 and then 0, while UiKey puts Num0 before Num1, so zero cannot
  // join this range and is left to the switch.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return offset(UiKey::Num1, sc - SDL_SCANCODE_1);
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return offset(UiKey::Num1, sc - SDL_SCANCODE_KP_1);
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return offset(UiKey::F1, sc - SDL_SCANCODE_F1);
  // SDL's scancode for F13 does not directly follow F12, so the function keys need two ranges.
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return offset(UiKey::F13, sc - SDL_SCANCODE_F13);
  switch (sc) {
    case SDL_SCANCODE_0: case SDL_SCANCODE_KP_0: return UiKey::Num0;
    case SDL_SCANCODE_BACKSLASH: return UiKey::Backslash;
    case SDL_SCANCODE_COMMA: return UiKey::Comma;
    case SDL_SCANCODE_NONUSBACKSLASH: return UiKey::IntlBackslash;
    case SDL_SCANCODE_MINUS: case SDL_SCANCODE_KP_MINUS: return UiKey::Minus;
    case SDL_SCANCODE_PERIOD: return UiKey::Period;
    case SDL_SCANCODE_APOSTROPHE: return UiKey::Quote;
    case SDL_SCANCODE_SEMICOLON: return UiKey::Semicolon;
    case SDL_SCANCODE_SLASH: case SDL_SCANCODE_KP_DIVIDE: return UiKey::Slash;
    case SDL_SCANCODE_LALT: return UiKey::AltLeft;
    case SDL_SCANCODE_RALT: return UiKey::AltRight;
    case SDL_SCANCODE_BACKSPACE: return UiKey::Backspace;
    case SDL_SCANCODE_LCTRL: return UiKey::ControlLeft;
    case SDL_SCANCODE_RCTRL: return UiKey::ControlRight;
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return UiKey::Enter;
    case SDL_SCANCODE_LGUI: return UiKey::SuperLeft;
    case SDL_SCANCODE_RGUI: return UiKey::SuperRight;
    case SDL_SCANCODE_LSHIFT: return UiKey::ShiftLeft;
    case SDL_SCANCODE_RSHIFT: return UiKey::ShiftRight;
    case SDL_SCANCODE_SPACE: return UiKey::Space;
    case SDL_SCANCODE_TAB: return UiKey::Tab;
    case SDL_SCANCODE_DELETE: return UiKey::Delete;
    case SDL_SCANCODE_END: return UiKey::End;
    case SDL_SCANCODE_HOME: return UiKey::Home;
    case SDL_SCANCODE_INSERT: return UiKey::Insert;
    case SDL_SCANCODE_PAGEDOWN: return UiKey::PageDown;
    case SDL_SCANCODE_PAGEUP: return UiKey::PageUp;
    case SDL_SCANCODE_DOWN: return UiKey::ArrowDown;
    case SDL_SCANCODE_LEFT: return UiKey::ArrowLeft;
    case SDL_SCANCODE_RIGHT: return UiKey::ArrowRight;
    case SDL_SCANCODE_UP: return UiKey::ArrowUp;
    case SDL_SCANCODE_ESCAPE: return UiKey::Escape;
    case SDL_SCANCODE_COPY: return UiKey::Copy;
    case SDL_SCANCODE_CUT: return UiKey::Cut;
    case SDL_SCANCODE_PASTE: return UiKey::Paste;
    case SDL_SCANCODE_GRAVE: return UiKey::Backtick;
    case SDL_SCANCODE_LEFTBRACKET: return UiKey::OpenBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return UiKey::CloseBracket;
    case SDL_SCANCODE_EQUALS: return UiKey::Equals;
    // By position only the keypad has a plus key; on the main block plus is a shifted character,
    // which logical_ui_key recognises from the keycode.
    case SDL_SCANCODE_KP_PLUS: return UiKey::Plus;
    default: return std::nullopt;
  }
}

std::optional<UiKey> logical_ui_key(SDL_Keycode key) {
  // Character keys: SDL gives the character itself (letters in lower case).
  if (key >= 'a' && key <= 'z') return offset(UiKey::A, key - 'a');
  if (key >= 'A' && key <= 'Z') return offset(UiKey::A, key - 'A');
  // Character codes run from '0' to '9' as Num0 to Num9 do, so one range covers all ten digits
  // here, unlike with scancodes.
  if (key >= '0' && key <= '9') return offset(UiKey::Num0, key - '0');
  if (key >= SDLK_F1 && key <= SDLK_F12) return offset(UiKey::F1, key - SDLK_F1);
  if (key >= SDLK_F13 && key <= SDLK_F24) return offset(UiKey::F13, key - SDLK_F13);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return offset(UiKey::Num1, key - SDLK_KP_1);
  switch (key) {
    case ':': return UiKey::Colon;
    case ',': return UiKey::Comma;
    case '\\': return UiKey::Backslash;
    case '/': return UiKey::Slash;
    case '|': return UiKey::Pipe;
    case '?': return UiKey::Questionmark;
    case '!': return UiKey::Exclamationmark;
    case '[': return UiKey::OpenBracket;
    case ']': return UiKey::CloseBracket;
    case '{': return UiKey::OpenCurlyBracket;
    case '}': return UiKey::CloseCurlyBracket;
    case '`': return UiKey::Backtick;
    case '-': return UiKey::Minus;
    case '.': return UiKey::Period;
    case '+': return UiKey::Plus;
    case '=': return UiKey::Equals;
    case ';': return UiKey::Semicolon;
    case '\'': return UiKey::Quote;
    case SDLK_SPACE: return UiKey::Space;
    case SDLK_RETURN: case SDLK_RETURN2: case SDLK_KP_ENTER: return UiKey::Enter;
    case SDLK_TAB: return UiKey::Tab;
    case SDLK_DOWN: return UiKey::ArrowDown;
    case SDLK_LEFT: return UiKey::ArrowLeft;
    case SDLK_RIGHT: return UiKey::ArrowRight;
    case SDLK_UP: return UiKey::ArrowUp;
    case SDLK_END: return UiKey::End;
    case SDLK_HOME: return UiKey::Home;
    case SDLK_PAGEDOWN: return UiKey::PageDown;
    case SDLK_PAGEUP: return UiKey::PageUp;
    case SDLK_BACKSPACE: return UiKey::Backspace;
    case SDLK_COPY: return UiKey::Copy;
    case SDLK_CUT: return UiKey::Cut;
    case SDLK_DELETE: return UiKey::Delete;
    case SDLK_INSERT: return UiKey::Insert;
    case SDLK_PASTE: return UiKey::Paste;
    case SDLK_ESCAPE: return UiKey::Escape;
    case SDLK_AC_BACK: return UiKey::BrowserBack;
    case SDLK_KP_0: return UiKey::Num0;
    case SDLK_KP_PLUS: return UiKey::Plus;
    case SDLK_KP_MINUS: return UiKey::Minus;
    case SDLK_KP_DIVIDE: return UiKey::Slash;
    case SDLK_KP_PERIOD: return UiKey::Period;
    case SDLK_KP_EQUALS: return UiKey::Equals;
    // Modifiers and letters outside A to Z end here. The empty result matters to active_ui_key,
    // which takes it as the signal to go by position.
    default: return std::nullopt;
  }
}

std::optional<UiKey> active_ui_key(SDL_Keycode keycode, SDL_Scancode scancode) {
  // The layout wins where it has an answer: on a French layout the key at Q's position gives 'a'
  // and so UiKey::A. Left Shift has no logical entry, so its scancode supplies ShiftLeft.
  if (auto logical = logical_ui_key(keycode)) return logical;
  return physical_ui_key(scancode);
}

bool is_printable(char32_t c) {
  bool private_use = (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
  // Space (0x20) is the lowest character accepted, so tab and line breaks are refused.
  return !private_use && c >= 0x20 && c != 0x7F;
}

bool text_is_printable(std::string_view s) {
  if (s.empty()) return false;
  // A small UTF-8 decoder: an invalid byte counts as not printable.
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The leading bits of the first byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // stray continuation byte such as 0x80 matches no pattern and gets 0, which the next line
    // rejects.
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // The length test also keeps the inner loop from reading past the end when the text stops in
    // the middle of a character.
    if (len == 0 || i + len > s.size()) return false;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
      auto cont = static_cast<unsigned char>(s[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: for 0xC3 0xA9 the first byte leaves 3, and (3 << 6)
      // | 0x29 is 0xE9.
      c = (c << 6) | (cont & 0x3F);
    }
    if (!is_printable(c)) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

}  // namespace vk::bridge
