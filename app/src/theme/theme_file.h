// Theme files: the records a theme's TOML text becomes, the reader that checks
// a schema-2 theme's values, and the one colour syntax every theme uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace vk::theme {

// ---- the legacy look: every key may be left unset ----

struct ThemeColors {
  std::optional<std::string> accent;
  std::optional<std::string> window_bg;
  std::optional<std::string> panel_bg;
  std::optional<std::string> widget_bg;
  std::optional<std::string> extreme_bg;
  std::optional<std::string> faint_bg;
  std::optional<std::string> code_bg;
  std::optional<std::string> text_edit_bg;
  std::optional<std::string> text;
  std::optional<std::string> weak_text;
  std::optional<std::string> selection_text;
  std::optional<std::string> hyperlink;
  std::optional<std::string> warn;
  std::optional<std::string> error;

  bool operator==(const ThemeColors&) const = default;
};

struct ThemeStyle {
  std::optional<uint8_t> window_corner_radius;
  std::optional<uint8_t> menu_corner_radius;
  std::optional<uint8_t> widget_corner_radius;
  std::optional<std::string> window_stroke;
  std::optional<float> window_stroke_width;
  std::optional<std::string> selection_stroke;
  std::optional<float> selection_stroke_width;
  std::optional<float> item_spacing_x;
  std::optional<float> item_spacing_y;
  std::optional<float> button_padding_x;
  std::optional<float> button_padding_y;
  std::optional<float> indent;
  std::optional<float> interact_height;
  std::optional<float> slider_width;
  std::optional<float> text_edit_width;
  std::optional<float> animation_time;  // seconds
  std::optional<bool> button_frame;
  std::optional<bool> collapsing_header_frame;
  std::optional<bool> indent_has_left_vline;
  std::optional<bool> striped;
  std::optional<bool> slider_trailing_fill;

  bool operator==(const ThemeStyle&) const = default;
};

struct ThemeWidgetState {
  std::optional<std::string> bg_fill;
  std::optional<std::string> weak_bg_fill;
  std::optional<std::string> bg_stroke;
  std::optional<float> bg_stroke_width;
  std::optional<std::string> fg_stroke;
  std::optional<float> fg_stroke_width;
  std::optional<uint8_t> corner_radius;
  std::optional<float> expansion;

  bool operator==(const ThemeWidgetState&) const = default;
};

struct ThemeWidgets {
  ThemeWidgetState noninteractive;
  ThemeWidgetState inactive;
  ThemeWidgetState hovered;
  ThemeWidgetState active;
  ThemeWidgetState open;

  bool operator==(const ThemeWidgets&) const = default;
};

// ---- schema 2: every key holds a value, its default when absent ----

enum class NavigationShell : uint8_t { Classic, Topbar, Sidebar, Rail };
inline constexpr std::array<std::string_view, 4> kNavigationShellNames = {"classic", "topbar", "sidebar", "rail"};

enum class WorkshopView : uint8_t { Grid, LibraryWithDetails };
inline constexpr std::array<std::string_view, 2> kWorkshopViewNames = {"grid", "library_with_details"};

struct ThemeLayout {
  NavigationShell shell = NavigationShell::Classic;
  float navigation_width = 184;
  float content_padding = 12;
  bool show_page_heading = true;
  bool right_align_actions = false;
  bool joined_actions = false;
  float secondary_navigation_width = 200;
  std::vector<std::string> navigation_order;  // tab ids placed first, as written

  bool operator==(const ThemeLayout&) const = default;
};

struct ThemeTypography {  // text sizes in points
  float heading = 24;
  float body = 14;
  float small = 11;
  float button = 14;

  bool operator==(const ThemeTypography&) const = default;
};

struct MapCardStyle {
  std::string surface = "#18212B";
  std::string border = "#334155";
  std::string selected_border = "#2E86C1";
  uint8_t corner_radius = 8;
  float padding = 10;
  float min_width = 240;
  float image_height = 140;
  float height = 320;
  bool horizontal = false;

  bool operator==(const MapCardStyle&) const = default;
};

struct NavigationStyle {
  bool icons = false;
  std::string surface = "#16212C";
  std::string selected = "#2E86C1";
  std::string text = "#D6E4F0";
  float height = 34;
  uint8_t corner_radius = 6;

  bool operator==(const NavigationStyle&) const = default;
};

struct ThemeComponents {
  MapCardStyle map_card;
  NavigationStyle navigation;

  bool operator==(const ThemeComponents&) const = default;
};

struct WorkshopLayout {
  WorkshopView layout = WorkshopView::Grid;
  float details_width = 300;
  uint8_t columns = 0;  // 0: as many as fit

  bool operator==(const WorkshopLayout&) const = default;
};

struct ThemePages {
  WorkshopLayout workshop;

  bool operator==(const ThemePages&) const = default;
};

struct ThemeAssets {
  // Relative to the themes folder, inside its assets folder, written with '/'.
  std::optional<std::string> background;

  bool operator==(const ThemeAssets&) const = default;
};

// ---- one theme file ----

struct ThemeFile {
  std::optional<uint32_t> schema_version;  // none: schema 1
  ThemeLayout layout;
  ThemeTypography typography;
  ThemeComponents components;
  ThemePages pages;
  ThemeAssets assets;
  std::string base;  // "dark", "light" (any case) or empty
  ThemeColors colors;
  std::optional<std::string> font;
  ThemeStyle style;
  ThemeWidgets widgets;

  bool operator==(const ThemeFile&) const = default;
};

// Reads a theme file's text. A schema-1 file keeps only the legacy look (the
// schema-2 tables are dropped unread); a schema-2 file is read strictly and its
// values checked. The error is one complete message for the first failure.
Result<ThemeFile> parse_theme_toml(std::string_view text);

// A background image path: "assets/...", relative, plain names, an image extension.
Result<void> check_background_path(std::string_view path);

// An 8-bit colour whose red, green and blue are premultiplied by its alpha.
struct PremulRgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;

  bool operator==(const PremulRgba&) const = default;
};

// "#RRGGBB" or "#RRGGBBAA" (alpha straight in the text), white space around it
// and any number of leading '#' allowed; none when the text is no colour.
std::optional<PremulRgba> parse_theme_color(std::string_view text);

}  // namespace vk::theme
