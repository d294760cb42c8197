/*
 * Draws the Settings tab each frame: a row of two sub-tabs, then a side list beside a content
 * pane. settings_lists_ui runs the sub-tab row first, so a click there picks the branch drawn in
 * the same frame. In both branches the list child is closed before side_list_end, which leaves the
 * cursor on the list's line for the pane that follows. The plugin branch rebuilds its entries
 * every frame and checks the stored selection against them before using it.
 */
#include "pages/settings_tab.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "i18n/lookup.h"
#include "pages/console.h"
#include "plugins/dispatch.h"
#include "ui/plugin_ui.h"
#include "ui/ui_fonts.h"

namespace vk::pages {
namespace {

// The minimum doubles as the theme width that side_list_width treats as no override, so changing
// it changes both meanings.
constexpr float kSideListMin = 200, kSideListMax = 320;

// The side list's right edge, which the user drags to widen or narrow it.
void side_list_edge(float& width) {
  // Zero spacing here and after the button lets the grab area fill exactly the usual ItemSpacing.x
  // gap, so the pane starts where it would without an edge.
  ImGui::SameLine(0, 0);
  // ImGui asserts on an invisible button of zero size, hence the floor of 1 on the height.
  ImGui::InvisibleButton("##side_list_edge",
                         ImVec2(ImGui::GetStyle().ItemSpacing.x, std::max(1.0f, ImGui::GetContentRegionAvail().y)));
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  // The item stays active while the mouse is held, even once the pointer leaves it. At width 310 a
  // move of 25 stops at 320. The list is already drawn by now, so the new width shows in the next
  // frame.
  if (ImGui::IsItemActive()) width = std::clamp(width + ImGui::GetIO().MouseDelta.x, kSideListMin, kSideListMax);
  ImGui::SameLine(0, 0);
}

// The side list's width: a theme's own width when it differs from 200, else the user's.
float side_list_width(const MainWindowPages& pages) {
  // Zero or less means the theme sets no width. A themed 260 wins over the user's width, while
  // 200.005 falls within the tolerance and does not.
  const float themed = pages.theme_list_width;
  return themed > 0 && std::abs(themed - kSideListMin) > 0.01f ? themed : pages.settings_list_width;
}

// The edge to drag, unless the theme fixes the width.
void side_list_end(MainWindowPages& pages) {
  // Exact comparison works because side_list_width returns this same field unchanged when the
  // theme does not override it.
  if (side_list_width(pages) != pages.settings_list_width) {
    ImGui::SameLine();
    return;
  }
  side_list_edge(pages.settings_list_width);
}

void settings_subtab_entries(bool& plugin_mode) {
  struct Entry {
    const char* message;
    bool value;
  };
  static constexpr Entry kEntries[] = {{"settings-subtab-vostel", false}, {"settings-subtab-plugin", true}};
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    if (i > 0) ImGui::SameLine();
    // ImGui takes the ID from the part after "###", so it stays the same when the translated text
    // changes.
    std::string label = i18n::i18n_text(kEntries[i].message) + "###" + kEntries[i].message;
    // Measures only the text before the "###". Without an explicit size a Selectable fills the
    // remaining width and leaves no room for the second one.
    ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    if (ImGui::Selectable(label.c_str(), plugin_mode == kEntries[i].value, 0, size)) plugin_mode = kEntries[i].value;
  }
}

// No plugin offers settings: the notice and the way to the Plugins tab.
void plugin_settings_empty(int& current_tab) {
  ImGui::Dummy(ImVec2(0, 50));
  std::string notice = i18n::i18n_text("plugin-settings-none");
  std::string go = i18n::i18n_text("plugin-settings-go");
  float centre = ImGui::GetWindowContentRegionMax().x / 2;
  // The max keeps the text from starting left of the cursor when the window is narrower than the
  // notice.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), centre - ImGui::CalcTextSize(notice.c_str()).x / 2));
  ImGui::TextUnformatted(notice.c_str());
  ImGui::Dummy(ImVec2(0, 8));
  float button = ImGui::CalcTextSize(go.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), centre - button / 2));
  if (ImGui::Button((go + "###plugin-settings-go").c_str())) current_tab = kTabPlugins;
}

void plugin_settings_names_list(const std::vector<std::pair<std::string, std::string>>& entries,
                                std::optional<std::string>& selected) {
  ImGui::BeginChild("kova_plugin_settings_names");
  for (const auto& [key, name] : entries) {
    // Every row uses the same "###entry" ID, so the pushed key is what tells rows apart, even for
    // two plugins with equal names.
    ImGui::PushID(key.c_str());
    if (ImGui::Selectable((name + "###entry").c_str(), selected == key)) selected = key;
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void plugin_settings_view(PageContext& context, const std::string& key, const std::string& display_name) {
  ImGui::BeginChild("kova_plugin_settings_view");
  ImFont* heading = ui::ui_fonts().heading;
  // Without a heading font the title uses the current one; the push and the pop must stay under
  // the same condition.
  if (heading) ImGui::PushFont(heading);
  ImGui::TextUnformatted(
      i18n::i18n_text_with_args("plugin-settings-display-name-configuration", {{"display_name", display_name}})
          .c_str());
  if (heading) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 8));
  ui::UiRegion region;
  auto error = plugins::call_on_settings(context.plugins, key, region);
  // The message dereferences error, so this branch relies on a true result meaning that an error
  // is present.
  if (plugins::report_callback_error(context.plugins, key, "on_settings", error)) {
    context.console.push(fmt::format("[Console] Error rendering settings for {}: {}", display_name, *error));
  }
  ImGui::EndChild();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> plugin_settings_entries(const plugins::PluginManager& manager) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const plugins::LoadedPlugin& record : manager.records) {
    // The slug is the key used for the selection and the plugin call; the name is only shown.
    if (plugins::plugin_has_settings(record)) entries.emplace_back(record.slug, record.manifest.name);
  }
  return entries;
}

void settings_lists_ui(PageContext& context, MainWindowPages& pages, SettingsPageState* settings) {
  settings_subtab_entries(pages.plugin_settings_mode);
  ImGui::Separator();
  if (!pages.plugin_settings_mode) {
    // Without settings state, only the sub-tabs and the separator are drawn.
    if (!settings) return;
    ImGui::BeginChild("kova_settings_sections", ImVec2(side_list_width(pages), 0), true);
    settings_section_list(settings->section);
    ImGui::EndChild();
    side_list_end(pages);
    vostel_settings_content(context, *settings);
    return;
  }

  auto entries = plugin_settings_entries(context.plugins);
  if (entries.empty()) {
    plugin_settings_empty(pages.current_tab);
    return;
  }
  auto named = [&](const std::optional<std::string>& key) {
    return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return key == e.first; });
  };
  // An unset selection equals no key, so it falls to the first entry, as does one whose plugin has
  // left the list.
  if (named(pages.selected_plugin_settings) == entries.end()) pages.selected_plugin_settings = entries.front().first;
  ImGui::BeginChild("kova_plugin_settings_list", ImVec2(side_list_width(pages), 0), true);
  plugin_settings_names_list(entries, pages.selected_plugin_settings);
  ImGui::EndChild();
  side_list_end(pages);
  // The selection may have changed in the list just drawn.
  auto entry = named(pages.selected_plugin_settings);
  if (entry == entries.end()) entry = entries.begin();
  plugin_settings_view(context, entry->first, entry->second);
}

}  // namespace vk::pages
