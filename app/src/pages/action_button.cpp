/*
 * Turns the configured action lists into widgets, redrawn each frame. The list for the game's
 * state is filtered into the offered actions, whose order decides the layout: the first becomes
 * the main button and the rest its menu. The status row measures the button through the same
 * filter before drawing it, so the two must stay in step. The editor works on the unfiltered list
 * instead: its row numbers count visible entries, and move_action_entry maps them back to list
 * positions.
 */
#include "pages/action_button.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "config/action_buttons.h"
#include "i18n/lookup.h"

namespace vk::pages {
namespace {

// Used both to draw the drop-down half and to reserve its room in button_width.
constexpr float kDropWidth = 24.0f;
constexpr float kRadius = 3.0f;
constexpr float kStatusSize = 12.0f;
constexpr const char* kRowPayload = "kova_action_row";

// A button drawn with only some corners rounded; true on a primary click
// (also a keyboard-activated one).
bool half_button(const char* id, const std::string& label, ImVec2 size, ImDrawFlags corners) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // The invisible button takes the input and the layout space. The state queries below refer to
  // the last submitted item, so no other item may come between.
  bool pressed = ImGui::InvisibleButton(id, size);
  ImU32 fill = ImGui::GetColorU32(ImGui::IsItemActive()    ? ImGuiCol_ButtonActive
                                  : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                                           : ImGuiCol_Button);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImVec2 end(pos.x + size.x, pos.y + size.y);
  draw->AddRectFilled(pos, end, fill, kRadius, corners);
  if (style.FrameBorderSize > 0) {
    draw->AddRect(pos, end, ImGui::GetColorU32(ImGuiCol_Border), kRadius, corners, style.FrameBorderSize);
  }
  if (!label.empty()) {
    ImVec2 text = ImGui::CalcTextSize(label.c_str());
    draw->AddText(ImVec2(pos.x + (size.x - text.x) * 0.5f, pos.y + (size.y - text.y) * 0.5f),
                  ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
  }
  return pressed;
}

float main_half_width(const std::string& label) {
  return ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// Must match what run_action_button draws without a theme. With a label 80 wide and padding 8, one
// action gives 96 and several give 96 + 24 = 120. Zero means no button is drawn.
float button_width(const std::vector<ActionButtonAction>& offered) {
  if (offered.empty()) return 0;
  float width = main_half_width(config::action_button_label(offered[0]));
  return offered.size() > 1 ? width + kDropWidth : width;
}

const std::vector<ActionButtonEntry>& list_for(const config::ActionButtonCfg& lists, bool rl_open) {
  return rl_open ? lists.rocket_league_open : lists.rocket_league_closed;
}

}  // namespace

std::vector<ActionButtonAction> offered_actions(const std::vector<ActionButtonEntry>& list) {
  std::vector<ActionButtonAction> offered;
  for (const ActionButtonEntry& entry : list) {
    if (entry.enabled && entry.action != ActionButtonAction::FixEpicConnection) offered.push_back(entry.action);
  }
  return offered;
}

// The outputs are written only on a click and never cleared, so the caller must pass them in as
// false and empty. The ID scope opened first keeps the menu and its stored flag under the same IDs
// from frame to frame.
void action_button_split_ui(ActionButtonAction main_action, const std::vector<ActionButtonAction>& menu_actions,
                            bool& main_clicked, std::optional<ActionButtonAction>& chosen_action) {
  ImGui::PushID("kova_action_button");
  float height = ImGui::GetFrameHeight();
  std::string label = config::action_button_label(main_action);
  ImVec2 start = ImGui::GetCursorScreenPos();

  // [label | drop-down], square sides touching.
  if (half_button("##main", label, ImVec2(main_half_width(label), height), ImDrawFlags_RoundCornersLeft)) {
    main_clicked = true;
  }
  ImGui::SameLine(0, 0);
  ImGuiID menu_id = ImGui::GetID("kova_action_button_menu_anchor");
  // The window's state storage outlives the frame, which is needed because press and release
  // usually fall in different frames.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  ImGuiID open_at_press = ImGui::GetID("##menu_open_at_press");
  bool drop_clicked = half_button("##drop", "", ImVec2(kDropWidth, height), ImDrawFlags_RoundCornersRight);
  // A press outside an open menu closes it before the click completes, so
  // whether it was open is taken when the press begins: the click toggles.
  if (ImGui::IsItemActivated()) storage->SetBool(open_at_press, ImGui::IsPopupOpen(menu_id, 0));
  ImVec2 drop_min = ImGui::GetItemRectMin();
  ImVec2 centre(drop_min.x + kDropWidth * 0.5f, drop_min.y + height * 0.5f);
  ImU32 stroke = ImGui::GetColorU32(ImGuiCol_Text);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddLine(ImVec2(centre.x - 3.5f, centre.y - 1.5f), ImVec2(centre.x, centre.y + 2.0f), stroke);
  draw->AddLine(ImVec2(centre.x, centre.y + 2.0f), ImVec2(centre.x + 3.5f, centre.y - 1.5f), stroke);

  // The drop-down half is still the last item, since draw-list calls submit none. Its right edge
  // minus the start gives the width of both halves, which the menu takes as its own.
  float anchor_width = ImGui::GetItemRectMax().x - start.x;
  if (drop_clicked) {
    // If the menu was open at the press, that press has already closed it and the click leaves it
    // closed; otherwise the click opens it. The flag is then cleared so it cannot decide a later
    // click.
    if (!storage->GetBool(open_at_press, false)) ImGui::OpenPopupEx(menu_id, ImGuiPopupFlags_None);
    storage->SetBool(open_at_press, false);
  }
  ImGui::SetNextWindowPos(ImVec2(start.x, start.y + height));
  // Equal minimum and maximum widths pin the menu to the button's width, while its height follows
  // the items.
  ImGui::SetNextWindowSizeConstraints(ImVec2(anchor_width, 0), ImVec2(anchor_width, FLT_MAX));
  if (ImGui::BeginPopupEx(menu_id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove)) {
    for (ActionButtonAction action : menu_actions) {
      // The action name after ## is not displayed but enters the ID, so two actions with the same
      // translated label stay distinct.
      std::string item = config::action_button_label(action) + "##" + std::string(config::action_name(action));
      if (ImGui::Button(item.c_str(), ImVec2(-FLT_MIN, 0))) {
        chosen_action = action;
        // A plain button does not close the popup it sits in, unlike a menu item.
        ImGui::CloseCurrentPopup();
      }
    }
    close_menu_on_escape();
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

std::optional<ActionButtonAction> run_action_button(const config::ActionButtonCfg& lists, bool rl_open,
                                                    const ThemedUi* themed) {
  std::vector<ActionButtonAction> offered = offered_actions(list_for(lists, rl_open));
  if (offered.empty()) return std::nullopt;
  if (themed) {
    std::vector<std::string> labels;
    for (ActionButtonAction action : offered) labels.push_back(config::action_button_label(action));
    theme::NavigationShell shell = themed->presentation.layout.shell;
    bool toolbar = shell == theme::NavigationShell::Sidebar || shell == theme::NavigationShell::Rail;
    std::optional<size_t> index =
        toolbar ? toolbar_actions_ui(*themed, labels) : themed_action_button_ui(*themed, labels);
    // The labels were built in the order of offered, so the returned index selects the action
    // directly.
    if (index && *index < offered.size()) return offered[*index];
    return std::nullopt;
  }
  if (offered.size() == 1) {
    std::string label = config::action_button_label(offered[0]) + "##kova_action_button";
    if (ImGui::Button(label.c_str())) return offered[0];
    return std::nullopt;
  }
  bool main_clicked = false;
  std::optional<ActionButtonAction> chosen;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
  action_button_split_ui(offered[0], {offered.begin() + 1, offered.end()}, main_clicked, chosen);
  ImGui::PopStyleVar();
  if (main_clicked) return offered[0];
  return chosen;
}

std::optional<ActionButtonAction> status_and_action_button_ui(const std::string& status_text,
                                                              const std::array<uint8_t, 4>& status_colour,
                                                              const config::ActionButtonCfg& lists, bool rl_open) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImFont* font = ImGui::GetFont();
  ImVec2 status_size = font->CalcTextSizeA(kStatusSize, FLT_MAX, 0.0f, status_text.c_str());
  float button = button_width(offered_actions(list_for(lists, rl_open)));
  float right = ImGui::GetWindowContentRegionMax().x;
  float status_x = right - status_size.x;
  // Laid out from the right edge: with right 600, status 100, spacing 8 and button 120, the status
  // starts at 500 and the button at 500 - 8 - 120 = 372.
  float button_x = button > 0 ? status_x - style.ItemSpacing.x - button : status_x;

  std::optional<ActionButtonAction> chosen;
  ImGui::SameLine(std::max(button_x, ImGui::GetCursorPosX()));
  if (button > 0) {
    // No theme is passed, so the button drawn is the plain or split one that button_width
    // measured.
    chosen = run_action_button(lists, rl_open);
    ImGui::SameLine(status_x);
  }
  // The status line, vertically centred on the row.
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float row = ImGui::GetFrameHeight();
  ImU32 colour = IM_COL32(status_colour[0], status_colour[1], status_colour[2], status_colour[3]);
  ImGui::GetWindowDrawList()->AddText(font, kStatusSize, ImVec2(pos.x, pos.y + (row - status_size.y) * 0.5f), colour,
                                      status_text.c_str());
  // Text put straight on the draw list takes no layout space, so this reserves it.
  ImGui::Dummy(ImVec2(status_size.x, row));
  return chosen;
}

// Both positions count visible entries, and target is the place after removal. With [A,
// fix_epic_connection, B, C], moving 0 to 2 gives slots 0, 2, 3 and visible order B, C, A; written
// back through the slots, the list is [B, fix_epic_connection, C, A].
bool move_action_entry(std::vector<ActionButtonEntry>& list, size_t source, size_t target) {
  std::vector<size_t> slots;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].action != ActionButtonAction::FixEpicConnection) slots.push_back(i);
  }
  if (source >= slots.size() || source == target) return false;
  std::vector<ActionButtonEntry> visible;
  for (size_t slot : slots) visible.push_back(list[slot]);
  ActionButtonEntry moved = visible[source];
  visible.erase(visible.begin() + static_cast<std::ptrdiff_t>(source));
  // The size is read after the erase, so a target past the end becomes an append.
  size_t at = std::min(target, visible.size());
  visible.insert(visible.begin() + static_cast<std::ptrdiff_t>(at), moved);
  for (size_t i = 0; i < slots.size(); ++i) list[slots[i]] = visible[i];
  return true;
}

