// apply_theme and its neighbours: the source is read and checked first and the
// presentation installed, so that every failure comes before the look changes.
#include "theme/apply_theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "embedded/assets.h"
#include "theme/theme_background.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::theme {

namespace fs = std::filesystem;

namespace {

// A theme font larger than this is no font anyone meant to load.
constexpr size_t kFontFileCap = size_t{64} << 20;

// Full alpha, so the premultiplied channels equal the plain ones.
constexpr PremulRgba rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

// The palette of built-in "Light" and also the starting point for theme files with a light base.
// What is not assigned here keeps the value of the default light look.
UiLook light_palette_look() {
  UiLook l = default_light_look();
  l.window_fill = rgb(0xD8, 0xDA, 0xDD);
  l.panel_fill = rgb(0xCF, 0xD2, 0xD6);
  l.faint_bg = rgb(0xC9, 0xCC, 0xD1);
  l.extreme_bg = rgb(0xC2, 0xC6, 0xCB);
  l.code_bg = rgb(0xC4, 0xC8, 0xCD);
  l.text_edit_bg = rgb(0xC7, 0xCA, 0xCF);
  for (WidgetVisuals* w : {&l.noninteractive, &l.inactive, &l.open}) w->bg_fill = w->weak_bg_fill = rgb(0xC5, 0xC9, 0xCE);
  l.hovered.bg_fill = l.hovered.weak_bg_fill = rgb(0xB6, 0xC5, 0xD4);
  l.active.bg_fill = l.active.weak_bg_fill = rgb(0x9F, 0xB6, 0xCA);
  return l;
}

// Negative, NaN and endless numbers all become 0.
float non_negative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

// Calls set with the parsed colour. An unset or unparsable text leaves the target as it was, so
// one bad colour in a theme does not make the theme fail.
template <class F>
void with_color(const std::optional<std::string>& text, F&& set) {
  if (!text) return;
  if (auto c = parse_theme_color(*text)) set(*c);
}

// Order matters: the broad colours come first and derive others, then the specific ones overwrite
// them. With window_bg alone, extreme_bg becomes that colour scaled by 0.7; when the theme also
// gives extreme_bg, the later line replaces the derived value. The same holds for panel_bg and
// faint_bg.
void apply_colors(UiLook& l, const ThemeColors& c) {
  with_color(c.window_bg, [&](PremulRgba v) {
    l.window_fill = v;
    l.extreme_bg = scale_color(v, 0.7f);
  });
  with_color(c.panel_bg, [&](PremulRgba v) {
    l.panel_fill = v;
    l.faint_bg = scale_color(v, 1.2f);
  });
  with_color(c.widget_bg, [&](PremulRgba v) {
    for (WidgetVisuals* w : {&l.noninteractive, &l.inactive, &l.open}) w->bg_fill = w->weak_bg_fill = v;
  });
  with_color(c.extreme_bg, [&](PremulRgba v) { l.extreme_bg = v; });
  with_color(c.faint_bg, [&](PremulRgba v) { l.faint_bg = v; });
  with_color(c.code_bg, [&](PremulRgba v) { l.code_bg = v; });
  with_color(c.text_edit_bg, [&](PremulRgba v) { l.text_edit_bg = v; });
  // One accent colours the selection and the active widgets in full and the hovered ones at 0.85.
  // The widget_bg step leaves those two states alone, so the two settings do not compete.
  with_color(c.accent, [&](PremulRgba v) {
    l.selection_fill = v;
    l.active.bg_fill = l.active.weak_bg_fill = v;
    l.hovered.bg_fill = l.hovered.weak_bg_fill = scale_color(v, 0.85f);
  });
  with_color(c.text, [&](PremulRgba v) { l.text_color = v; });
  with_color(c.weak_text, [&](PremulRgba v) { l.weak_text_color = v; });
  // Shares its target with the style section's selection_stroke, which apply_theme applies later
  // and which therefore wins when both are given.
  with_color(c.selection_text, [&](PremulRgba v) { l.selection_stroke.color = v; });
  with_color(c.hyperlink, [&](PremulRgba v) { l.hyperlink = v; });
  with_color(c.warn, [&](PremulRgba v) { l.warn = v; });
  with_color(c.error, [&](PremulRgba v) { l.error = v; });
}

// Overrides only what the theme sets. The widget corner radius goes to all five states here; a
// state's own radius can still replace it in apply_widget_state.
void apply_style_look(UiLook& l, const ThemeStyle& s) {
  if (s.window_corner_radius) l.window_corner_radius = corners(*s.window_corner_radius);
  if (s.menu_corner_radius) l.menu_corner_radius = corners(*s.menu_corner_radius);
  if (s.widget_corner_radius) {
    for (WidgetVisuals* w : {&l.noninteractive, &l.inactive, &l.hovered, &l.active, &l.open}) {
      w->corner_radius = corners(*s.widget_corner_radius);
    }
  }
  with_color(s.window_stroke, [&](PremulRgba v) { l.window_stroke.color = v; });
  if (s.window_stroke_width) l.window_stroke.width = non_negative(*s.window_stroke_width);
  with_color(s.selection_stroke, [&](PremulRgba v) { l.selection_stroke.color = v; });
  if (s.selection_stroke_width) l.selection_stroke.width = non_negative(*s.selection_stroke_width);
  if (s.button_frame) l.button_frame = *s.button_frame;
  if (s.collapsing_header_frame) l.collapsing_header_frame = *s.collapsing_header_frame;
  if (s.indent_has_left_vline) l.indent_has_left_vline = *s.indent_has_left_vline;
  if (s.striped) l.striped = *s.striped;
  if (s.slider_trailing_fill) l.slider_trailing_fill = *s.slider_trailing_fill;
}

// The last layer over one widget state. Here bg_fill and weak_bg_fill are separate: a theme that
// sets just bg_fill keeps the weak fill left by the earlier layers.
void apply_widget_state(WidgetVisuals& w, const ThemeWidgetState& s) {
  with_color(s.bg_fill, [&](PremulRgba v) { w.bg_fill = v; });
  with_color(s.weak_bg_fill, [&](PremulRgba v) { w.weak_bg_fill = v; });
  with_color(s.bg_stroke, [&](PremulRgba v) { w.bg_stroke.color = v; });
  if (s.bg_stroke_width) w.bg_stroke.width = non_negative(*s.bg_stroke_width);
  with_color(s.fg_stroke, [&](PremulRgba v) { w.fg_stroke.color = v; });
  if (s.fg_stroke_width) w.fg_stroke.width = non_negative(*s.fg_stroke_width);
  if (s.corner_radius) w.corner_radius = corners(*s.corner_radius);
  if (s.expansion) w.expansion = non_negative(*s.expansion);
}

// Unset values keep the style's present spacing; negative or non-finite ones become 0.
void apply_spacing(UiSpacing& sp, const ThemeStyle& s) {
  auto set = [](float& target, const std::optional<float>& v) {
    if (v) target = non_negative(*v);
  };
  set(sp.item_spacing_x, s.item_spacing_x);
  set(sp.item_spacing_y, s.item_spacing_y);
  set(sp.button_padding_x, s.button_padding_x);
  set(sp.button_padding_y, s.button_padding_y);
  set(sp.indent, s.indent);
  set(sp.interact_height, s.interact_height);
  set(sp.slider_width, s.slider_width);
  set(sp.text_edit_width, s.text_edit_width);
  set(sp.animation_time, s.animation_time);
}

// Changes one mode's style through a copy: saved copies elsewhere stay as they were.
template <class F>
void edit_style(UiContext& ctx, ThemeMode mode, F&& change) {
  // Other holders may share the style in the slot, so the change is made on a new object and the
  // slot's pointer is then swapped.
  auto copy = std::make_shared<UiStyle>(*ctx.style_slot(mode));
  change(*copy);
  ctx.style_slot(mode) = std::move(copy);
}

// Guards names that are joined to a folder path. Separators, a colon, a NUL, "." and ".." are
// refused; a dot or space inside a name is fine, so "My Theme.v2" passes.
bool is_plain_file_name(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\:") == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

// The error-code form makes a missing or unreadable path count as no file instead of throwing.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Tries the exact name first, .ttf before .otf, and scans the folder only when both are absent.
// The scan ignores ASCII case, so on a case-sensitive file system "Inter" can still find
// "INTER.TTF"; among several such matches the first in folder order is taken.
std::optional<fs::path> find_font_file(const fs::path& fonts_dir, const std::string& name) {
  for (const char* ext : {".ttf", ".otf"}) {
    fs::path p = fonts_dir / (name + ext);
    if (is_regular(p)) return p;
  }
  std::error_code ec;
  fs::directory_iterator it(fonts_dir, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string ext = it->path().extension().string();
    const std::string stem = it->path().stem().string();
    if (!text::is_valid_utf8(stem)) continue;
    if ((text::iequals_ascii(ext, ".ttf") || text::iequals_ascii(ext, ".otf")) && text::iequals_ascii(stem, name)) {
      return it->path();
    }
  }
  return std::nullopt;
}

// The font definitions for a theme (none: a built-in theme or no `font`).
i18n::FontSet build_fonts(const ThemeFile* theme, const fs::path& fonts_dir) {
  // Starts from the default set, so a theme font that is missing, unreadable or over the size cap
  // leaves the defaults in use and raises no error.
  i18n::FontSet fonts = i18n::default_font_set();
  if (theme && theme->font && is_plain_file_name(*theme->font)) {
    const std::string& name = *theme->font;
    std::shared_ptr<const std::string> bytes;
    if (auto path = find_font_file(fonts_dir, name)) {
      if (auto read = files::read_bytes(*path, kFontFileCap)) bytes = std::make_shared<const std::string>(std::move(*read));
    }
    // Reached when the fonts folder gave no usable file, so a copy on disk takes precedence over
    // the embedded one.
    if (!bytes && theme->schema_version == 2u && text::iequals_ascii(name, "barlow-medium")) {
      if (auto embedded = assets::find("fonts/barlow-medium.ttf")) bytes = std::make_shared<const std::string>(*embedded);
    }
    if (bytes) {
      fonts.font_data[name] = i18n::FontData{std::move(bytes), 0, ""};
      auto& family = fonts.families[i18n::FontFamily::proportional];
      // Goes in front of the family's default fonts, which stay in the list behind it.
      family.insert(family.begin(), name);
    }
  }
  i18n::find_system_font_for_language(fonts);
  return fonts;
}

// The generation rises with every replacement, so code that remembers the last number can tell
// that the fonts changed.
void install_fonts(UiContext& ctx, i18n::FontSet fonts) {
  ctx.fonts = std::move(fonts);
  ++ctx.fonts_generation;
}

}  // namespace

ThemeMode base_mode(const ThemeFile& theme) {
  return text::iequals_ascii(theme.base, "light") ? ThemeMode::light : ThemeMode::dark;
}

// The built-in names match by exact case and come before any file: "Dark" reads no theme file,
// while "dark" looks for dark.toml.
Result<void> apply_theme(UiContext& ctx, const fs::path& themes_dir, const fs::path& fonts_dir, std::string_view name) {
  const bool dark = name == "Dark";
  const bool light = name == "Light";
  std::optional<ThemeFile> theme;
  if (!dark && !light) {
    // A name that is no plain file name would reach outside the themes folder.
    if (!is_plain_file_name(name)) {
      return fail(fmt::format("Theme file '{}.toml' is missing: {}", name, "not a file name"));
    }
    auto text = files::read_bytes(themes_dir / (std::string(name) + ".toml"), files::kTextFileCap);
    if (!text) return fail(fmt::format("Theme file '{}.toml' is missing: {}", name, text.error().message()));
    if (!text::is_valid_utf8(*text)) {
      return fail(fmt::format("Theme file '{}.toml' is missing: {}", name, "stream did not contain valid UTF-8"));
    }
    auto parsed = parse_theme_toml(*text);
    if (!parsed) return std::unexpected(parsed.error());
    theme = std::move(*parsed);
  }

  // The last step that can fail, so everything after it may change the context freely. It must
  // also precede edit_style: it can restore or reset the style slots, which would wipe out a look
  // written earlier.
  if (auto installed = theme_presentation_install(ctx, theme ? &*theme : nullptr, themes_dir); !installed) {
    return installed;
  }

  if (dark || light) {
    const ThemeMode mode = dark ? ThemeMode::dark : ThemeMode::light;
    ctx.mode = mode;
    edit_style(ctx, mode, [&](UiStyle& s) { s.look = dark ? default_dark_look() : light_palette_look(); });
    install_fonts(ctx, build_fonts(nullptr, fonts_dir));
    return {};
  }

  const ThemeMode mode = base_mode(*theme);
  // The look is built aside in layers, each overriding the one before: base palette, colours,
  // style, then single widget states. If widget_bg is red and the inactive state's bg_fill is
  // blue, inactive widgets end up with a blue bg_fill and a red weak one.
  UiLook look = mode == ThemeMode::light ? light_palette_look() : default_dark_look();
  apply_colors(look, theme->colors);
  apply_style_look(look, theme->style);
  const ThemeWidgets& w = theme->widgets;
  apply_widget_state(look.noninteractive, w.noninteractive);
  apply_widget_state(look.inactive, w.inactive);
  apply_widget_state(look.hovered, w.hovered);
  apply_widget_state(look.active, w.active);
  apply_widget_state(look.open, w.open);

  ctx.mode = mode;
  edit_style(ctx, mode, [&](UiStyle& s) {
    s.look = std::move(look);
    apply_spacing(s.spacing, theme->style);
  });
  install_fonts(ctx, build_fonts(&*theme, fonts_dir));
  // This second edit copies the style stored just above, so the look and spacing set there are
  // kept.
  if (theme->schema_version == 2u) {
    const ThemeTypography& t = theme->typography;
    edit_style(ctx, ctx.mode, [&](UiStyle& s) {
      s.heading = {t.heading, i18n::FontFamily::proportional};
      s.body = {t.body, i18n::FontFamily::proportional};
      s.small = {t.small, i18n::FontFamily::proportional};
      s.button = {t.button, i18n::FontFamily::proportional};
    });
  }
  return {};
}

// An unreadable folder gives just the two built-in names, and an error midway ends the list with
// the names found so far. The extension must be exactly ".toml", matching the path apply_theme
// builds.
std::vector<std::string> list_themes(const fs::path& themes_dir) {
  std::vector<std::string> names{"Dark", "Light"};
  std::error_code ec;
  fs::directory_iterator it(themes_dir, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".toml") continue;
    std::string stem = p.stem().string();
    if (text::is_valid_utf8(stem)) names.push_back(std::move(stem));
  }
  return names;
}

