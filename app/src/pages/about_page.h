// The About tab: the program's name, version, description, address,
// credits and how to show or hide it, in a centred column.
#pragma once

#include <string>
#include <string_view>

namespace vk::pages {

// The block under the heading: version, description, address, credits and
// the hotkey line.
std::string about_text(std::string_view hotkey);

// The column's content; hotkey is shown exactly as stored.
void about_tab_contents_ui(std::string_view hotkey);

// The tab's page: 40 points of space, then a scroll area holding the column.
void tab_page_scroll_ui(std::string_view hotkey);

}  // namespace vk::pages
