#include "config/action_buttons.h"

#include <algorithm>

namespace vk::config {

void normalize_action_buttons(std::vector<ActionButtonEntry>& list, std::span<const ActionButtonAction, 5> allowed,
                              ActionButtonAction default_action) {
  std::vector<ActionButtonEntry> result;
  result.reserve(allowed.size());
  auto taken = [&](ActionButtonAction a) {
    return std::any_of(result.begin(), result.end(), [a](const ActionButtonEntry& e) { return e.action == a; });
  };
  for (const ActionButtonEntry& e : list) {
    if (std::find(allowed.begin(), allowed.end(), e.action) != allowed.end() && !taken(e.action)) result.push_back(e);
  }
  for (ActionButtonAction a : allowed) {
    if (!taken(a)) result.push_back({a, false});
  }
  if (std::none_of(result.begin(), result.end(), [](const ActionButtonEntry& e) { return e.enabled; })) {
    for (ActionButtonEntry& e : result) {
      if (e.action == default_action) e.enabled = true;
    }
  }
  list = std::move(result);
}

void normalize_action_button_lists(ActionButtonCfg& cfg) {
  normalize_action_buttons(cfg.rocket_league_closed, kClosedActions, kClosedActions[0]);
  normalize_action_buttons(cfg.rocket_league_open, kOpenActions, kOpenActions[0]);
}

}  // namespace vk::config
