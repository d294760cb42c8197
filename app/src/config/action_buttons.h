// The action-button lists: the repair that loading applies to them, and
// the label each action shows.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "config/config.h"

namespace vk::config {

// Repairs one list in place: the user's entries first, in their order, keeping
// the first occurrence of each allowed action (and its flag) and dropping the
// rest; then each missing allowed action, switched off, in set order; then,
// when nothing is on, the default action is switched on.
void normalize_action_buttons(std::vector<ActionButtonEntry>& list, std::span<const ActionButtonAction, 5> allowed,
                              ActionButtonAction default_action);

// Both lists, the closed list first, each with its own set and default.
void normalize_action_button_lists(ActionButtonCfg& cfg);

// The action's text in the UI language ("Start Rocket League").
std::string action_button_label(ActionButtonAction action);

}  // namespace vk::config
