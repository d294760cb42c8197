// The UI's look as themes see it: colours in premultiplied 8-bit form, the
// two styles (dark and light) with the mode that picks one, the per-context
// data store, and the mapping of a style onto Dear ImGui's style. Slots that
// ImGui has no place for stay here for the pages that read them.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "i18n/fonts.h"
#include "theme/theme_file.h"

struct ImGuiStyle;

namespace vk::theme {

using CornerRadius = std::array<uint8_t, 4>;  // nw, ne, sw, se

inline CornerRadius corners(uint8_t r) { return {r, r, r, r}; }

struct Stroke {
  float width = 0;
  PremulRgba color;

  bool operator==(const Stroke&) const = default;
};

// One interaction state of a widget.
struct WidgetVisuals {
  PremulRgba bg_fill;
  PremulRgba weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;  // text and icons on the widget
  CornerRadius corner_radius{};
  float expansion = 0;

  bool operator==(const WidgetVisuals&) const = default;
};

struct UiLook {
  PremulRgba window_fill;
  PremulRgba panel_fill;
  PremulRgba extreme_bg;
  PremulRgba faint_bg;
  PremulRgba code_bg;
  std::optional<PremulRgba> text_edit_bg;  // none: the extreme background
  std::optional<PremulRgba> text_color;    // recolours all text
  std::optional<PremulRgba> weak_text_color;
  PremulRgba selection_fill;
  Stroke selection_stroke;
  PremulRgba hyperlink;
  PremulRgba warn;
  PremulRgba error;
  Stroke window_stroke;
  CornerRadius window_corner_radius{};
  CornerRadius menu_corner_radius{};
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  bool button_frame = true;
  bool collapsing_header_frame = true;
  bool indent_has_left_vline = true;
  bool striped = false;
  bool slider_trailing_fill = false;

  bool operator==(const UiLook&) const = default;
};

struct TextStyle {
  float size = 0;
  i18n::FontFamily family = i18n::FontFamily::proportional;

  bool operator==(const TextStyle&) const = default;
};

struct UiSpacing {
  float item_spacing_x = 8;
  float item_spacing_y = 4;
  float button_padding_x = 4;
  float button_padding_y = 3;
  float indent = 21;
  float interact_height = 20;
  float slider_width = 100;
  float text_edit_width = 280;
  float animation_time = 1.0f / 12.0f;

  bool operator==(const UiSpacing&) const = default;
};

struct UiStyle {
  UiLook look;
  UiSpacing spacing;
  TextStyle heading{20, i18n::FontFamily::proportional};
  TextStyle body{15, i18n::FontFamily::proportional};
  TextStyle small{12, i18n::FontFamily::proportional};
  TextStyle button{15, i18n::FontFamily::proportional};
  TextStyle monospace{12, i18n::FontFamily::monospace};

  bool operator==(const UiStyle&) const = default;
};

enum class ThemeMode { dark, light };

struct ThemePresentation;

// The dark and light styles as they were before a schema-2 theme.
struct SavedStyles {
  std::shared_ptr<const UiStyle> dark;
  std::shared_ptr<const UiStyle> light;
};

using UiDataValue = std::variant<std::shared_ptr<const ThemePresentation>, SavedStyles, float>;

// Temporary values of the UI context, by key; never saved.
class UiDataStore {
 public:
  template <class T>
  const T* get(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
  }
  void insert(const std::string& key, UiDataValue value) { values_[key] = std::move(value); }
  void remove(const std::string& key) { values_.erase(key); }

 private:
  std::map<std::string, UiDataValue> values_;
};

inline constexpr const char* kPresentationKey = "vostel.theme.presentation.v2";
inline constexpr const char* kLegacyStylesKey = "vostel.theme.legacy.styles";
inline constexpr const char* kOpacityKey = "vostel.theme.opacity";

// What a theme changes of the UI context. The styles are shared so that the
// saved copies of a schema-2 theme cost nothing.
struct UiContext {
  ThemeMode mode = ThemeMode::dark;
  std::shared_ptr<const UiStyle> dark_style;
  std::shared_ptr<const UiStyle> light_style;
  i18n::FontSet fonts;
  UiDataStore data;
  // Bumped whenever the fonts are replaced, so the atlas is rebuilt only then.
  uint64_t fonts_generation = 0;

  UiContext();
  const UiStyle& style() const { return mode == ThemeMode::dark ? *dark_style : *light_style; }
  std::shared_ptr<const UiStyle>& style_slot(ThemeMode m) { return m == ThemeMode::dark ? dark_style : light_style; }
};

// ImGui's own looks turned into the slots above, and the default style.
UiLook default_dark_look();
UiLook default_light_look();
UiStyle default_style(ThemeMode mode);

// Each stored component times f, plus 0.5, clamped to 0..255, truncated.
PremulRgba scale_color(PremulRgba c, float f);

// Writes the style's colours (un-premultiplied), strokes, radii and spacing
// into an ImGui style, leaving its other values as they are.
void style_to_imgui(const UiStyle& style, ImGuiStyle& out);

}  // namespace vk::theme

namespace vk::theme {

// The look for an opaque window: the ten fills the opacity scales, at full
// alpha with their own colour, so the opacity never darkens the look.
UiLook with_opaque_fills(UiLook look);

}  // namespace vk::theme
