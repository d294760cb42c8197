/*
 * Keeps the plugin records and the config in step with the plugins folder when a plugin is
 * updated, installed or deleted. Records are matched to a fresh scan by slug or plugin id, and
 * every start goes through set_plugin_enabled. The functions that can fail return the error text,
 * and nullopt means success.
 */
#include "plugins/removal.h"

#include <fmt/format.h>

#include <algorithm>

namespace vk::plugins {

namespace fs = std::filesystem;

void set_plugin_enabled_after_rescan(PluginManager& manager, std::string_view slug_in, bool enable,
                                     config::Config& config) {
  if (enable) {
    set_plugin_enabled(manager, slug_in, true, config);
    return;
  }
  const std::string slug(slug_in);
  LoadedPlugin* record = find_plugin(manager, slug);
  if (record == nullptr) return;
  // Only a usable descriptor replaces the manifest and clears the error. When the folder is gone
  // or unusable the record keeps both, yet it is still marked disabled below.
  for (const PluginDescriptor& d : scan_plugin_folder(manager.plugins_dir)) {
    if (d.slug == slug && !d.error) {
      record->manifest = d.manifest;
      record->error.reset();
      break;
    }
  }
  // The plugin was not running before its update, so there is nothing to unload.
  record->enabled = false;
  record->lua.reset();
  config.plugins[slug] = false;
}

void reenable_plugins(PluginManager& manager, config::Config& config) {
  manager.shared->reloading = true;
  // The slugs are copied first, so the second loop doesn't iterate over records while
  // set_plugin_enabled works on the manager.
  std::vector<std::string> running;
  for (const LoadedPlugin& record : manager.records) {
    if (record.enabled) running.push_back(record.slug);
  }
  for (const std::string& slug : running) set_plugin_enabled(manager, slug, true, config);
  manager.shared->reloading = false;
}

std::optional<std::string> refresh_plugin_list(PluginManager& manager, std::string_view plugin_id,
                                               config::Config& config) {
  auto scan = scan_plugin_folder(manager.plugins_dir);
  // A descriptor without an id holds nullopt, which equals no requested id, not even an empty one.
  auto found = std::find_if(scan.begin(), scan.end(),
                            [&](const PluginDescriptor& d) { return d.manifest.plugin_id == plugin_id; });
  if (found == scan.end()) return fmt::format("Installed plugin ID '{}' was not discovered", plugin_id);

  // The slug finds a record whose id differs, the id one whose folder was renamed: a record "old"
  // with id x takes the slug "new" when the scan finds x there.
  auto existing = std::find_if(manager.records.begin(), manager.records.end(), [&](const LoadedPlugin& r) {
    return r.slug == found->slug || r.manifest.plugin_id == plugin_id;
  });
  if (existing != manager.records.end()) {
    // The folder may have a new name after an update.
    existing->slug = found->slug;
    existing->manifest = found->manifest;
    existing->error.reset();
  } else {
    manager.records.push_back(LoadedPlugin{found->slug, found->manifest, std::nullopt, std::nullopt, false});
  }
  // Runs after the record carries the scanned slug, since the plugin is named by that slug here.
  // On failure the record stays in the list.
  if (!set_plugin_enabled(manager, found->slug, true, config)) {
    return fmt::format("Installed plugin '{}' failed to enable", found->slug);
  }
  return std::nullopt;
}

std::optional<std::string> remove_plugin(PluginManager& manager, std::string_view slug_in, config::Config& config) {
  // An own copy, because the argument may view the record's slug, which the erase below destroys
  // before the last uses.
  const std::string slug(slug_in);
  auto record = std::find_if(manager.records.begin(), manager.records.end(),
                             [&](const LoadedPlugin& r) { return r.slug == slug; });
  if (record == manager.records.end()) return fmt::format("Plugin '{}' was not found", slug);
  fs::path folder = manager.plugins_dir / slug;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fmt::format("Plugin folder {} was not found", folder.string());

  // The plugin stops before its files go. If deletion fails, the record and config entry remain,
  // so the plugin stays listed, though stopped, and removal can be tried again while its folder
  // exists.
  stop_plugin(*record);
  fs::remove_all(folder, ec);
  if (ec) return fmt::format("Could not delete {}: {}", folder.string(), ec.message());

  manager.records.erase(record);
  config.plugins.erase(slug);
  post_line(manager, fmt::format("[Core] Deleted plugin '{}'", slug));
  return std::nullopt;
}

}  // namespace vk::plugins
