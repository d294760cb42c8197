// The plugin manager: every plugin the program knows, the Lua state of each
// one that runs, and their lifecycle (load all, enable, disable, unload,
// reload). UI thread only; every message is a console line posted on the UI
// event channel. The enabled map of the configuration is changed in memory;
// the caller saves it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "lua_api/host_context.h"
#include "lua_api/lua_state.h"
#include "plugins/manifest.h"
#include "plugin_host/store.h"
#include "events/app_event.h"
#include "events/channel.h"
#include "utils/error.h"

namespace vk::plugins {

// What a running plugin holds. Dropping it closes the state, which releases
// the host functions and with them the context, the store and the shared cell.
struct PluginLua {
  lua_api::LuaState state;
  int callbacks = 0;  // registry reference of the callbacks table
  std::shared_ptr<lua_api::PluginHostContext> context;
  // The last error text reported per drawing callback, until it succeeds.
  std::map<std::string, std::string, std::less<>> reported_errors;
};

struct LoadedPlugin {
  std::string slug;  // the folder name: how every operation finds the plugin
  PluginManifest manifest;
  // A broken folder's reason, or the last load error; shown in the Plugins tab.
  std::optional<std::string> error;
  std::optional<PluginLua> lua;
  // Between operations, true exactly when lua is present.
  bool enabled = false;
};

struct PluginManager {
  using Clock = std::chrono::steady_clock;

  events::Sender<events::AppEvent> ui_events;
  std::filesystem::path plugins_dir;
  // The last scan's order (slugs in byte order), then plugins added since;
  // every walk over all plugins follows it.
  std::vector<LoadedPlugin> records;
  Clock::time_point last_position_save;
  Clock::time_point last_tick;
  lua_api::PluginsSharedCell shared = std::make_shared<lua_api::PluginsSharedState>();
  std::shared_ptr<plugin_host::LazySecretBox> secrets = std::make_shared<plugin_host::LazySecretBox>();
  // The time source of ticks and position saves; tests step it.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Set once the quit path has unloaded everything, so teardown does not
  // call on_unload a second time.
  bool unloaded_for_exit = false;
};

PluginManager plugin_manager_new(const std::filesystem::path& plugins_dir, events::Sender<events::AppEvent> ui_events,
                                 std::string_view app_version);

// The first record with the slug; null when there is none.
LoadedPlugin* find_plugin(PluginManager& manager, std::string_view slug);

// Unloads everything, scans the plugins folder afresh and runs each plugin the
// enabled map enables. A folder seen for the first time is added disabled.
void load_all_plugins(PluginManager& manager, config::Config& config);
// The same with the plugins' own log lines held back, then "[Core] Reloaded Plugins".
void reload_all_plugins(PluginManager& manager, config::Config& config);

// A fresh Lua state for a usable descriptor: the libraries (no debug, no
// native modules), the vostel table, require beside the entry script, then
// the entry script itself, whose table becomes the callbacks table. The
// error texts carry no prefix.
Result<PluginLua> load_plugin_state(PluginManager& manager, const PluginDescriptor& descriptor);

// Calls a callback without arguments when the plugin is loaded and has it;
// the Lua error's text otherwise. Does not look at `enabled`.
std::optional<std::string> call_plugin_callback(LoadedPlugin& record, std::string_view name);

// Enabling always starts the plugin afresh from a new scan; disabling stops
// it. False when no record has the slug (nothing changes then) or the plugin
// could not be started.
bool set_plugin_enabled(PluginManager& manager, std::string_view slug, bool enable, config::Config& config);

// Closes the window (storing a moved position), calls on_unload and drops the
// plugin's cvars. The caller drops the state.
void unload_plugin(LoadedPlugin& record);
// Ends a plugin's run: clears `enabled`, unload_plugin, drops the state. After
// a callback failed this is the force-disable: the configuration still runs
// the plugin at the next load.
void stop_plugin(LoadedPlugin& record);
// On quit: unload_plugin for every enabled record, once per manager.
void unload_all_plugins(PluginManager& manager);

// The folder of the game's TASystemSettings.ini, for the game-config functions.
void set_plugin_game_config_dir(lua_api::PluginsSharedState& shared);

// Records that the main window was shown or hidden, then tells every plugin
// ("GuiVisibility" with {"is_open": flag}).
void notify_gui_visibility(PluginManager& manager, bool open);

// At most once a second: stores the positions of plugin windows that moved.
void save_plugin_window_positions(PluginManager& manager);

// The plugin is loaded and its callbacks table has an on_settings function.
bool plugin_has_settings(const LoadedPlugin& record);

// "%NAME%" references replaced by the environment's values; an undefined
// name, or an unpaired "%", stays as written.
std::string expand_env_refs(std::string_view text);
// The manifest's read roots, expanded and made canonical; entries that do not
// resolve to an existing file or folder are dropped.
std::vector<std::filesystem::path> collect_expanded_read_roots(const std::vector<std::string>& roots);

// Posts one console line on the manager's channel.
void post_line(const PluginManager& manager, std::string text);

}  // namespace vk::plugins
