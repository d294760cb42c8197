/*
 * Draws each icon as outlines on a grid of 12 by 12 units scaled to the requested size, so one set
 * of coordinates serves every font size. icon_button lets ImGui handle the click on an unlabelled
 * button, then paints the icon over it through paint_icon, which picks the shape and converts the
 * colour.
 */
#include "ui/icons.h"

#include <imgui.h>

#include <algorithm>

namespace vk::ui {
namespace {

void paint_wastebasket(ImDrawList* draw, ImVec2 min, float size, ImU32 colour) {
  float u = size / 12.0f;
  auto at = [&](float x, float y) { return ImVec2(min.x + x * u, min.y + y * u); };
  // Lines grow with the icon but stay at least one pixel wide: size 24 gives 2, size 9 gives 1.
  float line = std::max(1.0f, u);
  draw->AddLine(at(1.5f, 3), at(10.5f, 3), colour, line);                // lid
  draw->AddRect(at(4.5f, 1), at(7.5f, 3), colour, 0, 0, line);           // handle
  draw->AddQuad(at(2.5f, 3.5f), at(9.5f, 3.5f), at(8.8f, 11), at(3.2f, 11), colour, line);  // body
  draw->AddLine(at(5, 5), at(5, 9.5f), colour, line);
  draw->AddLine(at(7, 5), at(7, 9.5f), colour, line);
}

void paint_folder(ImDrawList* draw, ImVec2 min, float size, ImU32 colour) {
  float u = size / 12.0f;
  auto at = [&](float x, float y) { return ImVec2(min.x + x * u, min.y + y * u); };
  float line = std::max(1.0f, u);
  draw->AddQuad(at(1, 2.5f), at(4.5f, 2.5f), at(5.5f, 3.8f), at(1, 3.8f), colour, line);  // tab
  draw->AddRect(at(1, 3.8f), at(11, 10.5f), colour, u, 0, line);                          // body
}

void paint_cloud(ImDrawList* draw, ImVec2 min, float size, ImU32 colour) {
  float u = size / 12.0f;
  auto at = [&](float x, float y) { return ImVec2(min.x + x * u, min.y + y * u); };
  float line = std::max(1.0f, u);
  // The three arcs form one path, running clockwise in radians from the bottom of the left bump to
  // the bottom of the right one. Both ends lie at y = 10, so closing the path draws the flat base.
  draw->PathArcTo(at(3.5f, 7.5f), 2.5f * u, 1.57f, 4.0f);
  draw->PathArcTo(at(6.5f, 5), 3 * u, 3.6f, 5.9f);
  draw->PathArcTo(at(9, 7.5f), 2.5f * u, 4.9f, 7.85f);
  draw->PathStroke(colour, ImDrawFlags_Closed, line);
}

// Repacks 0xRRGGBBAA into ImGui's own order: 0xFF800040 is red 255, green 128, blue 0, alpha 64.
ImU32 to_imgui(uint32_t colour) {
  return IM_COL32(colour >> 24, (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff);
}

}  // namespace

void paint_icon(ImDrawList* draw, UiIcon icon, const ImVec2& min, float size, uint32_t colour) {
  switch (icon) {
    case UiIcon::wastebasket: paint_wastebasket(draw, min, size, to_imgui(colour)); break;
    case UiIcon::folder: paint_folder(draw, min, size, to_imgui(colour)); break;
    case UiIcon::cloud: paint_cloud(draw, min, size, to_imgui(colour)); break;
  }
}

bool icon_button(const char* id, UiIcon icon, uint32_t colour) {
  float size = ImGui::GetFontSize();
  ImVec2 padding = ImGui::GetStyle().FramePadding;
  ImGui::PushID(id);
  bool clicked = ImGui::Button("##icon", ImVec2(size + 2 * padding.x, size + 2 * padding.y));
  ImGui::PopID();
  // Refers to the last item submitted, so no other item may come between the button and this call.
  ImVec2 min = ImGui::GetItemRectMin();
  ImVec2 at(min.x + padding.x, min.y + padding.y);
  paint_icon(ImGui::GetWindowDrawList(), icon, at, size, colour);
  return clicked;
}

}  // namespace vk::ui
