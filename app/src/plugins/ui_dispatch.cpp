// The callbacks that draw with the `ui` table: on_window in the plugin's own
// window and on_settings in the Settings tab.
#include "lua_api/host_api.h"
#include "lua_api/ui_calls.h"
#include "plugins/dispatch.h"
#include "plugins/plugin_calls.h"

namespace vk::plugins {

namespace {

std::optional<std::string> call_ui_callback(PluginManager& manager, std::string_view slug, const char* name,
                                            ui::UiRegion& region) {
  LoadedPlugin* record = find_plugin(manager, slug);
  if (record == nullptr || !record->lua) return std::nullopt;
  std::optional<std::string> failed;
  auto error = with_callbacks(*record->lua, [&](lua_State* L) {
    if (!push_callback(L, name)) return;
    lua_getfield(L, LUA_REGISTRYINDEX, lua_api::kUiTableKey);
    failed = lua_api::call_with_plugin_ui(L, region, 1);
  });
  return error ? error : failed;
}

}  // namespace

std::optional<std::string> call_on_window(PluginManager& manager, std::string_view slug, ui::UiRegion& region) {
  return call_ui_callback(manager, slug, "on_window", region);
}

std::optional<std::string> call_on_settings(PluginManager& manager, std::string_view slug, ui::UiRegion& region) {
  return call_ui_callback(manager, slug, "on_settings", region);
}

}  // namespace vk::plugins