void set_window_opacity(UiContext& ctx, float opacity) {
  // NaN is tested first because std::clamp would hand it back unchanged.
  const float o = std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.5f, 1.0f);
  // Stored before the early return, so stored_window_opacity also reports values that cause no
  // fading.
  ctx.data.insert(kOpacityKey, o);
  if (o >= 0.995f) return;
  // Scales the alpha the look has now, so repeated calls add up: an opaque fill at 0.8 goes to
  // 204, and a second call takes it to 163. A fresh look from apply_theme has to come before each
  // new fade.
  edit_style(ctx, ctx.mode, [&](UiStyle& s) {
    UiLook& l = s.look;
    // Channels are premultiplied, so they shrink along with the alpha. An opaque fill with red 216
    // at opacity 0.8 gets alpha 204 and red 216 * 204 / 255 = 172.8, rounded to 173.
    auto fade = [o](PremulRgba& c) {
      const auto a = static_cast<uint8_t>(std::clamp(c.a * o, 0.0f, 255.0f));
      if (a == 0) {
        c = {};
        return;
      }
      auto k = [a](uint8_t v) { return static_cast<uint8_t>(std::floor(v * a / 255.0f + 0.5f)); };
      c = {k(c.r), k(c.g), k(c.b), a};
    };
    for (PremulRgba* c : {&l.window_fill, &l.panel_fill, &l.extreme_bg, &l.faint_bg}) fade(*c);
    // Hovered and active are left out, so those fills keep their alpha and stand out on a faded
    // window.
    for (WidgetVisuals* w : {&l.noninteractive, &l.inactive, &l.open}) {
      fade(w->bg_fill);
      fade(w->weak_bg_fill);
    }
  });
}

