// The configuration tree stored in config.toml: every record with its
// defaults, and the reader and writer of the file's text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace vk::config {

// ---- settings and game launch ----

enum class ToastPos : uint8_t { TopLeft, TopRight, MidLeft, MidRight, BottomLeft, BottomRight };
// Indexed by the enumerator's value, so the order must follow ToastPos. The same array serves the
// config.toml codec, so a changed spelling also changes what files are read and written.
inline constexpr std::array<std::string_view, 6> kToastPosNames = {"top_left",    "top_right",   "mid_left",
                                                                   "mid_right",   "bottom_left", "bottom_right"};
std::string_view toast_pos_name(ToastPos p);
Result<ToastPos> toast_pos_variant_from_name(std::string_view name);

enum class RlLaunchMode : uint8_t { Unconfigured, SteamNative, EpicDirect, SteamShortcutToHeroic, HeroicDirect };
// In RlLaunchMode's order: SteamNative has the value 1 and finds "steam_native" at index 1.
inline constexpr std::array<std::string_view, 5> kRlLaunchModeNames = {
    "unconfigured", "steam_native", "epic_direct", "steam_shortcut_to_heroic", "heroic_direct"};
std::string_view rl_launch_mode_name(RlLaunchMode m);
Result<RlLaunchMode> rl_launch_mode_from_name(std::string_view name);

// The initializers are the defaults: settings_default() and config_default() only
// value-initialize, and reading either config.toml or the legacy config.ini starts from them.
struct SettingsCfg {
  std::string hotkey = "f2";
  std::string theme = "Dark";
  std::string language = "auto";
  std::string default_tab = "Console";
  float window_opacity = 0.96f;
  bool start_in_tray = false;
  bool close_to_tray = false;
  std::string rl_path = "C:\\Program Files\\Epic Games\\rocketleague";
  bool rl_path_confirmed = false;
  // Spelled out in full rather than derived from rl_path, so changing one of the two leaves the
  // other as it was.
  std::string statsapi_path = "C:\\Program Files\\Epic Games\\rocketleague\\TAGame\\Config\\DefaultStatsAPI.ini";
  bool suppress_left_alerts = false;
  bool suppress_fullscreen_warning = false;
  bool suppress_statsapi_rate_warning = false;
  bool allow_draw_on_vostel_focus = true;
  ToastPos toast_position = ToastPos::TopRight;
  bool restrict_hotkey_to_vostel_or_rocket_league = true;
  bool run_as_admin = false;
  bool discord_rich_presence = true;
  bool discord_rocket_league_only = false;
  bool discord_game_state = true;
  bool discord_show_score = true;
  bool discord_show_map = true;
  bool discord_show_gamemode = true;
  std::string discord_custom_message = "Playing Rocket League";
  bool p2p_file_sharing = true;
  uint32_t overlay_refresh_fps = 30;

  // Compares every member, so a new field takes part without further work. A NaN window_opacity
  // makes a record unequal even to itself.
  bool operator==(const SettingsCfg&) const = default;
};
SettingsCfg settings_default();

struct RlLaunchCfg {
  RlLaunchMode mode = RlLaunchMode::Unconfigured;
  std::string steam_id = "252950";
  std::string heroic_binary;
  std::string heroic_app_name = "Sugar";
  std::string heroic_runner = "legendary";

  bool operator==(const RlLaunchCfg&) const = default;
};
RlLaunchCfg rl_launch_default();

// ---- action buttons ----

enum class ActionButtonAction : uint8_t {
  StartRocketLeague,
  RestartRocketLeague,
  CloseRocketLeague,
  OpenVostelFolder,
  OpenPluginsFolder,
  ReloadPlugins,
  FixEpicConnection,
};
// In enum order. kLabelIds in action_buttons.cpp is indexed the same way, so a new action needs an
// entry in both arrays at its own position.
inline constexpr std::array<std::string_view, 7> kActionNames = {
    "start_rocket_league", "restart_rocket_league", "close_rocket_league", "open_vostel_folder",
    "open_plugins_folder", "reload_plugins",        "fix_epic_connection"};
std::string_view action_name(ActionButtonAction a);

// The five actions each list may hold, in set order; the first is the list's default.
inline constexpr std::array<ActionButtonAction, 5> kClosedActions = {
    ActionButtonAction::StartRocketLeague, ActionButtonAction::OpenVostelFolder, ActionButtonAction::OpenPluginsFolder,
    ActionButtonAction::ReloadPlugins, ActionButtonAction::FixEpicConnection};
