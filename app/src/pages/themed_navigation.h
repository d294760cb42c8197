// The main window as a schema-2 theme frames it: the navigation in its shell
// (a bar at the top, or a side panel with a footer for the actions), the tab
// buttons in the theme's order with their icons, and the page area with the
// theme's padding and background image.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages/main_window.h"
#include "pages/theme_toolbar.h"

namespace vk::pages {

// The tab ids in their default order.
inline constexpr std::array<std::string_view, 4> kNavigationTabIds = {"Console", "Settings", "Plugins", "About"};

// The navigation's fixed measures.
inline constexpr float kRailWidth = 96;
inline constexpr float kNavigationMargin = 8;
inline constexpr float kNavigationIconSize = 16;

// The ids of `order` that name a tab (exactly, byte for byte), each once, then
// the remaining tabs in their default order.
std::vector<std::string> order_navigation_tabs(const std::vector<std::string>& order,
                                               const std::vector<std::string>& tabs);

// The URI under which a tab's icon is registered with the image cache; any
// id but the first three gets the about icon.
std::string_view navigation_icon_uri(std::string_view tab_id);

// One tab button: the selected or surface fill, the optional icon, the label
// in the theme's text colour, at least the theme's height and the given
// width. True when it was clicked.
bool navigation_tab_button(const ThemedUi& ui, bool selected, std::string_view tab_id, const std::string& label,
                           std::optional<float> min_width);

// The tab buttons in the theme's order, one below the other at the full
// available width when `full_width`, else side by side. A click makes that tab current.
void main_tab_bar_ui(MainWindowPages& pages, const ThemedUi& ui, bool full_width);

// The top navigation's action area after the tabs. Pushed to the row's right
// end when `right_align`: placed by the width it measured in an earlier
// frame, and a frame is requested only when that width moved by more than 0.1.
void navigation_action_area(bool right_align, const std::function<void()>& request_frame,
                            const std::function<void()>& actions);

// The page area filling the rest of the window: the panel fill, the content
// padding rounded to a whole number, the tinted background image, then `page`.
void themed_page_area(const ThemedUi& ui, const std::function<void()>& page);

// The whole main window for one frame: the navigation, then the page area
// with the page of the current tab.
void themed_navigation_area(PageContext& context, MainWindowPages& pages, const MainWindowFrame& frame,
                            const ThemedUi& ui);

}  // namespace vk::pages
