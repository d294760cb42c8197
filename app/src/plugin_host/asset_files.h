// A plugin's files on disk: writing, listing and clearing its assets folder,
// reading files under the read roots its manifest declares, and importing a
// user's file into its assets. Nothing here reports why a plain file
// operation failed; the import alone names its failures.
#pragma once

#include <filesystem>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vk/platform/file_dialog.h"

namespace vk::plugin_host {

// <plugin_dir>/assets joined with the name ("/" and "\" both separate,
// leading separators dropped); none for an empty name or one with a ".."
// component or a component holding ":". Nothing is canonicalised.
std::optional<std::filesystem::path> resolve_plugin_asset_path_for_write(const std::filesystem::path& plugin_dir,
                                                                         std::string_view name);

// Rewrites the asset whole (missing folders created); false when refused or failed.
bool write_plugin_asset(const std::filesystem::path& plugin_dir, std::string_view name, std::string_view bytes);

// Deletes the files directly inside the named folder ("." for the assets
// folder itself), keeping subfolders; false when refused, not listable, or
// any deletion failed.
bool clear_plugin_asset_dir(const std::filesystem::path& plugin_dir, std::string_view name);

// Names of the regular files directly inside the assets folder, in listing
// order; folders, links and names that are not UTF-8 are left out.
std::vector<std::string> list_plugin_assets(const std::filesystem::path& plugin_dir);

// The bytes of a file whose canonical path lies (component-wise) under one of
// the roots; none otherwise or when it cannot be read.
std::optional<std::string> read_file_under_roots(const std::filesystem::path& path,
                                                 const std::vector<std::filesystem::path>& roots);

// The biggest file an import takes.
inline constexpr std::uintmax_t kMaxImportBytes = std::uintmax_t{64} << 20;

struct AssetImportOptions {
  std::optional<std::string> title;
  std::optional<std::string> filter_name;
  std::vector<std::string> extensions;
  std::optional<std::string> path;
  std::optional<std::string> name;
};

// Each entry trimmed, stripped of leading dots, dropped when empty, ASCII-lower-cased.
std::vector<std::string> asset_import_collect(const std::vector<std::string>& extensions);

// The wanted name made a file name: the part after the last separator,
// trimmed, unsafe characters "_", spaces and dots trimmed from both ends.
std::string usable_asset_file_name(std::string_view wanted);

// The name the bytes are stored under: the name itself, then "stem (2).ext",
// "stem (3).ext"...; a file that already holds these bytes is reused.
std::string choose_asset_file_name(const std::filesystem::path& assets_dir, const std::string& usable,
                                   std::string_view bytes);

// The open-file dialog settings of an import without a path.
platform::FileDialog asset_import_dialog(const AssetImportOptions& options);

struct ImportOutcome {
  std::optional<std::string> name;   // the stored name
  std::optional<std::string> error;  // neither: the user cancelled
};

// Runs the import on the calling thread; `dialog` shows the open-file dialog
// (settings already owned by a window) when the options name no path.
using DialogRunner = std::function<std::expected<std::vector<std::filesystem::path>, std::string>(
    const platform::FileDialog&)>;
ImportOutcome import_asset_via_dialog(const std::filesystem::path& assets_dir, const AssetImportOptions& options,
                                      const platform::FileDialog& dialog, const DialogRunner& run_dialog);

}  // namespace vk::plugin_host