// Shares three actions with the closed set; Restart and Close take the place of Start and
// FixEpicConnection. normalize_action_buttons takes a span of exactly five, so an array of another
// size will not compile.
inline constexpr std::array<ActionButtonAction, 5> kOpenActions = {
    ActionButtonAction::RestartRocketLeague, ActionButtonAction::CloseRocketLeague,
    ActionButtonAction::OpenVostelFolder, ActionButtonAction::OpenPluginsFolder, ActionButtonAction::ReloadPlugins};

// Filled by position as {action, enabled} where the lists are built, so the order of the members
// matters.
struct ActionButtonEntry {
  ActionButtonAction action = ActionButtonAction::StartRocketLeague;
  bool enabled = false;

  bool operator==(const ActionButtonEntry&) const = default;
};

struct ActionButtonCfg {
  std::vector<ActionButtonEntry> rocket_league_closed;
  std::vector<ActionButtonEntry> rocket_league_open;

  bool operator==(const ActionButtonCfg&) const = default;
};
ActionButtonCfg action_button_default();

// ---- patcher and replay upload ----

enum class PatchSource : uint8_t { Catalog, Custom };
inline constexpr std::array<std::string_view, 2> kPatchSourceNames = {"Catalog", "Custom"};

struct PatcherCfg {
  // Unset is a state of its own, distinct from an empty string.
  std::optional<std::string> active_ball;
  std::optional<std::string> active_boost;
  std::map<std::string, std::string> active_decals;
  std::map<std::string, std::string> active_cars;
  std::map<std::string, std::string> active_anthems;
  PatchSource ball_source = PatchSource::Catalog;
  PatchSource boost_source = PatchSource::Catalog;
  PatchSource decal_source = PatchSource::Catalog;
  bool decal_only_owned = false;
  PatchSource car_source = PatchSource::Catalog;

  bool operator==(const PatcherCfg&) const = default;
};
PatcherCfg patcher_default();

// No public replay host is named by default: the program never uploads.
inline constexpr std::string_view kDefaultReplayProvider = "replays.invalid";

// Declared ahead of ReplayUploadCfg because a member initializer there calls it.
std::string default_naming_template();

struct ReplayUploadCfg {
  // Off by default, yet a config.toml with a replay_upload record that lacks this key reads as on;
  // replay_upload_field in config_toml.cpp sets that.
  bool upload_enabled = false;
  bool save_locally = false;
  std::string save_directory;
  // The conversion is written out because a string_view does not turn into a std::string
  // implicitly.
  std::string provider = std::string(kDefaultReplayProvider);
  // Held in the clear in memory. save_config blanks it in its own copy before writing when the
  // credential store has taken the key, and load_config fills an empty one from the store.
  std::string api_key;
  std::string naming_template = default_naming_template();
  std::string visibility = "private";
  std::string group_id;
  bool debug_logging = false;

  bool operator==(const ReplayUploadCfg&) const = default;
};
ReplayUploadCfg replay_upload_default();

// ---- the tree ----

struct WindowCfg {
  // A legacy width or height that is not a decimal fitting 32 bits leaves the default in place.
  uint32_t width = 1250;
  uint32_t height = 700;

  bool operator==(const WindowCfg&) const = default;
};

struct SpeedPatchCfg {
  bool items_page = false;

  bool operator==(const SpeedPatchCfg&) const = default;
};

struct Config {
  uint64_t notification_id = 0;
  WindowCfg window;
  SettingsCfg settings;
  RlLaunchCfg rl_launch;
  PatcherCfg patcher;
  SpeedPatchCfg speed_patch;
  ReplayUploadCfg replay_upload;
  // ActionButtonCfg{} alone would start with two empty lists, so they are filled here and a fresh
  // Config already holds all ten entries.
  ActionButtonCfg action_button = action_button_default();
  std::map<std::string, bool> plugins;  // plugin folder name -> enabled, sorted by bytes
  std::vector<std::string> overlay_order;

  bool operator==(const Config&) const = default;
};
Config config_default();

// ---- file text ----

struct ConfigReadError {
  std::string message;  // what was found and expected
  std::string path;     // dotted key path, empty at the top
  // Zero means no position, and describe() then leaves out the column too.
  uint32_t line = 0;
  uint32_t column = 0;

  // One line for the log: message, key path and position.
  std::string describe() const;
};

// The whole text of a config.toml read into a Config; one bad value anywhere rejects it.
std::expected<Config, ConfigReadError> config_from_toml(std::string_view text);

// The text of config.toml in the program's layout.
Result<std::string> config_to_toml(const Config& config);

}  // namespace vk::config
