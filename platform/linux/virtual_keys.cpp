/*
 * Letters, digits and F1 to F12 are computed from their offset in a consecutive range, and the
 * other keys come from a switch.
 */
#include "virtual_keys.h"

#include <X11/keysym.h>

namespace vk::platform::x11 {

std::vector<KeySym> keysyms_for_virtual_key(uint32_t vk) {
  // Lower case is the symbol a letter key gives without Shift: 0x43 is 2 past 'A' and yields XK_c.
  if (vk >= 'A' && vk <= 'Z') return {XK_a + (vk - 'A')};
  if (vk >= '0' && vk <= '9') return {XK_0 + (vk - '0')};
  if (vk >= 0x70 && vk <= 0x7B) return {XK_F1 + (vk - 0x70)};
  switch (vk) {
    case 0x08: return {XK_BackSpace};
    // Shift with Tab commonly yields ISO_Left_Tab, so both symbols are listed.
    case 0x09: return {XK_Tab, XK_ISO_Left_Tab};
    case 0x0D: return {XK_Return, XK_KP_Enter};
    // These codes name no side, so they list left and right; 0xA0 to 0xA5 name one side each.
    case 0x10: return {XK_Shift_L, XK_Shift_R};
    case 0x11: return {XK_Control_L, XK_Control_R};
    // AltGr on many layouts is ISO_Level3_Shift instead of Alt_R, hence both here and under 0xA5.
    case 0x12: return {XK_Alt_L, XK_Alt_R, XK_ISO_Level3_Shift};
    case 0x13: return {XK_Pause};
    case 0x14: return {XK_Caps_Lock};
    case 0x1B: return {XK_Escape};
    case 0x20: return {XK_space};
    case 0x21: return {XK_Prior};
    case 0x22: return {XK_Next};
    case 0x23: return {XK_End};
    case 0x24: return {XK_Home};
    case 0x25: return {XK_Left};
    case 0x26: return {XK_Up};
    case 0x27: return {XK_Right};
    case 0x28: return {XK_Down};
    case 0x2C: return {XK_Print};
    case 0x2D: return {XK_Insert};
    case 0x2E: return {XK_Delete};
    case 0x5B: return {XK_Super_L};
    case 0x5C: return {XK_Super_R};
    case 0x90: return {XK_Num_Lock};
    case 0x91: return {XK_Scroll_Lock};
    case 0xA0: return {XK_Shift_L};
    case 0xA1: return {XK_Shift_R};
    case 0xA2: return {XK_Control_L};
    case 0xA3: return {XK_Control_R};
    case 0xA4: return {XK_Alt_L};
    case 0xA5: return {XK_Alt_R, XK_ISO_Level3_Shift};
    // Punctuation is given by its unshifted symbol on a US layout.
    case 0xBA: return {XK_semicolon};
    case 0xBB: return {XK_equal};
    case 0xBC: return {XK_comma};
    case 0xBD: return {XK_minus};
    case 0xBE: return {XK_period};
    case 0xBF: return {XK_slash};
    case 0xC0: return {XK_grave};
    case 0xDB: return {XK_bracketleft};
    case 0xDC: return {XK_backslash};
    case 0xDD: return {XK_bracketright};
    case 0xDE: return {XK_apostrophe};
    default: return {};
  }
}

}  // namespace vk::platform::x11