// Builds the whole presentation before touching the context; a background that fails to load
// therefore returns with the styles and the old presentation intact.
Result<void> theme_presentation_install(UiContext& ctx, const ThemeFile* theme, const fs::path& themes_dir) {
  std::shared_ptr<const ThemePresentation> presentation;
  if (theme && theme->schema_version == 2u) {
    auto built = std::make_shared<ThemePresentation>();
    built->layout = theme->layout;
    built->map_card = theme->components.map_card;
    built->navigation = theme->components.navigation;
    built->workshop = theme->pages.workshop;
    if (theme->assets.background) {
      auto background = load_theme_background(themes_dir, *theme->assets.background);
      if (!background) return std::unexpected(background.error());
      built->background = std::move(*background);
    }
    presentation = std::move(built);
  }

  // Undoes the previous schema-2 theme first. When one such theme follows another, the styles
  // saved below are then the ones from before the first, not those the first had changed. The
  // saved pointer refers into ctx.data, so it is read before the entry is removed.
  if (const SavedStyles* saved = ctx.data.get<SavedStyles>(kLegacyStylesKey)) {
    ctx.dark_style = saved->dark;
    ctx.light_style = saved->light;
    ctx.data.remove(kLegacyStylesKey);
  }
  ctx.data.remove(kPresentationKey);
  if (presentation) {
    ctx.data.insert(kLegacyStylesKey, SavedStyles{ctx.dark_style, ctx.light_style});
    ctx.data.insert(kPresentationKey, presentation);
    const ThemeMode mode = base_mode(*theme);
    // A schema-2 theme starts from the default style of its mode, so spacing or text sizes set
    // earlier do not carry over into it. The other mode's slot is left alone.
    ctx.style_slot(mode) = std::make_shared<const UiStyle>(default_style(mode));
  }
  return {};
}

std::shared_ptr<const ThemePresentation> current_theme_presentation(const UiContext& ctx) {
  // The type asked for is the one the install step inserts. Null means that no schema-2 theme is
  // in effect.
  const auto* stored = ctx.data.get<std::shared_ptr<const ThemePresentation>>(kPresentationKey);
  return stored ? *stored : nullptr;
}

std::optional<float> stored_window_opacity(const UiContext& ctx) {
  const float* stored = ctx.data.get<float>(kOpacityKey);
  return stored ? std::optional<float>(*stored) : std::nullopt;
}

}  // namespace vk::theme
