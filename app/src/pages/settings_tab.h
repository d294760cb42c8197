// The Settings tab's frame: its two sub-tabs (the program's own settings and
// the plugins' settings) and, for the plugins, the list of plugins with a
// settings page beside the page of the one selected, which the plugin draws
// with the `ui` widgets.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pages/main_window.h"
#include "pages/page_context.h"
#include "pages/settings_page.h"

namespace vk::pages {

// (folder, name) of every running plugin with an on_settings function, in
// the plugin list's order.
std::vector<std::pair<std::string, std::string>> plugin_settings_entries(const plugins::PluginManager& manager);

// The sub-tabs, then the side list and the page of the program's own
// settings (when settings is given) or of the plugins'.
void settings_lists_ui(PageContext& context, MainWindowPages& pages, SettingsPageState* settings = nullptr);

}  // namespace vk::pages
