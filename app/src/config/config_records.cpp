// Defaults and enumeration names of the configuration records.
#include "config/config.h"

namespace vk::config {

namespace {

// Finds the name by exact comparison and casts its index to the enum, so the array must list the
// enumerators in order from 0. "mid_left" is at index 2 and gives ToastPos::MidLeft.
template <class E, size_t N>
Result<E> enum_from_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  // Reached only for an unknown name: lists the accepted ones in backquotes, with a comma before
  // each but the first.
  std::string list;
  for (size_t i = 0; i < N; ++i) list += (i ? ", `" : "`") + std::string(names[i]) + "`";
  return fail("unknown variant `" + std::string(name) + "`, expected one of " + list);
}

}  // namespace

// The value is used directly as an index, so p must be one of the enumerators.
std::string_view toast_pos_name(ToastPos p) { return kToastPosNames[static_cast<size_t>(p)]; }
Result<ToastPos> toast_pos_variant_from_name(std::string_view name) {
  return enum_from_name<ToastPos>(kToastPosNames, name);
}

std::string_view rl_launch_mode_name(RlLaunchMode m) { return kRlLaunchModeNames[static_cast<size_t>(m)]; }
Result<RlLaunchMode> rl_launch_mode_from_name(std::string_view name) {
  return enum_from_name<RlLaunchMode>(kRlLaunchModeNames, name);
}

std::string_view action_name(ActionButtonAction a) { return kActionNames[static_cast<size_t>(a)]; }

SettingsCfg settings_default() { return SettingsCfg{}; }
RlLaunchCfg rl_launch_default() { return RlLaunchCfg{}; }
PatcherCfg patcher_default() { return PatcherCfg{}; }
std::string default_naming_template() { return "Vostel - {gamemode} - {date} {time24}"; }
ReplayUploadCfg replay_upload_default() { return ReplayUploadCfg{}; }

// Only index 0 is enabled, the same action that normalize_action_button_lists uses as default, so
// repairing these lists changes nothing.
ActionButtonCfg action_button_default() {
  ActionButtonCfg cfg;
  for (size_t i = 0; i < kClosedActions.size(); ++i) cfg.rocket_league_closed.push_back({kClosedActions[i], i == 0});
  for (size_t i = 0; i < kOpenActions.size(); ++i) cfg.rocket_league_open.push_back({kOpenActions[i], i == 0});
  return cfg;
}

Config config_default() { return Config{}; }

}  // namespace vk::config
