// A plugin's own files in the `assets` folder of its plugin folder: asset
// names become paths only inside that folder, and the bytes of each name are
// read once per plugin load and then shared from a cache.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/error.h"

namespace vk::plugin_host {

// An asset's bytes, immutable and shared by every user (a sound keeps its
// reference while it plays).
using AssetBytes = std::shared_ptr<const std::string>;

// By the name exactly as the plugin wrote it; a null entry records a failed
// load, so a failing name is tried and reported once.
using AssetCache = std::unordered_map<std::string, AssetBytes>;

// The canonical path of an existing file or folder inside
// <plugin_dir>/assets. "/" and "\" both separate folders; leading separators
// are skipped. Refused: an empty name, a ".." component, a component holding
// ":", a name that does not exist, and one whose target (through links) lies
// outside the folder. The error texts start with the name as given.
Result<std::filesystem::path> resolve_plugin_asset_path(const std::filesystem::path& plugin_dir,
                                                        std::string_view name);

// The bytes of the asset, from the cache or read once; null when the name
// does not resolve or the file cannot be read. A failure is written once per
// name through `log` (the plugin's log line) and cached.
AssetBytes load_plugin_asset_bytes(AssetCache& cache, const std::filesystem::path& plugin_dir, std::string_view name,
                                   const std::function<void(std::string_view)>& log);

}  // namespace vk::plugin_host
