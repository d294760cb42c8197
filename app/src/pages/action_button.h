// The action button beside the tab strip (a split button: the first offered
// action, and a menu of the others), the status line beside it, and the
// editor of the action lists on the Settings tab. These only draw and report
// what the user chose; the caller performs it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "pages/theme_toolbar.h"

namespace vk::pages {

using config::ActionButtonAction;
using config::ActionButtonEntry;

// The list's enabled actions other than fix_epic_connection, in list order.
std::vector<ActionButtonAction> offered_actions(const std::vector<ActionButtonEntry>& list);

// The split button: the main half (the main action's label, rounded on the
// left) beside the drop-down half (24 wide, a chevron, rounded on the right)
// that opens and closes the menu of the other actions.
void action_button_split_ui(ActionButtonAction main_action, const std::vector<ActionButtonAction>& menu_actions,
                            bool& main_clicked, std::optional<ActionButtonAction>& chosen_action);

// The button for the game's state: none, a plain button for one offered
// action, else the split button. Under a schema-2 theme its side navigation
// takes the toolbar and its top navigation the themed button. The action
// chosen in this frame, the main half's first.
std::optional<ActionButtonAction> run_action_button(const config::ActionButtonCfg& lists, bool rl_open,
                                                    const ThemedUi* themed = nullptr);

// Right-aligned on the current line: the action button, then the status
// line (12 points, in its colour) at the right end. The chosen action.
std::optional<ActionButtonAction> status_and_action_button_ui(const std::string& status_text,
                                                              const std::array<uint8_t, 4>& status_colour,
                                                              const config::ActionButtonCfg& lists, bool rl_open);

// Moves the visible entry at `source` to `target` (clamped to the last one)
// among the entries other than fix_epic_connection, which keep their places.
// False (nothing changes) when source is out of range or equals target.
bool move_action_entry(std::vector<ActionButtonEntry>& list, size_t source, size_t target);

// One list's rows: number, drag handle, and a check box that the last
// enabled action cannot lose. True when the list changed in this frame.
bool action_button_list_editor(const char* id, std::vector<ActionButtonEntry>& list);

}  // namespace vk::pages
