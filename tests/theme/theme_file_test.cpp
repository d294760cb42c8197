/*
 * Pins down how theme TOML becomes a ThemeFile: the exact error text, which of several faults is
 * reported, and the values read or defaulted. Text goes through parse_theme_toml, which deals with
 * syntax first and then settles the schema before it reads the tables; schema 2 adds checks of
 * ranges, colours and the background path. Two helpers turn its result into a message or a record
 * for the tests. The last two tests call the colour parser and the path check on their own.
 */
#include "theme/theme_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vk::theme {
namespace {

// Turns success into "ok", so one string comparison covers both outcomes and an unexpected success
// shows up as a mismatch.
std::string error_of(std::string_view text) {
  auto r = parse_theme_toml(text);
  return r ? "ok" : r.error().message;
}

// A failed parse is recorded but does not stop the test, because ASSERT_* cannot be used in a
// function that returns a value. The caller then gets a default ThemeFile, so more expectations
// may fail after the real cause, which is printed with the text.
ThemeFile parsed(std::string_view text) {
  auto r = parse_theme_toml(text);
  EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error().message);
  return r ? *r : ThemeFile{};
}

constexpr std::string_view kLayoutKeys =
    "one of `shell`, `navigation_width`, `content_padding`, `show_page_heading`, `right_align_actions`, "
    "`joined_actions`, `secondary_navigation_width`, `navigation_order`";

