// Changes to the set of plugins on behalf of the shell: removing a plugin
// with its folder, enabling what the catalogue just installed, restoring a
// plugin's state after its update, and restarting every running plugin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "plugins/manager.h"

namespace vk::plugins {

// After an automatic update: enabling runs set_plugin_enabled; otherwise the
// record takes the new manifest and stays off.
void set_plugin_enabled_after_rescan(PluginManager& manager, std::string_view slug, bool enable,
                                     config::Config& config);

// Starts every running plugin afresh, with their log lines held back.
void reenable_plugins(PluginManager& manager, config::Config& config);

// Finds the folder the catalogue installed by its plugin_id, updates or adds
// its record and enables it; the error text otherwise.
std::optional<std::string> refresh_plugin_list(PluginManager& manager, std::string_view plugin_id,
                                               config::Config& config);

// Stops the plugin and deletes its folder; its settings under config/ stay.
std::optional<std::string> remove_plugin(PluginManager& manager, std::string_view slug, config::Config& config);

}  // namespace vk::plugins
