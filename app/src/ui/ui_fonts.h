// The UI's fonts beyond the default one, shared by every window's context
// (they live in the one font atlas): headings and monospace text.
#pragma once

struct ImFont;

namespace vk::ui {

struct UiFonts {
  ImFont* heading = nullptr;  // null: the default font
  ImFont* monospace = nullptr;
  ImFont* small = nullptr;   // null: the default font
  ImFont* button = nullptr;  // null: the default font
};

// UI thread only; set once the atlas holds them.
const UiFonts& ui_fonts();
void set_ui_fonts(const UiFonts& fonts);

}  // namespace vk::ui