// Reading errors: each message exactly, with the path of the offending value.
TEST(ThemeFile, ReadingErrors) {
  // The key list is a string_view and is converted before it is joined to the text. For an unknown
  // key the message gives the path of the table, layout, and not a path ending in the key.
  const std::string layout_unknown =
      "Invalid theme TOML: unknown field `navigation_widht`, expected " + std::string(kLayoutKeys) + "\nin `layout`\n";
  // An integer field tells two faults apart: 6.0 is the wrong type, while 256 and -1 are integers
  // outside 0–255 and so invalid values. A table may also be written as an array whose items fill
  // the fields in order. Items are read before the length is judged, so style = [1.5] fails on the
  // type of its first item, but style = [1, 2] fails for having 2 of 21. Inside an array the path
  // stops at the array: the bad corner_radius in widgets = [{ corner_radius = 300 }] is reported
  // in widgets.
  struct Case {
    std::string_view text;
    std::string want;
  } cases[] = {
      // legacy look
      {"[style]\nwindow_corner_radius = 6.0",
       "Invalid theme TOML: invalid type: floating point `6.0`, expected u8\nin `style.window_corner_radius`\n"},
      {"[widgets.active]\ncorner_radius = 256",
       "Invalid theme TOML: invalid value: integer `256`, expected u8\nin `widgets.active.corner_radius`\n"},
      {"[widgets.active]\ncorner_radius = -1",
       "Invalid theme TOML: invalid value: integer `-1`, expected u8\nin `widgets.active.corner_radius`\n"},
      {"[style]\nstriped = 1", "Invalid theme TOML: invalid type: integer `1`, expected a boolean\nin `style.striped`\n"},
      {"[colors]\ntext = 3", "Invalid theme TOML: invalid type: integer `3`, expected a string\nin `colors.text`\n"},
      {"[style]\nindent = \"8\"", "Invalid theme TOML: invalid type: string \"8\", expected f32\nin `style.indent`\n"},
      {"[style]\nindent = 1979-05-27",
       "Invalid theme TOML: invalid type: string \"1979-05-27\", expected f32\nin `style.indent`\n"},
      {"[widgets.hovered]\nbg_stroke_width = true",
       "Invalid theme TOML: invalid type: boolean `true`, expected f32\nin `widgets.hovered.bg_stroke_width`\n"},
      {"colors = \"x\"", "Invalid theme TOML: invalid type: string \"x\", expected struct ThemeColors\nin `colors`\n"},
      {"style = [1, 2]\n", "Invalid theme TOML: invalid length 2, expected struct ThemeStyle with 21 elements\nin `style`\n"},
      {"style = [1.5]\n", "Invalid theme TOML: invalid type: floating point `1.5`, expected u8\nin `style`\n"},
      {"widgets = { hovered = \"a\\tb\" }",
       "Invalid theme TOML: invalid type: string \"a\\tb\", expected struct ThemeWidgetState\nin `widgets.hovered`\n"},
      {"widgets = 1.5", "Invalid theme TOML: invalid type: floating point `1.5`, expected struct ThemeWidgets\nin `widgets`\n"},
      {"colors = [\"#000000\", \"#111111\"]",
       "Invalid theme TOML: invalid length 2, expected struct ThemeColors with 14 elements\nin `colors`\n"},
      {"widgets = [{}, {}, {}, {}, {}, {}]",
       "Invalid theme TOML: invalid length 6, expected fewer elements in array\nin `widgets`\n"},
      {"widgets = [{ corner_radius = 300 }]",
       "Invalid theme TOML: invalid value: integer `300`, expected u8\nin `widgets`\n"},
      // The first table in key order is reported, then the first key within it.
      {"[style]\nindent = true\n[colors]\naccent = 1",
       "Invalid theme TOML: invalid type: integer `1`, expected a string\nin `colors.accent`\n"},
      {"[style]\nindent = true\nbutton_frame = 2",
       "Invalid theme TOML: invalid type: integer `2`, expected a boolean\nin `style.button_frame`\n"},

      // schema 2
      {"schema_version = 2\n[layout]\nshell = \"Rail\"",
       "Invalid theme TOML: unknown variant `Rail`, expected one of `classic`, `topbar`, `sidebar`, `rail`\n"
       "in `layout.shell`\n"},
      {"schema_version = 2\n[layout]\nshell = {}",
       "Invalid theme TOML: wanted exactly 1 element, found 0 elements\nin `layout.shell`\n"},
      {"schema_version = 2\n[layout]\nshell = { rail = 1 }",
       "Invalid theme TOML: expected table, found integer\nin `layout.shell`\n"},
      {"schema_version = 2\n[layout]\nshell = 3",
       "Invalid theme TOML: invalid type: unit variant, expected string only\nin `layout.shell`\n"},
      {"schema_version = 2\npages.workshop.layout = \"list\"",
       "Invalid theme TOML: unknown variant `list`, expected `grid` or `library_with_details`\n"
       "in `pages.workshop.layout`\n"},
      {"schema_version = 2\n[layout]\nnavigation_width = \"200\"",
       "Invalid theme TOML: invalid type: string \"200\", expected f32\nin `layout.navigation_width`\n"},
      {"schema_version = 2\n[layout]\nnavigation_widht = 200", layout_unknown},
      {"schema_version = 2\n[layout]\nnavigation_order = \"Console\"",
       "Invalid theme TOML: invalid type: string \"Console\", expected a sequence\nin `layout.navigation_order`\n"},
      {"schema_version = 2\n[layout]\nnavigation_order = [\"Console\", 3]",
       "Invalid theme TOML: invalid type: integer `3`, expected a string\nin `layout.navigation_order`\n"},
      {"schema_version = 2\n[components.navigation]\ncorner_radius = 6.0",
       "Invalid theme TOML: invalid type: floating point `6.0`, expected u8\nin `components.navigation.corner_radius`\n"},
      {"schema_version = 2\n[components.navigation]\nicons = 1",
       "Invalid theme TOML: invalid type: integer `1`, expected a boolean\nin `components.navigation.icons`\n"},
      {"schema_version = 2\n[components.navigation]\nwidth = 1",
       "Invalid theme TOML: unknown field `width`, expected one of `icons`, `surface`, `selected`, `text`, `height`, "
       "`corner_radius`\nin `components.navigation`\n"},
      {"schema_version = 2\n[components]\ncard = {}",
       "Invalid theme TOML: unknown field `card`, expected `map_card` or `navigation`\nin `components`\n"},
      {"schema_version = 2\n[pages.workshop]\ncolumns = 300",
       "Invalid theme TOML: invalid value: integer `300`, expected u8\nin `pages.workshop.columns`\n"},
      // Keys are visited in byte order: whichever of the two faults sorts first is reported.
      {"schema_version = 2\n[components.map_card]\nborder = 5\nzzz = 1",
       "Invalid theme TOML: invalid type: integer `5`, expected a string\nin `components.map_card.border`\n"},
      {"schema_version = 2\n[components.map_card]\nborder = 5\nalpha = 1",
       "Invalid theme TOML: unknown field `alpha`, expected one of `surface`, `border`, `selected_border`, "
       "`corner_radius`, `padding`, `min_width`, `image_height`, `height`, `horizontal`\nin `components.map_card`\n"},
      {"schema_version = 2\ntypography = [20, 15, 11, 14, 9]",
       "Invalid theme TOML: invalid length 5, expected fewer elements in array\nin `typography`\n"},
      {"schema_version = 2\ntypography = [20, \"x\"]",
       "Invalid theme TOML: invalid type: string \"x\", expected f32\nin `typography`\n"},
      {"schema_version = 2\nlayout = 1", "Invalid theme TOML: invalid type: integer `1`, expected struct ThemeLayout\nin `layout`\n"},
      {"schema_version = 2\n[assets]\nbackground = \"assets/bg.png\"\nfit = \"cover\"",
       "Invalid theme TOML: unknown field `fit`, expected `background`\nin `assets`\n"},
      {"schema_version = 2\n[pages]\nworkshop = 1",
       "Invalid theme TOML: invalid type: integer `1`, expected struct WorkshopLayout\nin `pages.workshop`\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.want) << c.text;
}

// Schema decision and the checks of a schema-2 file, each stopping at the first failure.
TEST(ThemeFile, SchemaAndValidationErrors) {
  constexpr std::string_view kUnsupported = "Unsupported theme schema; update Vostel to open this theme";
  constexpr std::string_view kBackground = "Background must be an image inside assets/ using a relative path";
  // The schema must be a TOML integer, so 2.0 and "2" are refused although they look like 2.
  // Several range cases sit just outside a limit, such as 63.5 below 64 and 320.01 above 320. The
  // ranges also keep out nan and inf, and 1e300 with them. An array is checked like a table: the
  // fourth item of typography, 23, is the button size.
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"schema_version = 2.0", kUnsupported},
      {"schema_version = \"2\"", kUnsupported},
      {"schema_version = 3", kUnsupported},
      {"schema_version = 0", kUnsupported},
      {"schema_version = -2", kUnsupported},
      {"[schema_version]\nv = 2", kUnsupported},
      // The schema is decided before any table is read.
      {"schema_version = 3\n[style]\nindent = true", kUnsupported},

      {"schema_version = 2\nbase = \"dark \"", "Theme base must be dark or light"},
      {"schema_version = 2\nbase = \"grey\"", "Theme base must be dark or light"},
      // The base is checked before the numbers.
      {"schema_version = 2\nbase = \"grey\"\nlayout.navigation_width = 1", "Theme base must be dark or light"},

      {"schema_version = 2\nlayout.navigation_width = 63.5", "Invalid navigation width: expected 64–320"},
      {"schema_version = 2\nlayout.navigation_width = 320.01", "Invalid navigation width: expected 64–320"},
      {"schema_version = 2\nlayout.navigation_width = nan", "Invalid navigation width: expected 64–320"},
      {"schema_version = 2\nlayout.navigation_width = inf", "Invalid navigation width: expected 64–320"},
      {"schema_version = 2\nlayout.navigation_width = 1e300", "Invalid navigation width: expected 64–320"},
      {"schema_version = 2\nlayout = { navigation_width = 10, content_padding = 99 }",
       "Invalid navigation width: expected 64–320"},
      {"schema_version = 2\nlayout.content_padding = -0.5", "Invalid content padding: expected 0–32"},
      {"schema_version = 2\nlayout.secondary_navigation_width = 119", "Invalid secondary navigation width: expected 120–320"},
      {"schema_version = 2\ntypography.heading = 41", "Invalid heading size: expected 12–40"},
      {"schema_version = 2\ntypography.body = 9", "Invalid body size: expected 10–22"},
      {"schema_version = 2\ntypography.small = 19", "Invalid small size: expected 9–18"},
      {"schema_version = 2\ntypography = [24, 14, 11, 23]", "Invalid button size: expected 10–22"},
      {"schema_version = 2\ncomponents.map_card.padding = 25", "Invalid card padding: expected 0–24"},
      {"schema_version = 2\ncomponents.map_card = { height = 900, min_width = 100 }", "Invalid card height: expected 180–800"},
      {"schema_version = 2\ncomponents.map_card.min_width = 100", "Invalid card minimum width: expected 180–480"},
      {"schema_version = 2\ncomponents.map_card.image_height = 59", "Invalid image height: expected 60–240"},
      {"schema_version = 2\ncomponents.navigation.height = 53", "Invalid navigation height: expected 24–52"},
      {"schema_version = 2\npages.workshop.details_width = 421", "Invalid details width: expected 240–420"},
      // Numbers come before the grid columns.
      {"schema_version = 2\npages.workshop = { columns = 9, details_width = 1 }", "Invalid details width: expected 240–420"},
      {"schema_version = 2\npages.workshop.columns = 9", "Invalid grid columns: expected 0 (automatic) or 1–8"},

      {"schema_version = 2\ncomponents.navigation.selected = \"blue\"", "Invalid component color 'blue'"},
      // Card colours come before navigation colours, whatever the key order.
      {"schema_version = 2\ncomponents.navigation.surface = \"x\"\ncomponents.map_card.selected_border = \"#12\"",
       "Invalid component color '#12'"},
      {"schema_version = 2\ncomponents.map_card.surface = 1979-05-27", "Invalid component color '1979-05-27'"},
      {"schema_version = 2\ncomponents.map_card.border = \"\u00a0#2E86C1\"", "Invalid component color '\u00a0#2E86C1'"},
      // Component colours come before the colors table.
      {"schema_version = 2\ncolors.accent = \"nope\"\ncomponents.navigation.text = \"also nope\"",
       "Invalid component color 'also nope'"},

      {"schema_version = 2\n[colors]\nsparkle = \"#12345\"", "Invalid color 'sparkle'"},
      {"schema_version = 2\n[colors]\nwarn = \"bad\"\naccent = \"bad\"", "Invalid color 'accent'"},
      {"schema_version = 2\n[colors]\nsparkle = 5", "Invalid color 'sparkle'"},
      {"schema_version = 2\n[colors]\ntext = 1979-05-27", "Invalid color 'text'"},
      // The colors table is checked before the background.
      {"schema_version = 2\ncolors.text = \"bad\"\nassets.background = \"bg.png\"", "Invalid color 'text'"},

      {"schema_version = 2\nassets.background = \"../bg.png\"", kBackground},
      {"schema_version = 2\nassets.background = \"assets/bg.gif\"", kBackground},
  };
  // A component error quotes the value, 'blue', but an error in the colors table names the key,
  // 'text'. Under schema 2 an unknown key in that table is checked too: sparkle fails both with
  // "#12345", one digit short, and with the number 5. With two bad entries accent is reported,
  // although warn is written first.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.want) << c.text;
}

