// What the host functions of one plugin hold (PluginHostContext) and what all
// plugins share (PluginsSharedState). Both live on the UI thread only; a host
// function touches them for one read or write and never across a call back
// into Lua.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lua_api/values.h"
#include "plugin_host/assets.h"
#include "plugin_host/cvar.h"
#include "plugin_host/store.h"
#include "plugin_host/window_capture.h"
#include "events/app_event.h"
#include "events/channel.h"
#include "formats/json_value.h"
#include "vk/platform/file_dialog.h"

namespace vk::lua_api {

// A value a plugin sent to its overlay page, waiting for the frame.
struct OverlayMessage {
  std::string slug;
  json::Value value;
};

struct PluginsSharedState {
  std::string app_version;
  std::string detected_platform;          // "" until the shell has seen the game
  std::filesystem::path game_config_dir;  // the folder of TASystemSettings.ini
  std::uint16_t stats_port = 49123;       // the Stats API port DefaultStatsAPI.ini names
  plugin_host::CvarRegistry cvars;
  bool is_gui_open = true;
  bool rl_connected = false;
  bool in_match = false;
  // Set for the whole of a reload of all plugins; plugin log lines are dropped meanwhile.
  bool reloading = false;
  // Asks the user whether a plugin may capture a window; none refuses.
  plugin_host::CapturePrompt capture_prompt;
  // Gives a file dialog its owner window (the main window); none: no owner.
  std::function<platform::FileDialog(platform::FileDialog)> dialog_owner;
  // overlay.send's messages of all plugins in sending order; the event pump
  // takes them all each frame.
  std::vector<OverlayMessage> overlay_messages;
};

using PluginsSharedCell = std::shared_ptr<PluginsSharedState>;

struct PluginWindowState {
  std::string title;
  WindowSizeSpec width{WindowSizeSpec::Kind::Pixels, 260};
  WindowSizeSpec height{WindowSizeSpec::Kind::Pixels, 160};
  std::optional<std::pair<float, float>> initial_position;
  std::optional<std::pair<float, float>> position;
  float opacity = 0.9f;
  bool open = false;
  bool close_button = false;
  bool always_on_top = false;
  // The window recorded a position that is not in the store yet.
  bool position_unsaved = false;
};

struct PluginHostContext {
  events::Sender<events::AppEvent> ui_events;
  std::string slug;
  std::filesystem::path plugin_dir;
  std::vector<std::filesystem::path> read_roots;
  plugin_host::PluginStoreCell store;
  PluginsSharedCell shared;
  std::string name;  // the manifest's name when the state was made
  PluginWindowState window;
  // Edit texts of ui.text_input, ui.password_input and ui.set_text_input, by key.
  std::map<std::string, std::string, std::less<>> text_inputs;
  // Keys ui.password_input used during this load: whatever text is written
  // under them is sealed, never stored in the clear.
  std::set<std::string, std::less<>> password_keys;
  plugin_host::AssetCache asset_cache;
  // Listed windows, decisions and sessions; dropping it stops the sessions.
  plugin_host::WindowCaptureState capture;
};

// Posts "[<name>] <message>" as a console line, unless all plugins are being
// reloaded. Never fails; a closed channel drops the line.
void plugin_log(const PluginHostContext& context, std::string_view message);

// The plugin's asset through its cache; failures go to the plugin's log once.
plugin_host::AssetBytes load_plugin_asset_bytes(PluginHostContext& context, std::string_view name);

// Writes a text setting: sealed when the key is a password key (used by
// ui.password_input in this load, or holding a sealed value now), else plain.
void store_setting_text(PluginHostContext& context, std::string_view key, std::string_view text);

}  // namespace vk::lua_api
