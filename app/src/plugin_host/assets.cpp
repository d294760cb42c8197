/*
 * Finds and loads a plugin's asset files for reading. The name is first checked as text, component
 * by component, and then canonicalised together with the assets folder, so links are resolved
 * before the containment test. load_plugin_asset_bytes puts a cache in front of this and turns a
 * failure into a log line and a null result.
 */
#include "plugin_host/assets.h"

#include <algorithm>
#include <optional>

#include "utils/files.h"

namespace vk::plugin_host {
namespace fs = std::filesystem;

namespace {

// The canonical form of an existing path; none when it does not exist or
// cannot be reached.
std::optional<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// Component-wise: "/a/bc" does not lie inside "/a/b".
bool lies_inside(const fs::path& path, const fs::path& folder) {
  auto folder_end = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
  return folder_end == folder.end();
}

}  // namespace

Result<fs::path> resolve_plugin_asset_path(const fs::path& plugin_dir, std::string_view name) {
  std::string rest(name);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  rest.erase(0, rest.find_first_not_of('/'));
  if (rest.empty()) return fail("empty asset path");

  // The first failing component decides, before the file system is asked.
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string_view component = std::string_view(rest).substr(start, end - start);
    if (component == "..") return fail(std::string(name) + " points outside the assets folder");
    if (component.find(':') != std::string_view::npos) return fail(std::string(name) + " is not a plain relative path");
    start = end + 1;
  }

  auto folder = canonical_of(plugin_dir / "assets");
  if (!folder) return fail("this plugin has no assets folder");
  auto target = canonical_of(*folder / rest);
  if (!target) return fail(std::string(name) + " was not found in the assets folder");
  // The textual checks cannot see links; one inside the folder that leads elsewhere is caught
  // here.
  if (!lies_inside(*target, *folder)) return fail(std::string(name) + " points outside the assets folder");
  return *target;
}

AssetBytes load_plugin_asset_bytes(AssetCache& cache, const fs::path& plugin_dir, std::string_view name,
                                   const std::function<void(std::string_view)>& log) {
  std::string key(name);
  // The key is the name as given, without the plugin folder, so one cache must serve a single
  // plugin. A hit may be the null result of an earlier failure.
  if (auto found = cache.find(key); found != cache.end()) return found->second;

  AssetBytes bytes;
  if (auto path = resolve_plugin_asset_path(plugin_dir, name); !path) {
    log(path.error().message);
  } else if (auto read = files::read_bytes(*path); !read) {
    log(key + ": " + read.error().message());
  } else {
    bytes = std::make_shared<const std::string>(std::move(*read));
  }
  // Failures are stored too, so a missing file is logged once and not looked up again while its
  // entry remains.
  cache.emplace(std::move(key), bytes);
  return bytes;
}

}  // namespace vk::plugin_host