TEST(ThemeFile, SyntaxErrorIsDescribedWithTheLineAndACaret) {
  // Schema 3 would be refused as well, so this also shows that syntax comes first. Column 10 is
  // the second equals sign: six letters, a space, the first sign and another space fill columns 1
  // to 9. The caret line therefore has ten spaces after its bar, one for the margin and nine for
  // those columns.
  EXPECT_EQ(error_of("schema_version = 3\n[style]\nindent = = 4\n"),
            "Invalid theme TOML: TOML parse error at line 3, column 10\n"
            "  |\n"
            "3 | indent = = 4\n"
            "  |          ^\n"
            "Error while parsing value: could not determine value type\n");
}

TEST(ThemeFile, EmptyTextIsSchemaOneWithNothingSet) {
  const ThemeFile f = parsed("");
  // A missing version stays empty instead of being filled in as 1, so code that reads this field
  // must treat empty as schema one.
  EXPECT_FALSE(f.schema_version);
  EXPECT_EQ(f.base, "");
  EXPECT_FALSE(f.font);
  EXPECT_EQ(f.colors, ThemeColors{});
  EXPECT_FALSE(f.colors.accent);
  EXPECT_FALSE(f.style.window_corner_radius);
  EXPECT_FALSE(f.style.indent);
  EXPECT_FALSE(f.style.striped);
  EXPECT_FALSE(f.widgets.open.bg_fill);
  EXPECT_EQ(f, parsed("colors = {}\nstyle = {}\nwidgets = {}\n"));
}

