/*
 * Draws a theme's action buttons and the drop-down menu holding the actions after the first.
 * toolbar_actions_ui and themed_action_button_ui are the entry points: each pushes an ID scope,
 * draws label 0 as a button, then passes the overflow button's ButtonResponse to
 * popup_menu_for_button. The overflow button and the menu must run in the same window and ID
 * scope, because they share the popup's ID and a flag kept in the window's state storage. The
 * result is an index into the labels, set in the frame of the click on a button or menu entry.
 */
#include "pages/theme_toolbar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace vk::pages {
namespace {

// A width of exactly 140 still gets the row form.
constexpr float kCompactBelow = 140;
constexpr float kRowSpacing = 4;
constexpr float kOverflowWidth = 24;
// Used by the compact form only; in a row the overflow button copies the first button's height.
constexpr float kOverflowHeight = 24;
constexpr float kMenuMinWidth = 180;
constexpr float kMenuMaxWidth = 360;
constexpr const char* kMenuId = "theme_toolbar_overflow_menu";

// Reads the state of the last submitted item, so it must run right after that item. Active is
// tested first because a held button is usually hovered too.
const theme::WidgetVisuals& visuals_for(const theme::UiLook& look) {
  if (ImGui::IsItemActive()) return look.active;
  if (ImGui::IsItemHovered()) return look.hovered;
  return look.inactive;
}

// A button face with only some corners rounded, drawn whatever the style says
// about button frames; true on a primary click (also a keyboard-activated one).
bool framed_face(const theme::UiLook& look, const char* id, const char* label, ImVec2 size, ImDrawFlags corners,
                 bool own_border) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // Submitted before painting, because the colours depend on this frame's hover and press state.
  bool pressed = ImGui::InvisibleButton(id, size);
  const theme::WidgetVisuals& v = visuals_for(look);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 end(pos.x + size.x, pos.y + size.y);
  draw->AddRectFilled(pos, end, to_im_color(v.weak_bg_fill), style.FrameRounding, corners);
  // The joined form passes false and draws one outline around both halves itself.
  if (own_border && v.bg_stroke.width > 0) {
    draw->AddRect(pos, end, to_im_color(v.bg_stroke.color), style.FrameRounding, corners, v.bg_stroke.width);
  }
  if (label && *label) {
    // Leaves out any "##" suffix, so the visible text is what gets centred; text wider than the
    // face is clipped to it.
    ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    ImGui::RenderTextClipped(pos, end, label, nullptr, &text, ImVec2(0.5f, 0.5f));
  }
  return pressed;
}

// The popup's open state when the button's press began: a press outside an
// open menu closes it before the click completes, so the click must toggle
// against what was shown when it began.
ImGuiID open_at_press_id() { return ImGui::GetID("##theme_menu_open_at_press"); }

}  // namespace

theme::PremulRgba color_with_opacity(const theme::UiDataStore& data, std::string_view color) {
  std::optional<theme::PremulRgba> parsed = theme::parse_theme_color(color);
  if (!parsed) return {};
  // With no stored opacity the colour keeps its own alpha; a stored value below 0.5 counts as 0.5.
  const float* stored = data.get<float>(theme::kOpacityKey);
  float opacity = stored ? std::clamp(*stored, 0.5f, 1.0f) : 1.0f;
  // The cast truncates: alpha 255 at opacity 0.5 gives 127.5, stored as 127. A channel of 200 then
  // becomes 200 * 127 / 255, rounded to 100.
  auto a = static_cast<uint8_t>(std::clamp(parsed->a * opacity, 0.0f, 255.0f));
  if (a == 0) return {};
  if (a == 255) return {parsed->r, parsed->g, parsed->b, 255};
  auto k = [a](uint8_t v) { return static_cast<uint8_t>(std::floor(v * a / 255.0f + 0.5f)); };
  return {k(parsed->r), k(parsed->g), k(parsed->b), a};
}

unsigned int to_im_color(theme::PremulRgba c) {
  // Also keeps the division below from dividing by zero.
  if (c.a == 0) return 0;
  auto straight = [&](uint8_t v) {
    // Undoes the premultiplication: 100 under alpha 127 gives 201, so rounding can shift a value
    // slightly. The min caps a channel larger than its alpha, such as 200 under 100, which would
    // give 510.
    return static_cast<unsigned int>(std::min(255.0f, std::floor(v * 255.0f / c.a + 0.5f)));
  };
  return IM_COL32(straight(c.r), straight(c.g), straight(c.b), c.a);
}

