// The overlay's one text face, the program's embedded UI font (regular and
// bold), handed to pango through a private font configuration: painting and
// measuring never depend on the fonts installed on the machine.
#pragma once

#include <string_view>

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;

namespace vk::overlay {

// This thread's font map over the embedded faces (pango's maps are not
// thread-safe); made on first use and kept for the thread's life.
PangoFontMap* overlay_font_map();

// The face at a pixel size (at least 6, at most 4096), regular or bold. The
// caller frees it with pango_font_description_free.
PangoFontDescription* overlay_font(float size_px, bool bold);

// Sets the layout's text; bytes that are not UTF-8 become U+FFFD.
void set_layout_text(PangoLayout* layout, std::string_view text);

// The width of the text in pixels, trailing spaces included; 0 for the empty text.
float measure_text_width(std::string_view text, float size_px, bool bold);

}  // namespace vk::overlay