// The values a schema-2 file gets for every key it leaves out.
TEST(ThemeFile, SchemaTwoDefaults) {
  // Legacy fields stay empty when left out, but these tables are filled with fixed values. The
  // defaults fit the ranges that the validation test names, such as 184 for a navigation width of
  // 64–320.
  const ThemeFile f = parsed("schema_version = 2");
  EXPECT_EQ(f.schema_version, 2u);
  EXPECT_EQ(f.layout.shell, NavigationShell::Classic);
  EXPECT_EQ(f.layout.navigation_width, 184.0f);
  EXPECT_EQ(f.layout.content_padding, 12.0f);
  EXPECT_TRUE(f.layout.show_page_heading);
  EXPECT_FALSE(f.layout.right_align_actions);
  EXPECT_FALSE(f.layout.joined_actions);
  EXPECT_EQ(f.layout.secondary_navigation_width, 200.0f);
  EXPECT_TRUE(f.layout.navigation_order.empty());
  EXPECT_EQ(f.typography.heading, 24.0f);
  EXPECT_EQ(f.typography.body, 14.0f);
  EXPECT_EQ(f.typography.small, 11.0f);
  EXPECT_EQ(f.typography.button, 14.0f);
  const MapCardStyle& card = f.components.map_card;
  EXPECT_EQ(card.surface, "#18212B");
  EXPECT_EQ(card.border, "#334155");
  EXPECT_EQ(card.selected_border, "#2E86C1");
  EXPECT_EQ(card.corner_radius, 8);
  EXPECT_EQ(card.padding, 10.0f);
  EXPECT_EQ(card.min_width, 240.0f);
  EXPECT_EQ(card.image_height, 140.0f);
  EXPECT_EQ(card.height, 320.0f);
  EXPECT_FALSE(card.horizontal);
  const NavigationStyle& nav = f.components.navigation;
  EXPECT_FALSE(nav.icons);
  EXPECT_EQ(nav.surface, "#16212C");
  EXPECT_EQ(nav.selected, "#2E86C1");
  EXPECT_EQ(nav.text, "#D6E4F0");
  EXPECT_EQ(nav.height, 34.0f);
  EXPECT_EQ(nav.corner_radius, 6);
  EXPECT_EQ(f.pages.workshop.layout, WorkshopView::Grid);
  EXPECT_EQ(f.pages.workshop.details_width, 300.0f);
  EXPECT_EQ(f.pages.workshop.columns, 0);
  EXPECT_FALSE(f.assets.background);

  // Empty tables and empty arrays in their place read the same.
  const std::string_view same[] = {
      "schema_version = 2\nlayout = {}\ntypography = {}\ncomponents = {}\npages = {}\nassets = {}",
      "schema_version = 2\nlayout = []\ntypography = []\ncomponents = []\npages = []\nassets = []",
      "schema_version = 2\ncomponents = { map_card = {}, navigation = [] }\npages = { workshop = {} }",
  };
  // Under schema 2 an array may be shorter than its record, even empty, whereas a legacy colors or
  // style array of the wrong length is an error.
  for (std::string_view text : same) EXPECT_EQ(parsed(text), f) << text;
}

