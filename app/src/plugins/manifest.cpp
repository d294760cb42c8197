/*
 * Finds plugins on disk and reads their manifests. scan_plugin_folder walks the plugins folder and
 * hands each candidate folder to describe_folder, which parses plugin.toml and checks that the
 * entry script exists. Problems with a candidate do not stop the scan: they become descriptors
 * with an error text, built by make_plugin_descriptor, so the user can be told why a plugin is
 * missing.
 */
#include "plugins/manifest.h"

#include <algorithm>

#include "utils/files.h"
#include "utils/text.h"
#include "formats/toml_record.h"

namespace vk::plugins {

namespace fs = std::filesystem;
namespace t = vk::toml;

namespace {

// Built on first use and kept for the rest of the run; manifest_spec stores its address, so it
// must not be a temporary.
const t::RecordSpec<PluginPermissions>& permissions_spec() {
  static const t::RecordSpec<PluginPermissions> spec{
      "struct PluginPermissions",
      {t::field("read_roots", &PluginPermissions::read_roots, t::list_reader(t::string_reader()))}};
  return spec;
}

const t::RecordSpec<PluginManifest>& manifest_spec() {
  using M = PluginManifest;
  auto str = t::string_reader();
  static const t::RecordSpec<M> spec{"struct PluginManifest",
                                     {
                                         t::field("name", &M::name, str),
                                         t::field("author", &M::author, str),
                                         t::field("version", &M::version, str),
                                         t::field("entry", &M::entry, str),
                                         t::field("plugin_id", &M::plugin_id, t::optional_reader(str)),
                                         t::record_field("permissions", &M::permissions, &permissions_spec()),
                                     }};
  return spec;
}

// The descriptor's path is the entry script on success but the folder itself when something is
// wrong, so look at the error before using it.
PluginDescriptor describe_folder(const fs::path& folder, const std::string& slug) {
  auto bytes = files::read_all(folder / "plugin.toml", files::kTextFileCap);
  if (!bytes || !text::is_valid_utf8(*bytes)) return make_plugin_descriptor(slug, folder, "no plugin.toml");
  auto manifest = parse_plugin_manifest(*bytes);
  if (!manifest) return make_plugin_descriptor(slug, folder, "plugin.toml won't parse: " + manifest.error().message);
  // Trimming serves only the test: a name of blanks counts as missing, while " Foo " passes and
  // keeps its blanks.
  if (text::trim(manifest->name).empty()) return make_plugin_descriptor(slug, folder, "plugin.toml has no name");
  if (text::trim(manifest->entry).empty()) return make_plugin_descriptor(slug, folder, "plugin.toml has no entry");
  fs::path entry = folder / manifest->entry;
  std::error_code ec;
  // With the error code the check does not throw; a missing file, a folder or a failed lookup all
  // end in the same message.
  if (!fs::is_regular_file(entry, ec)) {
    return make_plugin_descriptor(slug, folder, "plugin.toml points at " + manifest->entry + ", which isn't there");
  }
  return PluginDescriptor{slug, std::move(entry), std::move(*manifest), std::nullopt};
}

}  // namespace

PluginManifest plugin_manifest_default() { return PluginManifest{}; }

Result<PluginManifest> parse_plugin_manifest(std::string_view text) {
  auto doc = t::parse(text);
  if (!doc) return fail(doc.error().one_line());
  // Reading starts from the default manifest and fills it in place; on an error the half-filled
  // value is discarded.
  PluginManifest out = plugin_manifest_default();
  if (auto err = t::read_record(manifest_spec(), *doc, out)) return fail(err->one_line());
  return out;
}

PluginDescriptor make_plugin_descriptor(std::string slug, fs::path path, std::string error) {
  PluginManifest manifest = plugin_manifest_default();
  // The slug stands in as the name to show. It must be copied before the next statement moves it
  // away.
  manifest.name = slug;
  return PluginDescriptor{std::move(slug), std::move(path), std::move(manifest), std::move(error)};
}

std::vector<PluginDescriptor> scan_plugin_folder(const fs::path& plugins_dir) {
  std::vector<PluginDescriptor> out;
  std::error_code ec;
  fs::directory_iterator it(plugins_dir, ec);
  // A folder that is missing or cannot be opened gives an empty list, not an error.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error partway through ends the walk, and the plugins found so far are still returned.
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    if (name.starts_with('.') || name.starts_with("__")) continue;
    std::error_code st_ec;
    // This follows links, so a link to a folder counts as a folder. An entry whose status cannot
    // be read is skipped.
    fs::file_status status = entry.status(st_ec);
    if (st_ec) continue;
    if (fs::is_directory(status)) {
      // Settings stores, downloads and runtime files live beside the plugins.
      if (name == "cache" || name == "runtime" || name == "config") continue;
      out.push_back(describe_folder(entry.path(), name));
    } else if (name.ends_with(".lua")) {
      // Repeated endings all go: "a.lua.lua" becomes "a". The slug cannot end up empty, because
      // names starting with a dot were skipped above.
      std::string slug = name;
      while (slug.ends_with(".lua")) slug.resize(slug.size() - 4);
      out.push_back(make_plugin_descriptor(
          slug, entry.path(), "loose .lua files aren't plugins, move it to " + slug + "/main.lua and add a plugin.toml"));
    }
  }
  // Directory order is unspecified, so sorting gives every walk over the plugins a fixed order, by
  // bytes: "Zed" comes before "abc". A folder "a" and a loose "a.lua" share the slug "a" and keep
  // the order in which they were found.
  std::stable_sort(out.begin(), out.end(),
                   [](const PluginDescriptor& a, const PluginDescriptor& b) { return a.slug < b.slug; });
  return out;
}

}  // namespace vk::plugins
