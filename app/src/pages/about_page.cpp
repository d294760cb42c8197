#include "pages/about_page.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "i18n/lookup.h"
#include "ui/ui_fonts.h"
#include "utils/version.h"

namespace vk::pages {
namespace {

// Places the next item so that an item of this width sits in the middle.
void centre_for(float width) {
  float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) / 2));
}

void centred_text(const std::string& text) {
  // Line by line, so that each line of a block sits in the middle.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    centre_for(ImGui::CalcTextSize(line.c_str()).x);
    ImGui::TextUnformatted(line.empty() ? " " : line.c_str());
    start = end + 1;
  }
}

}  // namespace

std::string about_text(std::string_view hotkey) {
  return i18n::i18n_text_with_args("about-version-app-version-a-safe-eac-2",
                                   {{"version", kVersion}, {"hotkey", hotkey}});
}

void about_tab_contents_ui(std::string_view hotkey) {
  ImFont* heading = ui::ui_fonts().heading;
  if (heading) ImGui::PushFont(heading);
  centred_text(i18n::i18n_text("about-vostel-kova"));
  if (heading) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 10));
  centred_text(about_text(hotkey));
  ImGui::Separator();
  centred_text(i18n::i18n_text("about-built-with-help-from-the-community"));
}

void tab_page_scroll_ui(std::string_view hotkey) {
  ImGui::Dummy(ImVec2(0, 40));
  ImGui::BeginChild("kova_about_scroll");
  about_tab_contents_ui(hotkey);
  ImGui::EndChild();
}

}  // namespace vk::pages
