/*
 * Checks theme application, window opacity, theme listing and the mapping onto ImGui's style,
 * using small TOML files in a temporary folder and no window. The theme tests write files through
 * Folders, let apply_theme read them into a UiContext, and then look at the context's mode, style
 * and fonts. Colours are expected in premultiplied form and often compared as text, so a failure
 * shows the channels. Where one context goes through several themes the order of the calls
 * matters, because spacing and saved styles carry over between them.
 */
#include "theme/apply_theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>

#include "support/test_support.h"

namespace vk::theme {
namespace {

namespace fs = std::filesystem;

// Replaces a file of the same name, so a loop can reuse one theme name for each case. Binary mode
// stores the bytes exactly as given.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Prints the channels as numbers, for example "(32, 32, 32, 255)"; streamed directly, a uint8_t
// would come out as a character.
std::string describe(PremulRgba c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
         std::to_string(c.a) + ")";
}

// `dir` has to stay the first member: `themes` and `fonts` are initialised from it, in declaration
// order. Its destructor removes the whole tree when the test ends.
struct Folders {
  test::TempDir dir;
  fs::path themes = dir / "themes";
  fs::path fonts = dir / "fonts";
  Folders() {
    fs::create_directories(themes);
    fs::create_directories(fonts);
  }
  void theme(std::string_view name, std::string_view text) { write(themes / (std::string(name) + ".toml"), text); }
};

// At alpha 255 premultiplied and plain channels are equal, so the hex digits of a theme colour can
// be passed unchanged.
constexpr PremulRgba kOpaque(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

// The files named Dark and Light are decoys with a red window fill that must not show up.
// Lower-case "dark" is no built-in name, so that one does come from its file.
TEST(ApplyTheme, BuiltInNamesAreExactAndWinOverFiles) {
  Folders f;
  f.theme("Dark", "base = \"light\"\n[colors]\nwindow_bg = \"#FF0000\"");
  f.theme("Light", "[colors]\nwindow_bg = \"#FF0000\"");
  f.theme("dark", "[colors]\nwindow_bg = \"#010203\"");
  UiContext ctx;

  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "Light"));
  EXPECT_EQ(ctx.mode, ThemeMode::light);
  EXPECT_EQ(describe(ctx.style().look.window_fill), describe(kOpaque(0xD8, 0xDA, 0xDD)));
  EXPECT_EQ(describe(ctx.style().look.hovered.bg_fill), describe(kOpaque(0xB6, 0xC5, 0xD4)));

  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "Dark"));
  EXPECT_EQ(ctx.mode, ThemeMode::dark);
  // Comparing the whole look also shows that nothing of the light theme applied just before is
  // left in the dark one.
  EXPECT_EQ(ctx.style().look, default_dark_look());

  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "dark"));
  EXPECT_EQ(describe(ctx.style().look.window_fill), describe(kOpaque(1, 2, 3)));
}

// "LIGHT" matches whatever its case, while an empty or unknown base falls back to dark instead of
// failing. The warn colour proves that the file was applied in each case.
TEST(ApplyTheme, BaseChoosesTheStartingLook) {
  Folders f;
  struct Case {
    std::string_view base;
    ThemeMode mode;
  } cases[] = {{"LIGHT", ThemeMode::light}, {"", ThemeMode::dark}, {"solarized", ThemeMode::dark}};
  for (const Case& c : cases) {
    f.theme("t", "base = \"" + std::string(c.base) + "\"\n[colors]\nwarn = \"#00FF00\"");
    UiContext ctx;
    ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "t")) << c.base;
    EXPECT_EQ(ctx.mode, c.mode) << c.base;
    const PremulRgba window = c.mode == ThemeMode::light ? kOpaque(0xD8, 0xDA, 0xDD) : default_dark_look().window_fill;
    EXPECT_EQ(describe(ctx.style().look.window_fill), describe(window)) << c.base;
    EXPECT_EQ(describe(ctx.style().look.warn), describe(kOpaque(0, 255, 0))) << c.base;
  }
}