ButtonResponse more_actions_button_face_ui(const theme::UiLook& look, bool selected, float width, float height) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, ImGui::GetStyle().FramePadding.y));
  ButtonResponse response;
  ImVec2 size(width, height);
  if (selected) {
    response.clicked = framed_face(look, "##more_actions", "", size, ImDrawFlags_RoundCornersRight, false);
  } else {
    response.clicked = ImGui::Button("##more_actions", size);
  }
  ImGui::PopStyleVar();
  // These describe the last item, whichever branch drew it, so no other item may be submitted in
  // between.
  ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  response.min_x = min.x;
  response.min_y = min.y;
  response.max_x = max.x;
  response.max_y = max.y;
  return response;
}

ButtonResponse more_actions_menu_button(const theme::UiLook& look, float width, float height, bool joined) {
  ButtonResponse response = more_actions_button_face_ui(look, joined, width, height);
  // True only in the frame the button becomes active. The state saved here is read by
  // popup_menu_for_button when the click completes, often frames later.
  if (ImGui::IsItemActivated()) {
    ImGui::GetStateStorage()->SetBool(open_at_press_id(), ImGui::IsPopupOpen(ImGui::GetID(kMenuId), 0));
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("More actions");
  ImVec2 centre((response.min_x + response.max_x) * 0.5f, (response.min_y + response.max_y) * 0.5f);
  ImU32 stroke = ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Two strokes meet below the centre: around (100, 50) they run from (96.5, 48.5) to (100, 52)
  // and up to (103.5, 48.5).
  draw->AddLine(ImVec2(centre.x - 3.5f, centre.y - 1.5f), ImVec2(centre.x, centre.y + 2.0f), stroke);
  draw->AddLine(ImVec2(centre.x, centre.y + 2.0f), ImVec2(centre.x + 3.5f, centre.y - 1.5f), stroke);
  return response;
}

void toolbar_overflow_menu_items_ui(const std::vector<std::string>& labels, std::optional<size_t>& chosen) {
  // Starts at 1 because label 0 has its own button. The index is also the pushed ID, so equal
  // labels remain separate entries.
  for (size_t i = 1; i < labels.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Button(labels[i].c_str(), ImVec2(-FLT_MIN, 0))) {
      chosen = i;
      // A plain Button does not close its popup by itself.
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
}

void close_menu_on_escape() {
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
}

void popup_menu_for_button(const ButtonResponse& button, const std::vector<std::string>& labels,
                           std::optional<size_t>& chosen) {
  ImGuiID menu = ImGui::GetID(kMenuId);
  if (button.clicked) {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A click whose press found the menu open does not open it again. The flag is then cleared so
    // that it cannot affect a later click.
    if (!storage->GetBool(open_at_press_id(), false)) ImGui::OpenPopupEx(menu, ImGuiPopupFlags_None);
    storage->SetBool(open_at_press_id(), false);
  }
  float width = std::clamp(ImGui::GetContentRegionAvail().x, kMenuMinWidth, kMenuMaxWidth);
  // Below the button, kept inside the window: above it when there is no room
  // below (the side navigation's toolbar sits at the bottom).
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The menu's height is estimated before it is drawn. Three labels make two entries; with a frame
  // height of 20, spacing 4 and padding 8 that is 2 * 24 + 16 = 64.
  float entries = static_cast<float>(labels.size() > 1 ? labels.size() - 1 : 0);
  float height = entries * (ImGui::GetFrameHeight() + style.ItemSpacing.y) + style.WindowPadding.y * 2;
  float right = viewport->Pos.x + viewport->Size.x;
  // The min pulls the menu left so its right edge fits: in a window 800 wide starting at 0, a
  // 180-wide menu for a button at 700 starts at 620. The outer max wins when the window is
  // narrower than the menu.
  float x = std::max(viewport->Pos.x, std::min(button.min_x, right - width));
  // Goes above only when it does not fit below and does fit above; with room on neither side it
  // stays below.
  bool above = button.max_y + height > viewport->Pos.y + viewport->Size.y && button.min_y - height >= viewport->Pos.y;
  // A vertical pivot of 1 puts the menu's bottom edge on the button's top, so an inexact height
  // estimate leaves no gap.
  ImGui::SetNextWindowPos(ImVec2(x, above ? button.min_y : button.max_y), ImGuiCond_Always,
                          ImVec2(0, above ? 1.0f : 0.0f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
  // When the menu is closed this returns false and ImGui drops the position and size set above, so
  // they do not reach another window. EndPopup belongs only to the true case.
  if (ImGui::BeginPopupEx(menu, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    toolbar_overflow_menu_items_ui(labels, chosen);
    close_menu_on_escape();
    ImGui::EndPopup();
  }
}

bool toolbar_first_action_face_ui(float available, float overflow_width, float spacing, float height,
                                  const std::string& label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(std::min(style.FramePadding.x, 2.0f), style.FramePadding.y));
  // With 200 available, an overflow width of 24 and a spacing of 4, the button gets 172 and the
  // row fills the width exactly.
  bool clicked = ImGui::Button(label.c_str(), ImVec2(available - overflow_width - spacing, height));
  ImGui::PopStyleVar();
  return clicked;
}

std::optional<size_t> toolbar_actions_ui(const ThemedUi& ui, const std::vector<std::string>& labels) {
  if (labels.empty()) return std::nullopt;
  const theme::UiLook& look = ui.context.style().look;
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = ui.presentation.navigation.height;
  std::optional<size_t> chosen;
  ImGui::PushID("theme_toolbar");
  if (labels.size() == 1 || width < kCompactBelow) {
    if (ImGui::Button(labels[0].c_str(), ImVec2(width, height))) chosen = 0;
    // The button can clip a long label, so the hover text shows it whole. The "%s" keeps a percent
    // sign in the label from being read as a format.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", labels[0].c_str());
    if (labels.size() > 1) {
      ButtonResponse more = more_actions_menu_button(look, width, kOverflowHeight, false);
      popup_menu_for_button(more, labels, chosen);
    }
  } else {
    // SameLine must leave the same gap that the first button's width subtracts, or the row would
    // not end at the available width.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kRowSpacing, ImGui::GetStyle().ItemSpacing.y));
    if (toolbar_first_action_face_ui(width, kOverflowWidth, kRowSpacing, height, labels[0])) chosen = 0;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", labels[0].c_str());
    float first_height = ImGui::GetItemRectSize().y;
    ImGui::SameLine();
    ButtonResponse more = more_actions_menu_button(look, kOverflowWidth, first_height, false);
    ImGui::PopStyleVar();
    popup_menu_for_button(more, labels, chosen);
  }
  ImGui::PopID();
  return chosen;
}

std::optional<size_t> themed_action_button_ui(const ThemedUi& ui, const std::vector<std::string>& labels) {
  if (labels.empty()) return std::nullopt;
  const theme::UiLook& look = ui.context.style().look;
  const ImGuiStyle& style = ImGui::GetStyle();
  const bool joined = labels.size() >= 2 && ui.presentation.layout.joined_actions;
  std::optional<size_t> chosen;
  ImGui::PushID("theme_action_button");
  // Zero spacing makes the joined halves touch. Both branches below pop this, the first one before
  // the menu is drawn.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(joined ? 0.0f : 4.0f, style.ItemSpacing.y));

  const float height = std::max(ui.presentation.navigation.height, ImGui::GetFrameHeight());
  if (joined) {
    ImVec2 text = ImGui::CalcTextSize(labels[0].c_str(), nullptr, true);
    // The same width ImGui gives an auto-sized button, so both forms take equal room for the same
    // label.
    ImVec2 size(text.x + style.FramePadding.x * 2, height);
    if (framed_face(look, "##main", labels[0].c_str(), size, ImDrawFlags_RoundCornersLeft, false)) chosen = 0;
  } else {
    if (ImGui::Button(labels[0].c_str(), ImVec2(0, height))) chosen = 0;
  }
  // Must be read before the overflow button becomes the last item; its height and the outline both
  // come from this rectangle.
  ImVec2 main_min = ImGui::GetItemRectMin(), main_max = ImGui::GetItemRectMax();

  if (labels.size() >= 2) {
    ImGui::SameLine();
    ButtonResponse more = more_actions_menu_button(look, 24, main_max.y - main_min.y, joined);
    if (joined) {
      // One outline around both halves and a divider where they meet.
      ImVec2 min = main_min, max(more.max_x, more.max_y);
      // Tests the combined rectangle, so pointing at either half highlights the whole outline.
      bool hovered = ImGui::IsMouseHoveringRect(min, max);
      const theme::Stroke& stroke = hovered ? look.hovered.bg_stroke : look.inactive.bg_stroke;
      float thickness = std::max(stroke.width, 1.0f);
      ImDrawList* draw = ImGui::GetWindowDrawList();
      draw->AddRect(min, max, to_im_color(stroke.color), style.FrameRounding, 0, thickness);
      // Stops 1 short at each end, inside the outline's top and bottom edges.
      draw->AddLine(ImVec2(main_max.x, main_min.y + 1), ImVec2(main_max.x, main_max.y - 1), to_im_color(stroke.color),
                    thickness);
    }
    ImGui::PopStyleVar();
    popup_menu_for_button(more, labels, chosen);
  } else {
    ImGui::PopStyleVar();
  }
  ImGui::PopID();
  return chosen;
}

}  // namespace vk::pages
