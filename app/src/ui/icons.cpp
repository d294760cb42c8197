#include "ui/icons.h"

#include <imgui.h>

#include <algorithm>

namespace vk::ui {
namespace {

void paint_wastebasket(ImDrawList* draw, ImVec2 min, float size, ImU32 colour) {
  float u = size / 12.0f;
  auto at = [&](float x, float y) { return ImVec2(min.x + x * u, min.y + y * u); };
  float line = std::max(1.0f, u);
  draw->AddLine(at(1.5f, 3), at(10.5f, 3), colour, line);                // lid
  draw->AddRect(at(4.5f, 1), at(7.5f, 3), colour, 0, 0, line);           // handle
  draw->AddQuad(at(2.5f, 3.5f), at(9.5f, 3.5f), at(8.8f, 11), at(3.2f, 11), colour, line);  // body
  draw->AddLine(at(5, 5), at(5, 9.5f), colour, line);
  draw->AddLine(at(7, 5), at(7, 9.5f), colour, line);
}

}  // namespace

bool icon_button(const char* id, UiIcon icon, uint32_t colour) {
  float size = ImGui::GetFontSize();
  ImVec2 padding = ImGui::GetStyle().FramePadding;
  ImGui::PushID(id);
  bool clicked = ImGui::Button("##icon", ImVec2(size + 2 * padding.x, size + 2 * padding.y));
  ImGui::PopID();
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 at(min.x + padding.x, min.y + padding.y);
  ImU32 c = IM_COL32(colour >> 24, (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff);
  switch (icon) {
    case UiIcon::wastebasket: paint_wastebasket(ImGui::GetWindowDrawList(), at, size, c); break;
  }
  return clicked;
}

}  // namespace vk::ui