TEST(ApplyTheme, ColoursStrokesAndTheirDerivedShades) {
  Folders f;
  f.theme("t",
          "[colors]\nwindow_bg = \"#202020\"\naccent = \"#2E86C1\"\npanel_bg = \"#DDDDDD\"\n"
          "selection_text = \"#111111\"\nhyperlink = \"#12345\"\nwarn = \"#ABCDEF\"\n"
          "[style]\nselection_stroke = \"#222222\"\nwidget_corner_radius = 3\nwindow_stroke_width = -2.0\n"
          "item_spacing_x = -1.0\nbutton_padding_y = 7.5\n"
          "[widgets.hovered]\nbg_fill = \"#010101\"\n[widgets.active]\ncorner_radius = 9\nexpansion = -3.0\n");
  UiContext ctx;
  // Taken before the theme is applied: "#12345" has five digits, so that key is skipped and the
  // link colour must still be this one.
  const PremulRgba old_link = ctx.dark_style->look.hyperlink;
  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "t"));
  const UiStyle& s = ctx.style();
  const UiLook& l = s.look;
  // The derived shades can be checked by hand. The extreme background matches the window's 32 at
  // 70% opacity: 32 * 0.7 gives 22, and 255 * 0.7 gives alpha 179. The hovered weak fill matches
  // the accent (46, 134, 193) at 85%: 39, 114, 164, with alpha 217. Two rows check precedence,
  // where a [widgets] or [style] key beats the colour derived from [colors].
  struct Case {
    const char* what;
    PremulRgba got;
    PremulRgba want;
  } cases[] = {
      {"window fill", l.window_fill, kOpaque(32, 32, 32)},
      {"extreme", l.extreme_bg, {22, 22, 22, 179}},
      {"selection fill", l.selection_fill, kOpaque(46, 134, 193)},
      {"active fill", l.active.bg_fill, kOpaque(46, 134, 193)},
      {"active weak fill", l.active.weak_bg_fill, kOpaque(46, 134, 193)},
      {"hovered weak fill", l.hovered.weak_bg_fill, {39, 114, 164, 217}},
      {"hovered fill (widgets wins)", l.hovered.bg_fill, kOpaque(1, 1, 1)},
      {"faint", l.faint_bg, kOpaque(255, 255, 255)},
      {"selection stroke (style wins)", l.selection_stroke.color, kOpaque(0x22, 0x22, 0x22)},
      {"hyperlink (#12345 skipped)", l.hyperlink, old_link},
      {"warn", l.warn, kOpaque(0xAB, 0xCD, 0xEF)},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.got), describe(c.want)) << c.what;
  // widget_corner_radius reaches the hovered state, while the active state's own corner_radius of
  // 9 wins over it.
  EXPECT_EQ(l.hovered.corner_radius, corners(3));
  EXPECT_EQ(l.active.corner_radius, corners(9));
  // Negative sizes are raised to 0 rather than rejected: expansion -3, stroke width -2 and item
  // spacing -1 all end there.
  EXPECT_EQ(l.active.expansion, 0);
  EXPECT_EQ(l.window_stroke.width, 0);
  EXPECT_EQ(s.spacing.item_spacing_x, 0);
  EXPECT_EQ(s.spacing.button_padding_y, 7.5f);
}

TEST(ApplyTheme, ErrorsLeaveEverythingAsItWas) {
  Folders f;
  f.theme("blue", "[colors]\nwindow_bg = \"#0000FF\"");
  f.theme("broken", "[colors\n");
  // Neither byte can occur in UTF-8, so the file exists but cannot be read as text.
  write(f.themes / "bad.toml", "\xff\xfe");
  UiContext ctx;
  // Starting from a theme that is not the default lets the checks below tell "left unchanged" from
  // "reset to the defaults".
  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "blue"));
  const UiStyle before = ctx.style();
  const uint64_t fonts_before = ctx.fonts_generation;

  // The last name would lead to the existing blue.toml if it were joined to the folder path, yet
  // it must be refused like a missing theme.
  for (std::string_view name : {"missing", "broken", "bad", "../themes/blue"}) {
    auto r = apply_theme(ctx, f.themes, f.fonts, name);
    ASSERT_FALSE(r) << name;
    if (name != "broken") {
      // rfind with position 0 tests for a prefix. The file that is not UTF-8 is reported with the
      // same "is missing" wording; only the TOML syntax error is left out here.
      EXPECT_EQ(r.error().message.rfind("Theme file '" + std::string(name) + ".toml' is missing: ", 0), 0u)
          << r.error().message;
    }
    EXPECT_EQ(ctx.style(), before) << name;
    EXPECT_EQ(ctx.fonts_generation, fonts_before) << name;
  }
  EXPECT_EQ(apply_theme(ctx, f.themes, f.fonts, "missing").error().message,
            "Theme file 'missing.toml' is missing: No such file or directory");
}

