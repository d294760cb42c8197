// The theme's fonts in ImGui's atlas: one atlas font per text size and family,
// rebuilt only when the font definitions or the sizes change.
#pragma once

#include "i18n/fonts.h"
#include "theme/ui_style.h"

struct ImFont;
struct ImFontAtlas;

namespace vk::theme {

struct ThemeFonts {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* small = nullptr;
  ImFont* button = nullptr;
  ImFont* monospace = nullptr;
};

// Clears the atlas and adds the style's text sizes; text styles of one size
// and family share a font. The caller builds the atlas's texture.
ThemeFonts build_theme_fonts(ImFontAtlas& atlas, const i18n::FontSet& fonts, const UiStyle& style);

// What the atlas was last built from; tells whether a new build is needed.
class FontBuildKey {
 public:
  // True when the atlas must be built again for these; remembers them either way.
  bool update(const i18n::FontSet& fonts, const UiStyle& style);

 private:
  bool built_ = false;
  i18n::FontSet fonts_;
  UiStyle sizes_;
};

}  // namespace vk::theme
