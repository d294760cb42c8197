// Small icons painted with lines, for symbols the UI font cannot hold
// (characters beyond U+FFFF, such as the wastebasket).
#pragma once

#include <cstdint>

namespace vk::ui {

enum class UiIcon { wastebasket };

// A button the size of a text line showing the icon in the colour (RGBA);
// clicked this frame.
bool icon_button(const char* id, UiIcon icon, uint32_t colour);

}  // namespace vk::ui