// "Inter" finds inter.TTF, so neither the stem's case nor the extension's matters. The last three
// names find no file and leave the default fonts in place; "barlow-medium" is among them because
// these themes declare no schema version.
TEST(ApplyTheme, ThemeFontsAreFoundByNameOnly) {
  Folders f;
  write(f.fonts / "inter.TTF", "inter bytes");
  write(f.fonts / "Plain.otf", "plain bytes");
  struct Case {
    std::string_view font;
    std::string_view want;  // empty: no theme font
  } cases[] = {{"Inter", "inter bytes"}, {"Plain", "plain bytes"}, {"../x", ""}, {"barlow-medium", ""}, {"", ""}};
  for (const Case& c : cases) {
    f.theme("t", "font = \"" + std::string(c.font) + "\"");
    UiContext ctx;
    ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "t")) << c.font;
    const auto& family = ctx.fonts.families[i18n::FontFamily::proportional];
    ASSERT_FALSE(family.empty());
    if (c.want.empty()) {
      EXPECT_EQ(ctx.fonts.font_data.count(std::string(c.font)), 0u) << c.font;
      EXPECT_EQ(family, i18n::default_font_set().families[i18n::FontFamily::proportional]) << c.font;
      continue;
    }
    // The font is registered under the theme's spelling, "Inter", not the file's, and goes first
    // so that it is tried before the default fonts.
    EXPECT_EQ(family.front(), c.font);
    EXPECT_EQ(*ctx.fonts.font_data.at(std::string(c.font)).bytes, c.want);
    EXPECT_EQ(ctx.fonts.families[i18n::FontFamily::monospace],
              i18n::default_font_set().families[i18n::FontFamily::monospace]);
    // A built-in theme drops the theme font again.
    ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "Dark"));
    EXPECT_EQ(ctx.fonts.font_data.count(std::string(c.font)), 0u);
  }
}

TEST(ApplyTheme, EmbeddedFontOnlyForSchemaTwo) {
  Folders f;
  struct Case {
    std::string_view text;
    bool embedded;
  } cases[] = {{"font = \"Barlow-Medium\"", false},
               {"schema_version = 2\nfont = \"BARLOW-medium\"", true},
               {"schema_version = 2\nfont = \"other\"", false}};
  for (const Case& c : cases) {
    f.theme("t", c.text);
    UiContext ctx;
    ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "t")) << c.text;
    const auto& family = ctx.fonts.families[i18n::FontFamily::proportional];
    // `embedded` counts as 0 or 1: the embedded font adds one entry to the default family and
    // replaces none.
    EXPECT_EQ(family.size(), i18n::default_font_set().families[i18n::FontFamily::proportional].size() + c.embedded)
        << c.text;
    if (c.embedded) {
      EXPECT_EQ(family.front(), "BARLOW-medium");
      // A TrueType face of its own, not one of the UI's fonts.
      const std::string& bytes = *ctx.fonts.font_data.at("BARLOW-medium").bytes;
      // The length is passed explicitly because the literal begins with a zero byte, which would
      // otherwise end the string at once.
      EXPECT_EQ(bytes.substr(0, 4), std::string("\0\1\0\0", 4));
      // family[1] is the font that led the default family before the theme's font was put in front
      // of it.
      EXPECT_NE(bytes, *i18n::default_font_set().font_data.at(family[1]).bytes);
    }
  }
  // A file in the fonts folder comes before the embedded font.
  write(f.fonts / "barlow-medium.otf", "own bytes");
  f.theme("t", "schema_version = 2\nfont = \"barlow-medium\"");
  UiContext ctx;
  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "t"));
  EXPECT_EQ(*ctx.fonts.font_data.at("barlow-medium").bytes, "own bytes");
}