TEST(ThemeFile, SchemaTwoValues) {
  // Short arrays leave the rest at their defaults.
  ThemeFile f = parsed("schema_version = 2\ntypography = [20, 15]");
  EXPECT_EQ(f.typography.heading, 20.0f);
  EXPECT_EQ(f.typography.body, 15.0f);
  EXPECT_EQ(f.typography.small, 11.0f);
  EXPECT_EQ(f.typography.button, 14.0f);

  f = parsed("schema_version = 2\n[layout]\nnavigation_width = 200\ncontent_padding = 20.5\njoined_actions = true\n"
             "navigation_order = [\"Console\", \"Console\", \"nowhere\"]");
  EXPECT_EQ(f.layout.navigation_width, 200.0f);
  EXPECT_EQ(f.layout.content_padding, 20.5f);
  EXPECT_TRUE(f.layout.joined_actions);
  EXPECT_TRUE(f.layout.show_page_heading);
  // The list is kept as written: the repeat stays, and a name such as nowhere raises no error, so
  // code that uses the order must cope with both.
  EXPECT_EQ(f.layout.navigation_order, (std::vector<std::string>{"Console", "Console", "nowhere"}));

  f = parsed("schema_version = 2\n[pages.workshop]\nlayout = \"library_with_details\"\ncolumns = 8");
  EXPECT_EQ(f.pages.workshop.layout, WorkshopView::LibraryWithDetails);
  EXPECT_EQ(f.pages.workshop.details_width, 300.0f);
  // 8 is the highest number of columns allowed, so that limit includes its end.
  EXPECT_EQ(f.pages.workshop.columns, 8);

  f = parsed("schema_version = 2\nbase = \"LIGHT\"\nfont = \"Inter.ttf\"\n"
             "components.navigation = { corner_radius = 255, selected = \" ##2e86c1 \" }\n"
             "components.map_card = { corner_radius = 0, horizontal = true }\n"
             "colors = { accent = \"#FFFFFF80\", custom = \"#000000\" }\n"
             "assets.background = \"assets/sub/bg.webp\"");
  // Letter case does not matter for the base, but spaces do: "dark " is refused in the validation
  // cases. The text is stored unchanged, so later comparisons must ignore case as well.
  EXPECT_EQ(f.base, "LIGHT");
  EXPECT_EQ(f.font, "Inter.ttf");
  EXPECT_EQ(f.components.navigation.corner_radius, 255);
  EXPECT_EQ(f.components.navigation.selected, " ##2e86c1 ");  // stored as written
  EXPECT_EQ(f.components.map_card.corner_radius, 0);
  EXPECT_TRUE(f.components.map_card.horizontal);
  // The unknown key custom beside it raises no error, because its value is a valid colour.
  EXPECT_EQ(f.colors.accent, "#FFFFFF80");
  EXPECT_EQ(f.assets.background, "assets/sub/bg.webp");

  // The three spellings of a choice.
  for (std::string_view shell : {"\"rail\"", "{ rail = {} }", "{ rail = [] }"}) {
    // A choice may be a bare name or a table with that name as its one key, holding an empty table
    // or array. The reading errors show the other side: {} has no key, and { rail = 1 } holds an
    // integer where a table is expected.
    const std::string text = "schema_version = 2\nlayout.shell = " + std::string(shell);
    EXPECT_EQ(parsed(text).layout.shell, NavigationShell::Rail) << text;
  }
  EXPECT_EQ(parsed("schema_version = 2\nlayout.shell = \"topbar\"").layout.shell, NavigationShell::Topbar);
}

