/*
 * Draws one frame of the main window: a single undecorated ImGui window over the viewport's work
 * area, filled either by the theme's layout or by the classic strip with the current tab's page
 * below it. MainWindowPages lasts between frames, while MainWindowFrame brings this frame's inputs
 * and callbacks. The strip runs before the page and writes current_tab, so a click shows the new
 * page in the same frame. The delete prompt and the install modal come after the window has ended,
 * whichever tab is current.
 */
#include "pages/main_window.h"

#include <imgui.h>

#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "i18n/lookup.h"
#include "pages/about_page.h"
#include "pages/action_button.h"
#include "pages/console.h"
#include "pages/plugins_tab.h"
#include "pages/settings_tab.h"
#include "pages/themed_navigation.h"
#include "plugins/manager.h"
#include "theme/apply_theme.h"

namespace vk::pages {
namespace {

void tab_strip(int& current_tab) {
  struct Entry {
    const char* message;
    int value;
  };
  // Settings stands before Plugins although its value is higher.
  static constexpr Entry kEntries[] = {{"tab-console", kTabConsole},
                                       {"tab-settings", kTabSettings},
                                       {"tab-plugins", kTabPlugins},
                                       {"tab-about", kTabAbout}};
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    if (i > 0) ImGui::SameLine();
    std::string label = i18n::i18n_text(kEntries[i].message) + "##" + kEntries[i].message;
    // The last argument leaves the part from "##" on out of the measured width. A Selectable of
    // width 0 would stretch over the rest of the row, so the next entry could not sit beside it.
    ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    if (ImGui::Selectable(label.c_str(), current_tab == kEntries[i].value, 0, size)) current_tab = kEntries[i].value;
  }
}

}  // namespace

std::vector<std::string> console_plugin_names(const plugins::PluginManager& manager) {
  std::vector<std::string> names;
  for (const plugins::LoadedPlugin& record : manager.records) names.push_back(record.manifest.name);
  return names;
}

void classic_tab_strip(PageContext& context, MainWindowPages& pages, const MainWindowFrame& frame) {
  tab_strip(pages.current_tab);
  auto chosen =
      status_and_action_button_ui(frame.status_text, frame.status_colour, context.config.action_button, frame.rl_open);
  if (chosen && frame.perform_action) frame.perform_action(*chosen);
}

void tab_page_ui(PageContext& context, MainWindowPages& pages, const MainWindowFrame& frame) {
  if (frame.hidden) return;
  if (pages.current_tab == kTabPlugins) {
    plugins_list_ui(context, pages);
  } else if (pages.current_tab == kTabSettings) {
    settings_lists_ui(context, pages, frame.settings);
  } else if (pages.current_tab == kTabAbout) {
    tab_page_scroll_ui(context.config.settings.hotkey);
  } else {
    // Any value other than the three above lands on the console. The font is pushed and popped
    // under the same test, which keeps ImGui's font stack balanced.
    if (frame.mono_font) ImGui::PushFont(frame.mono_font);
    auto command =
        context.console.show(console_plugin_names(context.plugins), i18n::i18n_text("render-enter-system-command"));
    if (command && frame.run_command) frame.run_command(*command);
    if (frame.mono_font) ImGui::PopFont();
  }
}

void main_window_page(PageContext& context, MainWindowPages& pages, const MainWindowFrame& frame) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  // Without NoBringToFrontOnFocus a click on this full-size window would raise it over the
  // notices.
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus;
  // A hidden window gets no presentation, so it takes the classic branch, where tab_page_ui
  // returns at once and only the strip remains.
  auto presentation = frame.ui_theme && !frame.hidden ? theme::current_theme_presentation(*frame.ui_theme) : nullptr;
  if (presentation) {
    // The theme's panels fill the whole window edge to edge, each with its own fill.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("kova_main", nullptr, flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    // Begin has already read the zero padding; popping it here gives child windows and popups
    // their usual padding again.
    ImGui::PopStyleVar();
    themed_navigation_area(context, pages, frame, ThemedUi{*presentation, *frame.ui_theme});
  } else {
    ImGui::Begin("kova_main", nullptr, flags);
    classic_tab_strip(context, pages, frame);
    ImGui::Separator();
    tab_page_ui(context, pages, frame);
  }
  ImGui::End();
  plugin_delete_prompt(context, pages.plugin_to_remove);
  install_modal_window(context, pages.install_modal, frame.over_main_window);
}

}  // namespace vk::pages
