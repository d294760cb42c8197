#include "lua_api/host_context.h"

#include <fmt/format.h>

namespace vk::lua_api {

void plugin_log(const PluginHostContext& context, std::string_view message) {
  if (context.shared && context.shared->reloading) return;
  context.ui_events.send(shell::ev::Log{fmt::format("[{}] {}", context.name, message)});
}

plugins::AssetBytes load_plugin_asset_bytes(PluginHostContext& context, std::string_view name) {
  return plugins::load_plugin_asset_bytes(context.asset_cache, context.plugin_dir, name,
                                          [&](std::string_view line) { plugin_log(context, line); });
}

void store_setting_text(PluginHostContext& context, std::string_view key, std::string_view text) {
  plugins::PluginStore& store = *context.store;
  if (context.password_keys.contains(key) || plugins::plugin_store_is_protected(store, key)) {
    plugins::plugin_store_set_protected_string(store, key, text);
  } else {
    plugins::plugin_store_set_string(store, key, text);
  }
}

}  // namespace vk::lua_api