// A schema-1 file drops the schema-2 tables unread and checks no values.
TEST(ThemeFile, SchemaOneIgnoresSchemaTwoTables) {
  // Under schema 2 these entries hold many faults: an unknown base, bad colours, a misspelt layout
  // key, six sizes where four fit, and columns above 8. A successful parse therefore means that
  // the tables were passed over or, for base and colors, taken without a check.
  const std::string_view tables =
      "base = \"grey\"\n"
      "colors = { accent = \"nope\", sparkle = 5 }\n"
      "layout = { navigation_widht = 1, navigation_width = \"wide\", shell = \"Rail\" }\n"
      "typography = [1, 2, 3, 4, 5, 6]\n"
      "components = { map_card = { border = 5, zzz = 1 }, navigation = { height = 900 } }\n"
      "pages = { workshop = { columns = 9 } }\n"
      "assets = { background = \"C:/bg.png\", fit = 1 }\n";
  for (std::string_view version : {"", "schema_version = 1\n"}) {
    const std::string text = std::string(version) + std::string(tables);
    const ThemeFile f = parsed(text);
    // base and accent are read under schema 1 too and come through unchecked, so code that applies
    // such a file must expect an unknown base or an unreadable colour.
    EXPECT_EQ(f.base, "grey") << text;
    EXPECT_EQ(f.colors.accent, "nope");
    EXPECT_EQ(f.layout, ThemeLayout{});
    EXPECT_EQ(f.typography, ThemeTypography{});
    EXPECT_EQ(f.components, ThemeComponents{});
    EXPECT_EQ(f.pages, ThemePages{});
    EXPECT_EQ(f.assets, ThemeAssets{});
  }
  // The same tables under schema 2 fail.
  EXPECT_NE(error_of("schema_version = 2\n" + std::string(tables)), "ok");
}