TEST(ApplyTheme, SpacingAndTextSizesAcrossThemes) {
  Folders f;
  f.theme("one", "[style]\nitem_spacing_x = 20.0");
  f.theme("two", "schema_version = 2\n[style]\nitem_spacing_y = 30.0\n[typography]\nheading = 30\nbody = 16");
  UiContext ctx;
  // A copy, so later changes to the context cannot alter the values compared against.
  const UiStyle defaults = ctx.style();

  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "one"));
  EXPECT_EQ(ctx.style().heading, defaults.heading);  // schema 1 keeps the sizes
  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "Dark"));
  EXPECT_EQ(ctx.style().spacing.item_spacing_x, 20);  // schema-1 spacing outlives the theme

  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "two"));
  EXPECT_EQ(ctx.style().spacing.item_spacing_x, defaults.spacing.item_spacing_x);  // started from the defaults
  EXPECT_EQ(ctx.style().spacing.item_spacing_y, 30);
  EXPECT_EQ(ctx.style().heading.size, 30);
  EXPECT_EQ(ctx.style().body.size, 16);
  EXPECT_EQ(ctx.style().monospace, defaults.monospace);
  ASSERT_TRUE(current_theme_presentation(ctx));

  // The styles to return to must not be saved a second time here. That would record this theme's
  // item_spacing_y of 30 and heading of 30, and the switch to Dark below would bring those back
  // instead of the earlier ones.
  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "two"));  // a second schema-2 theme in a row
  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "Dark"));
  EXPECT_FALSE(current_theme_presentation(ctx));
  EXPECT_EQ(ctx.style().spacing.item_spacing_x, 20);  // the styles from before the first schema-2 theme
  EXPECT_EQ(ctx.style().spacing.item_spacing_y, defaults.spacing.item_spacing_y);
  EXPECT_EQ(ctx.style().heading, defaults.heading);
}

TEST(ApplyTheme, LightBasedThemeLeavesTheDarkStyleAlone) {
  Folders f;
  f.theme("t", "base = \"light\"\n[style]\nindent = 40.0");
  UiContext ctx;
  // Copies the style itself, not the pointer, so the comparison holds even if the context swaps in
  // another object.
  const UiStyle dark = *ctx.dark_style;
  ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "t"));
  EXPECT_EQ(*ctx.dark_style, dark);
  EXPECT_EQ(ctx.light_style->spacing.indent, 40);
}

// The given value is clamped to 0.5 at the low end and 1.0 at the high end. The fill's alpha is
// truncated: 0.5 * 255 = 127.5 gives 127, and 0.96 * 255 = 244.8 gives 244. At 0.996 the fills
// stay fully opaque although the stored value is still 0.996.
TEST(WindowOpacity, ClampsStoresAndScalesTheFills) {
  struct Case {
    float given;
    float stored;
    uint8_t window_alpha;
  } cases[] = {{0.3f, 0.5f, 127}, {1.7f, 1.0f, 255}, {0.996f, 0.996f, 255}, {0.96f, 0.96f, 244}};
  Folders f;
  f.theme("t", "[colors]\nwindow_bg = \"#646464\"\naccent = \"#2E86C1\"\ntext = \"#EEEEEE\"");
  for (const Case& c : cases) {
    UiContext ctx;
    EXPECT_FALSE(stored_window_opacity(ctx));
    ASSERT_TRUE(apply_theme(ctx, f.themes, f.fonts, "t"));
    const UiLook before = ctx.style().look;
    set_window_opacity(ctx, c.given);
    EXPECT_EQ(stored_window_opacity(ctx), c.stored) << c.given;
    const UiLook& l = ctx.style().look;
    EXPECT_EQ(l.window_fill.a, c.window_alpha) << c.given;
    if (c.window_alpha == 255) {
      EXPECT_EQ(l, before) << c.given;
      continue;
    }
    // The window fill is 0x64 = 100 in each channel and is scaled by the truncated alpha, then
    // rounded: 100 * 127 / 255 gives 50, and 100 * 244 / 255 gives 96.
    const auto k = static_cast<uint8_t>(100 * c.window_alpha / 255.0f + 0.5f);
    EXPECT_EQ(describe(l.window_fill), describe({k, k, k, c.window_alpha})) << c.given;
    EXPECT_LT(l.inactive.weak_bg_fill.a, before.inactive.weak_bg_fill.a);
    EXPECT_EQ(l.active.bg_fill, before.active.bg_fill);  // hovered, active, text and selection keep theirs
    EXPECT_EQ(l.hovered.bg_fill, before.hovered.bg_fill);
    EXPECT_EQ(l.text_color, before.text_color);
    EXPECT_EQ(l.selection_fill, before.selection_fill);
  }
}

