// Turning a theme name into the UI's look: the built-in "Dark" and "Light",
// or <name>.toml of the themes folder; the list of theme names; the window
// opacity. UI thread only; nothing here writes a file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/ui_style.h"
#include "utils/error.h"

namespace vk::theme {

// What a schema-2 theme adds beyond the look, shared read-only.
struct ThemeBackground {
  std::string uri;
  std::shared_ptr<const std::string> bytes;
};

struct ThemePresentation {
  ThemeLayout layout;
  MapCardStyle map_card;
  NavigationStyle navigation;
  std::optional<ThemeBackground> background;
  WorkshopLayout workshop;
};

// An error leaves the previous look, fonts, presentation and mode in effect.
Result<void> apply_theme(UiContext& ctx, const std::filesystem::path& themes_dir,
                         const std::filesystem::path& fonts_dir, std::string_view name);

// "Dark", "Light", then the stems of the folder's *.toml entries in folder order.
std::vector<std::string> list_themes(const std::filesystem::path& themes_dir);

// Stores the opacity (clamped to 0.5..1.0) and, below 0.995, scales the
// alpha of the current look's ten background fills by it.
void set_window_opacity(UiContext& ctx, float opacity);

// Saves or restores the styles around a schema-2 theme and stores its
// presentation; none for the built-in themes.
Result<void> theme_presentation_install(UiContext& ctx, const ThemeFile* theme,
                                        const std::filesystem::path& themes_dir);

std::shared_ptr<const ThemePresentation> current_theme_presentation(const UiContext& ctx);

// The stored opacity; none before the first set_window_opacity.
std::optional<float> stored_window_opacity(const UiContext& ctx);

// The look's mode of a theme file's base: light only for "light" in any case.
ThemeMode base_mode(const ThemeFile& theme);

}  // namespace vk::theme