TEST(ThemeFile, LegacyValues) {
  ThemeFile f = parsed(
      "unknown_top = [1, { a = 2 }]\n"
      "[colors]\nAccent = \"#FFFFFF\"\ntext = 1979-05-27\n"
      "[style]\nindent = 8\nitem_spacing_x = 8.5\nanimation_time = inf\nwindow_corner_radius = 255\nstriped = true\n"
      "extra = { deep = { deeper = 1 } }\n"
      "[widgets]\nsparkle = { bg_fill = 5 }\n[widgets.active]\ncorner_radius = 0\nexpansion = -1.5\n");
  EXPECT_FALSE(f.colors.accent);  // keys are case-sensitive; unknown ones are skipped
  // A TOML date is taken as its text where a string is expected, so it is no type error here;
  // under schema 2 the colour check then refuses it.
  EXPECT_EQ(f.colors.text, "1979-05-27");
  EXPECT_EQ(f.style.indent, 8.0f);
  EXPECT_EQ(f.style.item_spacing_x, 8.5f);
  // An empty field must not be dereferenced, so the test stops here if the value is missing.
  // Infinity is accepted for this legacy field, while the ranged numbers of schema 2 refuse it.
  ASSERT_TRUE(f.style.animation_time);
  EXPECT_TRUE(std::isinf(*f.style.animation_time));
  EXPECT_EQ(f.style.window_corner_radius, 255);
  EXPECT_EQ(f.style.striped, true);
  EXPECT_FALSE(f.style.button_frame);
  EXPECT_EQ(f.widgets.active.corner_radius, 0);
  EXPECT_EQ(f.widgets.active.expansion, -1.5f);
  EXPECT_EQ(f.widgets.hovered, ThemeWidgetState{});

  // A value beyond single precision becomes infinite; nan stays nan.
  f = parsed("[style]\nslider_width = 1e300\ntext_edit_width = nan");
  // The largest finite float is about 3.4e38, so 1e300 turns into infinity on conversion instead
  // of raising an error.
  EXPECT_EQ(f.style.slider_width, std::numeric_limits<float>::infinity());
  ASSERT_TRUE(f.style.text_edit_width);
  // nan is unequal to itself, so EXPECT_EQ could not check it.
  EXPECT_TRUE(std::isnan(*f.style.text_edit_width));

  // A short widgets array sets the first states only.
  f = parsed("widgets = [{ bg_fill = \"#101010\" }]");
  // The array lists the states in order, noninteractive first and inactive second; a table inside
  // it still goes by key names.
  EXPECT_EQ(f.widgets.noninteractive.bg_fill, "#101010");
  EXPECT_EQ(f.widgets.inactive, ThemeWidgetState{});

  // A full-length array fills a legacy record in key order.
  f = parsed("widgets = [[\"#1\", \"#2\", \"#3\", 1, \"#5\", 2.5, 7, 0]]");
  // The outer array lists states, the inner one the fields of the first state. Counting from one,
  // item 3 is bg_stroke, item 6 is fg_stroke_width and item 7 is corner_radius, so a change in the
  // order of the fields would change what such a file means. Colour texts are not checked under
  // schema 1, hence "#3" is kept.
  EXPECT_EQ(f.widgets.noninteractive.bg_stroke, "#3");
  EXPECT_EQ(f.widgets.noninteractive.fg_stroke_width, 2.5f);
  EXPECT_EQ(f.widgets.noninteractive.corner_radius, 7);
}

