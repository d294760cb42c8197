// Small icons painted with lines, for symbols the UI font cannot hold
// (characters beyond U+FFFF, such as the wastebasket).
#pragma once

#include <cstdint>

struct ImDrawList;
struct ImVec2;

namespace vk::ui {

enum class UiIcon { wastebasket, folder, cloud };

// A button the size of a text line showing the icon in the colour (RGBA);
// clicked this frame.
bool icon_button(const char* id, UiIcon icon, uint32_t colour);

// Paints the icon into the square at `min` with sides of `size` (colour RGBA).
void paint_icon(ImDrawList* draw, UiIcon icon, const ImVec2& min, float size, uint32_t colour);

}  // namespace vk::ui