bool action_button_list_editor(const char* id, std::vector<ActionButtonEntry>& list) {
  std::vector<size_t> slots;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].action != ActionButtonAction::FixEpicConnection) slots.push_back(i);
  }
  size_t enabled_count = 0;
  for (size_t slot : slots) enabled_count += list[slot].enabled ? 1 : 0;

  bool changed = false;
  // A drop is only noted here and applied after the loop, because moving entries now would change
  // rows still to be drawn.
  std::optional<std::pair<size_t, size_t>> drop;
  ImGui::PushID(id);
  for (size_t i = 0; i < slots.size(); ++i) {
    ActionButtonEntry& entry = list[slots[i]];
    // The ID comes from the action, not the row number, so a row keeps its widget state when it
    // moves.
    ImGui::PushID(static_cast<int>(entry.action));
    // The group makes the whole row one item, so a drop is accepted anywhere on it and not just on
    // the last widget.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Indent(4);
    ImGui::Text("%zu.", i + 1);
    ImGui::SameLine();
    ImGui::Selectable("::##handle", false, 0, ImGui::CalcTextSize("::"));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource()) {
      int index = static_cast<int>(i);
      ImGui::SetDragDropPayload(kRowPayload, &index, sizeof index);
      ImGui::TextUnformatted("::");
      ImGui::EndDragDropSource();
    }
    ImGui::SameLine();
    // With two actions enabled, unticking one leaves a count of 1 in the next frame, and the
    // other's box is then disabled.
    bool locked = entry.enabled && enabled_count <= 1;
    ImGui::BeginDisabled(locked);
    std::string label = config::action_button_label(entry.action);
    if (ImGui::Checkbox(label.c_str(), &entry.enabled)) changed = true;
    ImGui::EndDisabled();
    // Hover is not reported for a disabled item unless this flag asks for it.
    if (locked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("%s", i18n::i18n_text("action-keep-one").c_str());
    }
    ImGui::Unindent(4);
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::EndGroup();
    if (ImGui::BeginDragDropTarget()) {
      if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kRowPayload)) {
        int source = *static_cast<const int*>(payload->Data);
        // Negative values are refused before the cast, which would turn them into huge indices.
        if (source >= 0) drop = std::make_pair(static_cast<size_t>(source), i);
      }
      ImGui::EndDragDropTarget();
    }
    ImGui::PopID();
  }
  ImGui::PopID();
  // A row dropped on itself has source equal to target; the move returns false and the list is not
  // reported as changed.
  if (drop && move_action_entry(list, drop->first, drop->second)) changed = true;
  return changed;
}

}  // namespace vk::pages