TEST(ThemeColor, Parse) {
  // Results are premultiplied: each colour is scaled by alpha / 255 and rounded to the nearest
  // whole number. In #FFFFFF80 alpha is 128, so 255 becomes 128. In #FF804001 alpha is 1: 255
  // gives 1, 128 gives 0.502 and so 1, and 64 gives 0.251 and so 0. Six digits mean alpha 255.
  // White space is trimmed at the ends and more than one hash may lead, so " ##2e86c1 " works, but
  // "# FFFFFF" has a space after the hash and fails.
  struct Case {
    std::string_view text;
    std::optional<PremulRgba> want;
  } cases[] = {
      {"#2E86C1", PremulRgba{46, 134, 193, 255}},
      {" ##2e86c1 ", PremulRgba{46, 134, 193, 255}},
      {"\u3000#2E86C1\n", PremulRgba{46, 134, 193, 255}},  // Unicode white space is trimmed
      {"2E86C1", PremulRgba{46, 134, 193, 255}},
      {"#FFFFFF80", PremulRgba{128, 128, 128, 128}},
      {"#FF804001", PremulRgba{1, 1, 0, 1}},
      {"#2E86C1FF", PremulRgba{46, 134, 193, 255}},
      {"#FFFFFF00", PremulRgba{0, 0, 0, 0}},
      {"#00000000", PremulRgba{0, 0, 0, 0}},
      {"#FFF", std::nullopt},
      {"#FFFFFFF", std::nullopt},
      {"#FFFFFFFFF", std::nullopt},
      {"#GGGGGG", std::nullopt},
      {"#+1+1+1", std::nullopt},
      {"# FFFFFF", std::nullopt},
      {"", std::nullopt},
      {"###", std::nullopt},
      {"ÄÖÜäöü", std::nullopt},
      {"#ＦＦＦＦＦＦ", std::nullopt},
  };
  // The refusals rule out lenient number parsing: "+1" is no pair of hex digits, and full-width
  // letters that look like F do not count as digits. There is no three-digit short form; of the
  // lengths tried, 6 and 8 digits pass.
  for (const auto& c : cases) EXPECT_EQ(parse_theme_color(c.text), c.want) << c.text;
}

TEST(ThemeBackground, PathCheck) {
  // Empty pieces, a single dot and a trailing slash are accepted, so the path need not be in its
  // shortest form. The name "..png" merely starts with dots and is not a step up.
  for (std::string_view ok : {"assets/bg.png", "assets/sub/bg.webp", "assets/a.b.jpeg", "assets//bg.jpg",
                              "assets/./bg.png", "assets/bg.jpg/", "assets/..png"}) {
    EXPECT_TRUE(check_background_path(ok)) << ok;
  }
  // A step up in the middle is refused, and so are a start other than the exact text assets/, a
  // backslash and a colon. The extension must be present and in lower case: bg.PNG fails, bg. has
  // an empty one, and .png is a bare name that starts with a dot and so has none.
  for (std::string_view bad : {"assets/bg.PNG", "assets/../bg.png", "assets/sub/../../bg.png", "./assets/bg.png",
                               "/assets/bg.png", "Assets/bg.png", "assets\\bg.png", "assets/x:bg.png", "assets/.png",
                               "assets/bg", "assets/bg.", "assets/", "assets", "", "assets/bg.gif"}) {
    auto r = check_background_path(bad);
    // The message can be read only from a failed result, so an accepted path must stop the test
    // here.
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "Background must be an image inside assets/ using a relative path");
  }
}

}  // namespace
}  // namespace vk::theme