TEST(WindowOpacity, TransparentResultDropsTheColour) {
  UiContext ctx;
  // Edits a copy and puts it into the context, rather than writing through the style pointer the
  // context already holds.
  auto style = std::make_shared<UiStyle>(*ctx.dark_style);
  style->look.faint_bg = {3, 3, 3, 1};
  ctx.dark_style = style;
  set_window_opacity(ctx, 0.5f);
  // Alpha 1 * 0.5 truncates to 0, and the channels have to follow: premultiplied colour left at
  // alpha 0 would still add light when blended.
  EXPECT_EQ(describe(ctx.style().look.faint_bg), describe({0, 0, 0, 0}));
}

// A folder that does not exist yields just the built-in names. The ".TOML" file is passed over
// because the extension must match exactly, and a file named like a built-in is listed again, not
// merged.
TEST(ListThemes, BuiltInsThenTomlStemsInFolderOrder) {
  Folders f;
  EXPECT_EQ(list_themes(f.dir / "nowhere"), (std::vector<std::string>{"Dark", "Light"}));
  write(f.themes / "notes.TOML", "");
  write(f.themes / "readme.txt", "");
  f.theme("Dark", "");
  auto names = list_themes(f.themes);
  EXPECT_EQ(names, (std::vector<std::string>{"Dark", "Light", "Dark"}));
}

TEST(ImGuiMapping, PanelFillIsTheMainPageAndColoursAreUnpremultiplied) {
  UiStyle style = default_style(ThemeMode::dark);
  style.look.panel_fill = {50, 0, 100, 128};
  style.look.window_fill = kOpaque(10, 20, 30);
  style.look.text_color = kOpaque(255, 0, 0);
  style.spacing.item_spacing_x = 13;
  ImGuiStyle out;
  style_to_imgui(style, out);
  // Dividing by alpha undoes the premultiplication: red 50 at alpha 128 becomes 50 / 128, about
  // 0.39. The factor 255 cancels out, so only the alpha itself is divided by 255.
  EXPECT_NEAR(out.Colors[ImGuiCol_WindowBg].x, 50 / 128.0f, 1e-3);
  EXPECT_NEAR(out.Colors[ImGuiCol_WindowBg].z, 100 / 128.0f, 1e-3);
  EXPECT_NEAR(out.Colors[ImGuiCol_WindowBg].w, 128 / 255.0f, 1e-3);
  EXPECT_NEAR(out.Colors[ImGuiCol_PopupBg].y, 20 / 255.0f, 1e-3);
  EXPECT_EQ(out.Colors[ImGuiCol_Text].x, 1.0f);
  EXPECT_EQ(out.Colors[ImGuiCol_Text].y, 0.0f);
  EXPECT_EQ(out.ItemSpacing.x, 13);

  // ImGui's own dark look survives the trip through the slots.
  ImGuiStyle own;
  ImGui::StyleColorsDark(&own);
  ImGuiStyle back = own;
  style_to_imgui(default_style(ThemeMode::dark), back);
  for (ImGuiCol col : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_Text}) {
    // The tolerance covers rounding to 8-bit premultiplied channels, which grows when dividing by
    // a low alpha: half a step at alpha 102 is 0.5 / 102, about 0.005.
    EXPECT_NEAR(back.Colors[col].x, own.Colors[col].x, 0.01) << col;
    EXPECT_NEAR(back.Colors[col].w, own.Colors[col].w, 0.01) << col;
  }
}

}  // namespace
}  // namespace vk::theme
