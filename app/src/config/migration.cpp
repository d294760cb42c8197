#include "config/migration.h"

#include <spdlog/spdlog.h>

#include <string>
#include <system_error>
#include <vector>

#include "utils/files.h"
#include "vk/platform/known_folders.h"

namespace vk::config {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "vostel_kova::runtime_assets";

Error io_error(const fs::path& p, const std::error_code& ec) { return Error{p.string() + ": " + ec.message()}; }

// Path components without empty names and ".", so "a//b/" and "a/b" compare equal.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  return out;
}

}  // namespace

Result<void> copy_tree_no_overwrite(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::file_status st = fs::status(source, ec);  // follows links
  if (ec || !fs::exists(st)) return {};

  if (fs::is_directory(st)) {
    fs::create_directories(target, ec);
    if (ec) return std::unexpected(io_error(target, ec));
    fs::directory_iterator it(source, ec);
    if (ec) return std::unexpected(io_error(source, ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (auto r = copy_tree_no_overwrite(it->path(), target / it->path().filename()); !r) return r;
    }
    if (ec) return std::unexpected(io_error(source, ec));
    return {};
  }
  if (!fs::is_regular_file(st)) return {};

  // Anything at the target, a dangling link included, is the user's and stays.
  if (fs::exists(fs::symlink_status(target, ec))) return {};
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(io_error(target.parent_path(), ec));
  }
  fs::copy_file(source, target, fs::copy_options::none, ec);
  if (ec) return std::unexpected(io_error(target, ec));
  return {};
}

Result<void> migrate_legacy_data(const fs::path& data_dir) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected(io_error(data_dir, ec));

  fs::path marker = data_dir / kMigrationMarker;
  if (fs::exists(fs::symlink_status(marker, ec))) return {};

  auto exe = platform::executable_path();
  if (!exe || !exe->has_parent_path()) return {};
  fs::path exe_dir = exe->parent_path();
  // A portable install keeps its data beside the executable: nothing to copy,
  // and no marker, so the same answer comes at every start.
  if (components(exe_dir) == components(data_dir)) return {};

  Result<void> result;
  for (std::string_view name : kLegacyEntries) {
    result = copy_tree_no_overwrite(exe_dir / name, data_dir / name);
    if (!result) break;
  }
  if (result) result = files::write_whole(marker, kMigrationMarkerText);
  if (!result) {
    spdlog::default_logger()
        ->clone(kLogTarget)
        ->warn("could not finish legacy data migration: {}", result.error().message);
  }
  return {};
}

}  // namespace vk::config
