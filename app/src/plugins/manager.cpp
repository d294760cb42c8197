/*
 * Keeps the list of plugins and takes each through its life: scanned, loaded, started with
 * on_load, stopped with on_unload. load_all_plugins rebuilds manager.records from the folder,
 * while set_plugin_enabled restarts or stops a single record in place. Both end a run by way of
 * unload_plugin, which needs the Lua state still alive, so the state is dropped after it. The
 * configuration's map says which plugins should run, and a record's enabled flag says which do.
 * Window positions are written to the plugins' stores on a timer and at unload.
 */
#include "plugins/manager.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "plugins/dispatch.h"
#include "plugins/plugin_calls.h"
#include "save_file/system_settings.h"

namespace vk::plugins {

namespace fs = std::filesystem;

namespace {

// Writes the window's last position as __win_x and __win_y when both are on
// screen; a window last seen off the left or top edge keeps the old values.
void store_window_position(lua_api::PluginHostContext& ctx) {
  const auto& position = ctx.window.position;
  if (!position || position->first < 0 || position->second < 0) return;
  plugin_host::plugin_store_set_number(*ctx.store, "__win_x", position->first);
  plugin_host::plugin_store_set_number(*ctx.store, "__win_y", position->second);
}

// The result points into `scan`, so the caller must keep that list alive while using it. A folder
// whose descriptor carries an error counts as not found.
const PluginDescriptor* find_usable(const std::vector<PluginDescriptor>& scan, std::string_view slug) {
  for (const PluginDescriptor& d : scan) {
    if (d.slug == slug && !d.error) return &d;
  }
  return nullptr;
}

}  // namespace

void post_line(const PluginManager& manager, std::string text) { manager.ui_events.send(ev::Log{std::move(text)}); }

PluginManager plugin_manager_new(const fs::path& plugins_dir, events::Sender<events::AppEvent> ui_events,
                                 std::string_view app_version) {
  std::error_code ec;
  fs::create_directories(plugins_dir, ec);  // a failure shows as an empty scan
  PluginManager manager;
  manager.ui_events = std::move(ui_events);
  manager.plugins_dir = plugins_dir;
  manager.shared->app_version = std::string(app_version);
  auto now = manager.now();
  // Starting from now puts the first save of window positions at least a second away.
  manager.last_position_save = now;
  // The first frame ticks at once.
  manager.last_tick = now - std::chrono::seconds(1);
  return manager;
}

// The pointer holds only until records is next changed in size, as load_all_plugins does.
LoadedPlugin* find_plugin(PluginManager& manager, std::string_view slug) {
  for (LoadedPlugin& record : manager.records) {
    if (record.slug == slug) return &record;
  }
  return nullptr;
}

// No text means either that the callback ran without error or that there was nothing to call;
// callers cannot tell these apart.
std::optional<std::string> call_plugin_callback(LoadedPlugin& record, std::string_view name) {
  if (!record.lua) return std::nullopt;
  std::string field(name);
  return with_callbacks(*record.lua, [&](lua_State* L) {
    if (push_callback(L, field.c_str())) lua_call(L, 0, 0);
  });
}

bool plugin_has_settings(const LoadedPlugin& record) {
  if (!record.lua) return false;
  bool found = false;
  // The function is only looked up, not called, so asking has no effect on the settings page.
  auto error = with_callbacks(*record.lua, [&](lua_State* L) { found = push_callback(L, "on_settings"); });
  return !error && found;
}

void unload_plugin(LoadedPlugin& record) {
  if (record.lua) {
    lua_api::PluginHostContext& ctx = *record.lua->context;
    ctx.window.open = false;
    // A position moved since the last timed save would be lost with the state, so it is stored
    // now.
    if (ctx.window.position_unsaved) store_window_position(ctx);
    ctx.window.position_unsaved = false;
  }
  (void)call_plugin_callback(record, "on_unload");
  // The cvars go after on_unload, so that callback can still use them, and anything it registers
  // under this slug is removed too.
  if (record.lua) plugin_host::cvar_remove_owner(record.lua->context->shared->cvars, record.slug);
}

// Clearing the flag first makes dispatches that start during on_unload pass this plugin over. The
// state goes last because on_unload runs in it. On a record that is already stopped this does
// nothing further, which set_plugin_enabled relies on.
void stop_plugin(LoadedPlugin& record) {
  record.enabled = false;
  unload_plugin(record);
  record.lua.reset();
}

void unload_all_plugins(PluginManager& manager) {
  if (manager.unloaded_for_exit) return;
  // Set before the walk, so a second call returns at once even if it comes while plugins are
  // unloading. The states and flags of the records are left as they are.
  manager.unloaded_for_exit = true;
  for (LoadedPlugin& record : manager.records) {
    if (record.enabled) unload_plugin(record);
  }
}

void set_plugin_game_config_dir(lua_api::PluginsSharedState& shared) {
  fs::path settings = save_file::ta_system_settings_path();
  shared.game_config_dir = settings.has_parent_path() ? settings.parent_path() : fs::path();
}

void load_all_plugins(PluginManager& manager, config::Config& config) {
  set_plugin_game_config_dir(*manager.shared);
  // Every old plugin gets its on_unload before the first new on_load; clearing the list then
  // closes the old states.
  for (LoadedPlugin& record : manager.records) {
    if (record.enabled) unload_plugin(record);
  }
  manager.records.clear();

  for (const PluginDescriptor& descriptor : scan_plugin_folder(manager.plugins_dir)) {
    LoadedPlugin record{descriptor.slug, descriptor.manifest, std::nullopt, std::nullopt, false};
    // A broken folder still gets a record, so its reason can be shown, but no entry in
    // config.plugins. A usable slug seen for the first time is inserted as false and therefore not
    // loaded.
    if (descriptor.error) {
      post_line(manager, fmt::format("[Core] Ignoring '{}': {}", descriptor.slug, *descriptor.error));
      record.error = descriptor.error;
    } else if (config.plugins.try_emplace(descriptor.slug, false).first->second) {
      // A failure leaves the map's true alone: the plugin is tried again next time.
      auto lua = load_plugin_state(manager, descriptor);
      if (!lua) {
        post_line(manager, fmt::format("[Core] Failed to load plugin '{}': {}", descriptor.slug, lua.error().message));
        record.error = lua.error().message;
      } else {
        record.lua = std::move(*lua);
        record.enabled = true;
        // The record is not in manager.records yet, so during on_load a lookup by slug does not
        // find this plugin.
        if (auto error = call_plugin_callback(record, "on_load")) {
          post_line(manager, fmt::format("[Core] Plugin {} crashed on load: {}", record.manifest.name, *error));
          stop_plugin(record);
        }
      }
    }
    manager.records.push_back(std::move(record));
  }
}

void reload_all_plugins(PluginManager& manager, config::Config& config) {
  // The flag spans the whole load, so it covers both the old plugins' on_unload and the new ones'
  // on_load.
  manager.shared->reloading = true;
  load_all_plugins(manager, config);
  manager.shared->reloading = false;
  post_line(manager, "[Core] Reloaded Plugins");
}

bool set_plugin_enabled(PluginManager& manager, std::string_view slug_in, bool enable, config::Config& config) {
  set_plugin_game_config_dir(*manager.shared);
  const std::string slug(slug_in);
  LoadedPlugin* record = find_plugin(manager, slug);
  if (record == nullptr) return false;

  // Enabling a running plugin starts it afresh: on_unload in the old state,
  // on_load in a new one.
  stop_plugin(*record);
  if (!enable) {
    config.plugins[slug] = false;
    return true;
  }

  // The fresh scan picks up edits to plugin.toml and the entry script's location since the last
  // load. It does not touch manager.records, so `record` stays valid.
  auto scan = scan_plugin_folder(manager.plugins_dir);
  const PluginDescriptor* descriptor = find_usable(scan, slug);
  if (descriptor == nullptr) {
    post_line(manager, fmt::format("[Console] Cannot find plugin file for '{}'", slug));
    config.plugins[slug] = false;
    return false;
  }
  record->manifest = descriptor->manifest;
  auto lua = load_plugin_state(manager, *descriptor);
  if (!lua) {
    post_line(manager, fmt::format("[Console] {} failed to load (syntax error?): {}", slug, lua.error().message));
    record->error = lua.error().message;
    // Unlike in load_all_plugins, a failed start here turns the map's entry off, so the next load
    // does not try the plugin again by itself.
    config.plugins[slug] = false;
    return false;
  }
  record->lua = std::move(*lua);
  // Set before on_load, as a running plugin must look while its callback runs; a failure there
  // undoes it through stop_plugin.
  record->enabled = true;
  record->error.reset();
  if (auto error = call_plugin_callback(*record, "on_load")) {
    post_line(manager, fmt::format("[Console] Error during plugin start: {}", *error));
    stop_plugin(*record);
    config.plugins[slug] = false;
    return false;
  }
  config.plugins[slug] = true;
  return true;
}

void notify_gui_visibility(PluginManager& manager, bool open) {
  // Updated before the event goes out, so a plugin that reads the shared flag in its callback
  // finds the new state.
  manager.shared->is_gui_open = open;
  dispatch_game_event(manager, "GuiVisibility", nlohmann::json{{"is_open", open}});
}

void save_plugin_window_positions(PluginManager& manager) {
  auto now = manager.now();
  if (now - manager.last_position_save < std::chrono::seconds(1)) return;
  // The second starts anew even when no window has moved, so the records are walked at most once
  // in that time.
  manager.last_position_save = now;
  for (LoadedPlugin& record : manager.records) {
    if (!record.lua) continue;
    lua_api::PluginHostContext& ctx = *record.lua->context;
    if (!ctx.window.position_unsaved) continue;
    store_window_position(ctx);
    // Cleared even when an off-screen position was not stored; that position is not tried again
    // until the flag is next set.
    ctx.window.position_unsaved = false;
  }
}

}  // namespace vk::plugins
