/*
 * Routes a plugin's output through its context: log lines become UI events, asset loading reports
 * its failures through that same log, and text settings go to sealed or plain storage depending on
 * the key.
 */
#include "lua_api/host_context.h"

#include <fmt/format.h>

namespace vk::lua_api {

void plugin_log(const PluginHostContext& context, std::string_view message) {
  if (context.shared && context.shared->reloading) return;
  context.ui_events.send(ev::Log{fmt::format("[{}] {}", context.name, message)});
}

plugin_host::AssetBytes load_plugin_asset_bytes(PluginHostContext& context, std::string_view name) {
  return plugin_host::load_plugin_asset_bytes(context.asset_cache, context.plugin_dir, name,
                                          [&](std::string_view line) { plugin_log(context, line); });
}

void store_setting_text(PluginHostContext& context, std::string_view key, std::string_view text) {
  plugin_host::PluginStore& store = *context.store;
  // Either test suffices: a fresh context has no password_keys yet, but a value already sealed in
  // the store keeps its key protected.
  if (context.password_keys.contains(key) || plugin_host::plugin_store_is_protected(store, key)) {
    plugin_host::plugin_store_set_protected_string(store, key, text);
  } else {
    plugin_host::plugin_store_set_string(store, key, text);
  }
}

}  // namespace vk::lua_api
