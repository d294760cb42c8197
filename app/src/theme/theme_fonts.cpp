/*
 * Fills an ImGui atlas with the fonts a style asks for, one per distinct family and size, and
 * remembers the last inputs to tell when that work is due again. FontBuildKey compares fonts and
 * sizes by value and never touches the atlas itself.
 */
#include "theme/theme_fonts.h"

#include <imgui.h>

#include <map>
#include <utility>

#include "i18n/font_atlas.h"

namespace vk::theme {

namespace {

bool same_fonts(const i18n::FontSet& a, const i18n::FontSet& b) {
  if (a.families != b.families || a.font_data.size() != b.font_data.size()) return false;
  for (auto ia = a.font_data.begin(), ib = b.font_data.begin(); ia != a.font_data.end(); ++ia, ++ib) {
    if (ia->first != ib->first || ia->second.face_index != ib->second.face_index) return false;
    const auto& x = ia->second.bytes;
    const auto& y = ib->second.bytes;
    // Contents are compared only when the pointers differ and neither is null; null against
    // non-null is a difference.
    if (x != y && (!x || !y || *x != *y)) return false;
  }
  return true;
}

bool same_sizes(const UiStyle& a, const UiStyle& b) {
  return a.body == b.body && a.heading == b.heading && a.small == b.small && a.button == b.button &&
         a.monospace == b.monospace;
}

}  // namespace

ThemeFonts build_theme_fonts(ImFontAtlas& atlas, const i18n::FontSet& fonts, const UiStyle& style) {
  // Destroys the atlas's earlier fonts, so ImFont pointers from a previous build must no longer be
  // used.
  atlas.Clear();
  std::map<std::pair<i18n::FontFamily, float>, ImFont*> made;
  auto font = [&](const TextStyle& t) {
    auto key = std::make_pair(t.family, t.size);
    auto it = made.find(key);
    if (it != made.end()) return it->second;
    ImFont* f = i18n::add_font_family(atlas, fonts, t.family, t.size);
    // A null result is stored too, so a failed pair is not tried again.
    made.emplace(key, f);
    return f;
  };
  ThemeFonts out;
  out.body = font(style.body);
  out.monospace = font(style.monospace);
  out.heading = font(style.heading);
  out.small = font(style.small);
  out.button = font(style.button);
  // Only body gets a fallback; the other fonts may stay null.
  if (!out.body) out.body = atlas.AddFontDefault();
  i18n::build_with_drawn_symbols(atlas, fonts);
  return out;
}

bool FontBuildKey::update(const i18n::FontSet& fonts, const UiStyle& style) {
  const bool changed = !built_ || !same_sizes(sizes_, style) || !same_fonts(fonts_, fonts);
  // Kept even when equal, so the next call compares shared bytes by pointer alone.
  built_ = true;
  fonts_ = fonts;
  sizes_ = style;
  return changed;
}

}  // namespace vk::theme
