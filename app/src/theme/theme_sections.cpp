// The keys of every theme table, in the order the array form follows, and the
// reading rules of the two families: the legacy look leaves absent keys unset
// and skips unknown ones; the schema-2 tables fill in defaults and refuse them.
#include "theme/theme_read.h"

namespace vk::theme {

namespace t = vk::toml;

namespace {

// Texts accept a date-time as its TOML text, as the theme format always has.
t::Reader<std::string> text() { return t::string_reader({.accept_datetime = true}); }
// An absent key leaves the optional unset, which keeps "not written" apart from an empty text.
// Besides the legacy records, the top-level font and the schema-2 background use it, as neither
// has a default.
t::Reader<std::optional<std::string>> opt_text() { return t::optional_reader(text()); }
// The target holds 0 to 255, and that is the only limit on a radius: validate has no bound for
// corner radii in either family.
t::Reader<std::optional<uint8_t>> opt_radius() { return t::optional_reader(t::u8_reader()); }
// Legacy numbers get no range check at all. The bounds in validate cover the schema-2 tables only,
// even when a schema-2 file also carries a style or widgets table, so code that applies these
// values must cope with negative or very large ones.
t::Reader<std::optional<float>> opt_number() { return t::optional_reader(t::f32_reader()); }
// Three outcomes, not two: unset, true and false. Code that applies the flag must test for a value
// first, or an absent key would read as a written false.
t::Reader<std::optional<bool>> opt_flag() { return t::optional_reader(t::bool_reader()); }

// Arrays must give every field, and no more.
constexpr t::RecordOptions kLegacyExact{.refuse_short_array = true, .refuse_long_array = true};
// Unknown keys fail; a short array leaves the rest at their defaults.
constexpr t::RecordOptions kStrict{.refuse_unknown = true, .refuse_long_array = true};

// ---- legacy look ----

const t::RecordSpec<ThemeColors>& colors_spec() {
  using C = ThemeColors;
  // Built once on the first call and returned by reference, so its address stays valid for
  // file_spec. The order is part of the file format: in the array form the first text is accent
  // and the fourteenth is error, so a key inserted in the middle would shift the meaning of
  // existing arrays. Values are taken as plain text here; only validate looks at their colour
  // syntax, and only for schema 2.
  static const t::RecordSpec<C> spec{"struct ThemeColors",
                                     {
                                         t::field("accent", &C::accent, opt_text()),
                                         t::field("window_bg", &C::window_bg, opt_text()),
                                         t::field("panel_bg", &C::panel_bg, opt_text()),
                                         t::field("widget_bg", &C::widget_bg, opt_text()),
                                         t::field("extreme_bg", &C::extreme_bg, opt_text()),
                                         t::field("faint_bg", &C::faint_bg, opt_text()),
                                         t::field("code_bg", &C::code_bg, opt_text()),
                                         t::field("text_edit_bg", &C::text_edit_bg, opt_text()),
                                         t::field("text", &C::text, opt_text()),
                                         t::field("weak_text", &C::weak_text, opt_text()),
                                         t::field("selection_text", &C::selection_text, opt_text()),
                                         t::field("hyperlink", &C::hyperlink, opt_text()),
                                         t::field("warn", &C::warn, opt_text()),
                                         t::field("error", &C::error, opt_text()),
                                     },
                                     kLegacyExact};
  return spec;
}

const t::RecordSpec<ThemeStyle>& style_spec() {
  using S = ThemeStyle;
  // The array form needs exactly 21 values, and as TOML has no null, it cannot leave one unset; a
  // theme that sets only a few keys has to use the table form. Adding a key here makes existing
  // 21-value arrays too short, and they are then refused.
  static const t::RecordSpec<S> spec{
      "struct ThemeStyle",
      {
          t::field("window_corner_radius", &S::window_corner_radius, opt_radius()),
          t::field("menu_corner_radius", &S::menu_corner_radius, opt_radius()),
          t::field("widget_corner_radius", &S::widget_corner_radius, opt_radius()),
          t::field("window_stroke", &S::window_stroke, opt_text()),
          t::field("window_stroke_width", &S::window_stroke_width, opt_number()),
          t::field("selection_stroke", &S::selection_stroke, opt_text()),
          t::field("selection_stroke_width", &S::selection_stroke_width, opt_number()),
          t::field("item_spacing_x", &S::item_spacing_x, opt_number()),
          t::field("item_spacing_y", &S::item_spacing_y, opt_number()),
          t::field("button_padding_x", &S::button_padding_x, opt_number()),
          t::field("button_padding_y", &S::button_padding_y, opt_number()),
          t::field("indent", &S::indent, opt_number()),
          t::field("interact_height", &S::interact_height, opt_number()),
          t::field("slider_width", &S::slider_width, opt_number()),
          t::field("text_edit_width", &S::text_edit_width, opt_number()),
          t::field("animation_time", &S::animation_time, opt_number()),
          t::field("button_frame", &S::button_frame, opt_flag()),
          t::field("collapsing_header_frame", &S::collapsing_header_frame, opt_flag()),
          t::field("indent_has_left_vline", &S::indent_has_left_vline, opt_flag()),
          t::field("striped", &S::striped, opt_flag()),
          t::field("slider_trailing_fill", &S::slider_trailing_fill, opt_flag()),
      },
      kLegacyExact};
  return spec;
}

// One description serves all five widget states, so a key added here becomes available in each of
// them at once.
const t::RecordSpec<ThemeWidgetState>& widget_state_spec() {
  using W = ThemeWidgetState;
  // Stroke colour and stroke width are separate keys, so a theme can set one and leave the other
  // unset. The array form takes exactly eight values.
  static const t::RecordSpec<W> spec{"struct ThemeWidgetState",
                                     {
                                         t::field("bg_fill", &W::bg_fill, opt_text()),
                                         t::field("weak_bg_fill", &W::weak_bg_fill, opt_text()),
                                         t::field("bg_stroke", &W::bg_stroke, opt_text()),
                                         t::field("bg_stroke_width", &W::bg_stroke_width, opt_number()),
                                         t::field("fg_stroke", &W::fg_stroke, opt_text()),
                                         t::field("fg_stroke_width", &W::fg_stroke_width, opt_number()),
                                         t::field("corner_radius", &W::corner_radius, opt_radius()),
                                         t::field("expansion", &W::expansion, opt_number()),
                                     },
                                     kLegacyExact};
  return spec;
}

const t::RecordSpec<ThemeWidgets>& widgets_spec() {
  using W = ThemeWidgets;
  // Points at a function-local static, so it stays valid for the whole run. An array of two states
  // fills noninteractive and inactive and leaves the other three empty, while six entries are
  // refused. The early stop holds for this level only: a state that is itself written as an array
  // still needs all eight of its values.
  const auto* state = &widget_state_spec();
  // The one legacy record whose array form may stop early: missing states stay empty.
  static const t::RecordSpec<W> spec{"struct ThemeWidgets",
                                     {
                                         t::record_field("noninteractive", &W::noninteractive, state),
                                         t::record_field("inactive", &W::inactive, state),
                                         t::record_field("hovered", &W::hovered, state),
                                         t::record_field("active", &W::active, state),
                                         t::record_field("open", &W::open, state),
                                     },
                                     {.refuse_long_array = true}};
  return spec;
}

// ---- schema 2 ----

// Choices also take the one-entry-table form, `shell = { rail = {} }`.
template <class E, size_t N>
t::Reader<E> choice(const std::array<std::string_view, N>& names) {
  // The names carry no enum values, so they pair with the enumerators by position: "sidebar" is at
  // index 2, as is NavigationShell::Sidebar. Reordering either the enum or its name array alone
  // would silently change what a file means. E cannot be deduced and must be given by the caller;
  // N comes from the array.
  return t::enum_reader<E>(names, {.expected = "string only", .one_entry_table = true});
}

const t::RecordSpec<ThemeLayout>& layout_spec() {
  using L = ThemeLayout;
  // The record already holds its defaults when it is read, so an absent key changes nothing. Only
  // types are checked here: a navigation_width of 50 is read without error and then refused by
  // validate, whose lower bound is 64. The ids in navigation_order are read as plain texts that
  // validate does not look at, so whoever uses the list must expect unknown or repeated ones.
  static const t::RecordSpec<L> spec{
      "struct ThemeLayout",
      {
          t::field("shell", &L::shell, choice<NavigationShell>(kNavigationShellNames)),
          t::field("navigation_width", &L::navigation_width, t::f32_reader()),
          t::field("content_padding", &L::content_padding, t::f32_reader()),
          t::field("show_page_heading", &L::show_page_heading, t::bool_reader()),
          t::field("right_align_actions", &L::right_align_actions, t::bool_reader()),
          t::field("joined_actions", &L::joined_actions, t::bool_reader()),
          t::field("secondary_navigation_width", &L::secondary_navigation_width, t::f32_reader()),
          t::field("navigation_order", &L::navigation_order, t::list_reader(text())),
      },
      kStrict};
  return spec;
}

const t::RecordSpec<ThemeTypography>& typography_spec() {
  using T = ThemeTypography;
  // In the array form, [30.0, 16.0] sets heading and body and leaves small at 11 and button at 14;
  // a fifth value is refused. The order must therefore stay as it is, with new sizes added at the
  // end.
  static const t::RecordSpec<T> spec{"struct ThemeTypography",
                                     {
                                         t::field("heading", &T::heading, t::f32_reader()),
                                         t::field("body", &T::body, t::f32_reader()),
                                         t::field("small", &T::small, t::f32_reader()),
                                         t::field("button", &T::button, t::f32_reader()),
                                     },
                                     kStrict};
  return spec;
}

const t::RecordSpec<MapCardStyle>& map_card_spec() {
  using M = MapCardStyle;
  // The colours use text() and not opt_text(), so the record always has a string for validate to
  // check. The order here is that of the array form and differs from the order of the bounds
  // table: if both min_width and height are out of range, height is the one reported.
  static const t::RecordSpec<M> spec{"struct MapCardStyle",
                                     {
                                         t::field("surface", &M::surface, text()),
                                         t::field("border", &M::border, text()),
                                         t::field("selected_border", &M::selected_border, text()),
                                         t::field("corner_radius", &M::corner_radius, t::u8_reader()),
                                         t::field("padding", &M::padding, t::f32_reader()),
                                         t::field("min_width", &M::min_width, t::f32_reader()),
                                         t::field("image_height", &M::image_height, t::f32_reader()),
                                         t::field("height", &M::height, t::f32_reader()),
                                         t::field("horizontal", &M::horizontal, t::bool_reader()),
                                     },
                                     kStrict};
  return spec;
}

const t::RecordSpec<NavigationStyle>& navigation_spec() {
  using N = NavigationStyle;
  // The key "text" is a colour like surface and selected, and validate checks all three. The
  // member N::text and the helper text() share a name but have nothing to do with each other.
  static const t::RecordSpec<N> spec{"struct NavigationStyle",
                                     {
                                         t::field("icons", &N::icons, t::bool_reader()),
                                         t::field("surface", &N::surface, text()),
                                         t::field("selected", &N::selected, text()),
                                         t::field("text", &N::text, text()),
                                         t::field("height", &N::height, t::f32_reader()),
                                         t::field("corner_radius", &N::corner_radius, t::u8_reader()),
                                     },
                                     kStrict};
  return spec;
}

const t::RecordSpec<ThemeComponents>& components_spec() {
  using C = ThemeComponents;
  // Strictness applies at each level separately. A misspelt "map_cards" fails here and a misspelt
  // key within map_card fails in that record's own spec, while leaving out either table keeps all
  // of its defaults.
  static const t::RecordSpec<C> spec{"struct ThemeComponents",
                                     {
                                         t::record_field("map_card", &C::map_card, &map_card_spec()),
                                         t::record_field("navigation", &C::navigation, &navigation_spec()),
                                     },
                                     kStrict};
  return spec;
}

const t::RecordSpec<WorkshopLayout>& workshop_spec() {
  using W = WorkshopLayout;
  // The u8 reader lets columns be anything a byte can hold; validate then narrows it to 0–8 and
  // details_width to 240–420. The layout key takes the names in kWorkshopViewNames, so a new view
  // needs an enumerator and a name at the same position.
  static const t::RecordSpec<W> spec{"struct WorkshopLayout",
                                     {
                                         t::field("layout", &W::layout, choice<WorkshopView>(kWorkshopViewNames)),
                                         t::field("details_width", &W::details_width, t::f32_reader()),
                                         t::field("columns", &W::columns, t::u8_reader()),
                                     },
                                     kStrict};
  return spec;
}

const t::RecordSpec<ThemePages>& pages_spec() {
  // Workshop is the only page known here, and since the table is strict, a theme that names
  // another page under "pages" fails to load until a field for it is added.
  static const t::RecordSpec<ThemePages> spec{
      "struct ThemePages", {t::record_field("workshop", &ThemePages::workshop, &workshop_spec())}, kStrict};
  return spec;
}

const t::RecordSpec<ThemeAssets>& assets_spec() {
  // Background is the one optional in the schema-2 tables, because no default image exists. Unset
  // means no background, and validate then skips check_background_path.
  static const t::RecordSpec<ThemeAssets> spec{
      "struct ThemeAssets", {t::field("background", &ThemeAssets::background, opt_text())}, kStrict};
  return spec;
}

// ---- the file: unknown top-level keys are skipped in both schemas ----

const t::RecordSpec<ThemeFile>& file_spec() {
  using F = ThemeFile;
  // Building this spec builds the nested ones first, as each is requested inside the initialiser.
  // The nesting must stay free of cycles: a spec that led back to itself would re-enter its own
  // static initialisation, which is undefined behaviour. The colors, style and widgets tables are
  // read by the legacy rules in both schemas. For schema 1 the five strict tables have already
  // been erased by parse_theme_toml, which has also limited schema_version to 1 or 2.
  static const t::RecordSpec<F> spec{
      "struct ThemeFile",
      {
          t::field("schema_version", &F::schema_version, t::optional_reader(t::u32_reader())),
          t::record_field("layout", &F::layout, &layout_spec()),
          t::record_field("typography", &F::typography, &typography_spec()),
          t::record_field("components", &F::components, &components_spec()),
          t::record_field("pages", &F::pages, &pages_spec()),
          t::record_field("assets", &F::assets, &assets_spec()),
          t::field("base", &F::base, text()),
          t::record_field("colors", &F::colors, &colors_spec()),
          t::field("font", &F::font, opt_text()),
          t::record_field("style", &F::style, &style_spec()),
          t::record_field("widgets", &F::widgets, &widgets_spec()),
      }};
  return spec;
}

}  // namespace

// An empty result means success, the reverse of the Result types used elsewhere in the theme code.
// Values are written into the record as they are read, so after an error it may be partly filled
// and should be dropped, as parse_theme_toml does.
std::optional<toml::ReadError> read_theme_file(const toml::Value& doc, ThemeFile& out) {
  return t::read_record(file_spec(), doc, out);
}

}  // namespace vk::theme
