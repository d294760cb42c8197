// The main window's page: the tab strip and the page of the current tab.
#include <imgui.h>

#include "i18n/lookup.h"
#include "shell/console_commands.h"
#include "shell/kova_app.h"
#include "pages/plugins_tab.h"
#include "pages/settings_tab.h"

namespace vk::shell {

void KovaApp::classic_page_frame() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus;
  ImGui::Begin("kova_main", nullptr, flags);
  classic_tab_strip();
  ImGui::Separator();
  if (!start_hidden && current_tab == kTabConsole) {
    if (mono_font) ImGui::PushFont(mono_font);
    auto command = console.show(console_plugin_names(*this), i18n::i18n_text("render-enter-system-command"));
    if (command) run_console_command(*this, *command);
    if (mono_font) ImGui::PopFont();
  } else if (!start_hidden && current_tab == kTabPlugins) {
    plugins_list_ui(*this);
  } else if (!start_hidden && current_tab == kTabSettings) {
    settings_lists_ui(*this);
  }
  ImGui::End();
  plugin_delete_prompt(*this);
}

void KovaApp::classic_tab_strip() {
  struct Entry {
    const char* message;
    int value;
  };
  // Settings stands before Plugins although its value is higher.
  static constexpr Entry kEntries[] = {
      {"tab-console", kTabConsole}, {"tab-settings", kTabSettings}, {"tab-plugins", kTabPlugins}, {"tab-about", kTabAbout}};
  for (size_t i = 0; i < std::size(kEntries); ++i) {
    if (i > 0) ImGui::SameLine();
    std::string label = i18n::i18n_text(kEntries[i].message) + "##" + kEntries[i].message;
    ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    if (ImGui::Selectable(label.c_str(), current_tab == kEntries[i].value, 0, size)) current_tab = kEntries[i].value;
  }
}

}  // namespace vk::shell
