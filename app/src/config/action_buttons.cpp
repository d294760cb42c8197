/*
 * Rebuilds the action-button lists of a configuration against the fixed sets in config.h, and
 * turns an action into its translated label. Both lists go through the same routine, which fills a
 * fresh vector and moves it over the old one at the end. The label table is indexed by the
 * enumerator's value, so it must grow with the enum.
 */
#include "config/action_buttons.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "i18n/lookup.h"

namespace vk::config {

namespace {

// Message ids of the labels, in the order of ActionButtonAction.
constexpr std::array<std::string_view, 7> kLabelIds = {
    "action-start-rocket-league", "action-restart-rocket-league", "action-close-rocket-league",
    "action-open-vostel-folder",  "action-open-plugins-folder",   "action-reload-plugins",
    "action-fix-epic-connection"};

}  // namespace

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
  // With a closed list of ReloadPlugins off and ReloadPlugins on, the second is dropped with its
  // flag, the four missing actions follow switched off, and StartRocketLeague at index 1 is turned
  // on.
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

std::string action_button_label(ActionButtonAction action) {
  return i18n::i18n_text(kLabelIds[static_cast<size_t>(action)]);
}

}  // namespace vk::config
