// Installs a family of the UI's font set into a Dear ImGui font atlas.
#pragma once

#include "i18n/fonts.h"

struct ImFont;
struct ImFontAtlas;

namespace vk::i18n {

// Adds the family's first font to the atlas as a new ImFont of the pixel size
// and merges each later font into it for the glyphs of its language (glyphs
// an earlier font has stay as they are). Fonts whose data cannot be read as
// a font are skipped. Returns the new font; null when no font of the family
// could be added. The atlas keeps its own copy of the font data, so the set
// may be dropped afterwards; the caller builds the atlas and its texture.
ImFont* add_font_family(ImFontAtlas& atlas, const FontSet& fonts, FontFamily family, float size_pixels);

// Builds the atlas and paints the symbols the UI shows that no font of the
// set carries (the hourglass of the status line), as glyphs of each font.
// Call after the last add_font_family and before the texture is made.
void build_with_drawn_symbols(ImFontAtlas& atlas, const FontSet& fonts);

}  // namespace vk::i18n
