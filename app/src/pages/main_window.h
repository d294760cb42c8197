// The main window's page: the tab strip, the page of the current tab, and
// the prompt that confirms deleting a plugin. MainWindowPages is what the
// pages keep between frames: the tab and what is selected on them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "pages/install_modal.h"
#include "pages/page_context.h"
#include "pages/settings_page.h"

struct ImFont;

namespace vk::theme {
struct UiContext;
}  // namespace vk::theme

namespace vk::pages {

// The tabs, by value (the strip shows them as Console, Settings, Plugins, About).
enum Tab : int { kTabConsole = 0, kTabPlugins = 1, kTabSettings = 2, kTabAbout = 3 };

struct MainWindowPages {
  int current_tab = kTabConsole;
  // The Settings tab shows the plugins' settings (else the program's own).
  bool plugin_settings_mode = false;
  // The folder of the plugin whose settings page shows.
  std::optional<std::string> selected_plugin_settings;
  // The section of the program's settings page (Interface first at each start).
  std::uint8_t settings_section = 0;
  // The pickers of the settings page while they wait for an answer.
  SettingsPickers settings_pickers;
  // The width of the Settings tab's side list; the user drags it within 200..320.
  float settings_list_width = 200;
  // The side list's width from a schema-2 theme, set each frame; 0 while no theme gives one.
  float theme_list_width = 0;
  // The folder of the plugin whose deletion waits for the user's answer.
  std::optional<std::string> plugin_to_remove;
  // The install modal of the Plugins tab and its catalogue.
  InstallModalState install_modal;
};

// How this frame's page is drawn and where a submitted console command goes.
struct MainWindowFrame {
  // The window is in its hidden state: only the strip is drawn.
  bool hidden = false;
  // The console's font; null for the default one.
  ImFont* mono_font = nullptr;
  // Runs a command the user submitted on the console, as it is submitted.
  std::function<void(std::string_view)> run_command;
  // The game runs: the action button offers the open list.
  bool rl_open = false;
  // The connection status line beside the action button.
  std::string status_text;
  std::array<uint8_t, 4> status_colour{255, 255, 255, 255};
  // Carries out the action the user chose on the action button.
  std::function<void(config::ActionButtonAction)> perform_action;
  // What the program's settings page reaches; none: the page is not drawn.
  SettingsPageState* settings = nullptr;
  // Makes a file picker modal over the main window.
  std::function<platform::FileDialog(platform::FileDialog)> over_main_window;
  // The theme in effect; while it holds a schema-2 presentation the theme frames the window.
  const theme::UiContext* ui_theme = nullptr;
  // Asks for another frame soon (a layout that settles over two frames).
  std::function<void()> request_frame;
};

// The plugins' names in the manager's order, for the console's completion.
std::vector<std::string> console_plugin_names(const plugins::PluginManager& manager);

// The tab entries (Console, Settings, Plugins, About), then, at the row's
// right end, the action button and the status line.
void classic_tab_strip(PageContext& context, MainWindowPages& pages, const MainWindowFrame& frame);

// The page of the current tab (nothing while the window is hidden).
void tab_page_ui(PageContext& context, MainWindowPages& pages, const MainWindowFrame& frame);

void main_window_page(PageContext& context, MainWindowPages& pages, const MainWindowFrame& frame);

}  // namespace vk::pages
