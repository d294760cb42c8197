// plugin.toml and the scan of the plugins folder: every plugin folder (and
// every stray Lua file) becomes one descriptor, usable or carrying the reason
// it cannot be loaded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace vk::plugins {

struct PluginPermissions {
  // Folders outside the plugin folder that the plugin may read; %NAME%
  // references are expanded when the plugin is loaded, not here.
  std::vector<std::string> read_roots;

  bool operator==(const PluginPermissions&) const = default;
};

struct PluginManifest {
  std::string name;
  std::string author = "Unknown";
  std::string version = "1.0";
  std::string entry;  // relative to the plugin folder; may name a subfolder
  std::optional<std::string> plugin_id;
  PluginPermissions permissions;

  bool operator==(const PluginManifest&) const = default;
};

PluginManifest plugin_manifest_default();

// Reads the text of plugin.toml. Absent keys keep their defaults, unknown keys
// are ignored, a key of the wrong type rejects the file; the error text is
// the reader's description with its position in the file.
Result<PluginManifest> parse_plugin_manifest(std::string_view text);

struct PluginDescriptor {
  std::string slug;            // the folder's name: the plugin's identity everywhere
  std::filesystem::path path;  // the entry script when usable, else the folder or file
  PluginManifest manifest;     // the default record named after the slug when not usable
  std::optional<std::string> error;

  bool operator==(const PluginDescriptor&) const = default;
};

PluginDescriptor make_plugin_descriptor(std::string slug, std::filesystem::path path, std::string error);

// Lists the plugins folder afresh: one descriptor per plugin folder or loose
// .lua file, sorted by slug bytes. Never fails: a folder that cannot be listed
// gives an empty list.
std::vector<PluginDescriptor> scan_plugin_folder(const std::filesystem::path& plugins_dir);

}  // namespace vk::plugins
