// The maker's catalogues of plugins and themes: finding an item by its id and
// installing a theme (one TOML file or a zip of theme files, images and
// fonts), checked whole before the first file is written. Blocking; runs on
// worker threads.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <optional>
#include <vector>

#include "events/app_event.h"
#include "utils/error.h"

namespace vk::plugins {

struct LoadedPlugin;

struct CatalogueItem {
  std::string name;
  std::string author;
};

// The entry of `list_path` ("/plugins" or "/themes") whose "plugin_id" (or,
// only when that is absent, "id") is the string `id`, as JSON text.
Result<std::string> fetch_catalog_entry(std::string_view api_base, std::string_view list_path, std::string_view id);

// The "/plugins" reply as the catalogue page reads it: the entries of a JSON
// array (an element that is not an object counts as an entry without
// members), none for any other JSON value; fails on text that is not JSON.
Result<std::optional<std::vector<ev::CatalogueEntry>>> parse_catalogue_list(std::string_view body);

// The update check's request: {"plugin_id", "version"} for every record, in
// order and enabled or not, whose manifest has a non-empty plugin_id; none
// when no record has one.
std::optional<std::string> update_check_body(const std::vector<LoadedPlugin>& records);

// The update check's reply: the entries of a JSON array, an empty list for
// any other JSON value; fails on text that is not JSON.
Result<std::vector<ev::PluginUpdate>> parse_update_reply(std::string_view body);

// Name and author of a plugin in the catalogue.
Result<CatalogueItem> fetch_plugin_catalog_entry(std::string_view api_base, std::string_view id);

// Looks the theme up, downloads it (at most 50 MB) and installs it.
Result<CatalogueItem> install_theme_by_id(std::string_view api_base, std::string_view id,
                                          const std::filesystem::path& themes_dir,
                                          const std::filesystem::path& fonts_dir);

// Theme files, images under "assets/", fonts and their licences from a zip.
Result<void> install_theme_archive(std::string_view bytes, const std::filesystem::path& themes_dir,
                                   const std::filesystem::path& fonts_dir);

// The name itself when it is one plain file name with the extension
// `extension` in any letter case.
Result<std::string> safe_theme_file_name(std::string_view name, std::string_view extension);

// UTF-8 text the theme reader accepts.
Result<void> validate_theme_toml(std::string_view bytes);

}  // namespace vk::plugins
