// The action buttons as a schema-2 theme draws them: the single themed
// button (plain or joined to its "More actions" button), the compact toolbar
// of the side navigation, and the overflow menu both share. These only draw
// and report the chosen index; the caller performs the action.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "theme/apply_theme.h"

namespace vk::pages {

// What the themed widgets read: the stored presentation and the theme's
// context (the look, and the window opacity in its data store).
struct ThemedUi {
  const theme::ThemePresentation& presentation;
  const theme::UiContext& context;
};

// A theme colour's text with the window opacity applied: fully transparent
// when it does not parse; else its stored red, green and blue taken as
// unmultiplied values under the colour's alpha times the opacity.
theme::PremulRgba color_with_opacity(const theme::UiDataStore& data, std::string_view color);

// ImGui takes straight alpha.
unsigned int to_im_color(theme::PremulRgba color);

// Where an overflow button was drawn and whether it was clicked.
struct ButtonResponse {
  bool clicked = false;
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// The empty face of "More actions": square on the left when `selected` (the
// joined form), with no border of its own and always a frame.
ButtonResponse more_actions_button_face_ui(const theme::UiLook& look, bool selected, float width, float height);

// The overflow button: its face, the hover text "More actions" and a chevron.
ButtonResponse more_actions_menu_button(const theme::UiLook& look, float width, float height, bool joined);

// Labels 1..n-1 as menu entries; a click writes the index and closes the menu.
void toolbar_overflow_menu_items_ui(const std::vector<std::string>& labels, std::optional<size_t>& chosen);

// The overflow menu below the button, opened and closed by its clicks, as
// wide as the available width within 180..360.
void popup_menu_for_button(const ButtonResponse& button, const std::vector<std::string>& labels,
                           std::optional<size_t>& chosen);

// The first action of the row form: (available - overflow - spacing) x height,
// its horizontal padding at most 2. True on a click.
bool toolbar_first_action_face_ui(float available, float overflow_width, float spacing, float height,
                                  const std::string& label);

// Inside an open menu: Escape closes it with no choice made. The UI closes
// popups on Escape only under keyboard navigation, which is off.
void close_menu_on_escape();

// The side navigation's toolbar: one full-width button when there is one
// action or the width is below 140 (the overflow button below it), else the
// first action and a 24-wide overflow button in one row. The chosen index.
std::optional<size_t> toolbar_actions_ui(const ThemedUi& ui, const std::vector<std::string>& labels);

// The top navigation's action button: the first label, then (two or more)
// the overflow button, joined to it when the layout asks. The chosen index.
std::optional<size_t> themed_action_button_ui(const ThemedUi& ui, const std::vector<std::string>& labels);

}  // namespace vk::pages
