/*
 * Reads the online lists of plugins and themes and installs themes from them. Requests go through
 * get_body, which folds transport, status and body errors into one Result; the parse functions
 * turn JSON replies into entries and tolerate missing members. install_theme_by_id looks the item
 * up, downloads it and tells a zip from a single TOML file by its first bytes.
 * install_theme_archive collects the wanted files in memory and checks them before it writes, so
 * an archive that fails a check leaves no files behind.
 */
#include "plugins/catalogue.h"

#include <zip.h>

#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "formats/zip_extract.h"
#include "net/http_client.h"
#include "plugins/catalogue_download.h"
#include "plugins/manager.h"
#include "theme/theme_file.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::plugins {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// 50 MiB. It limits a download and, counted afresh, the unpacked files of an archive.
constexpr size_t kThemeLimit = 52'428'800;
constexpr size_t kListLimit = size_t{16} << 20;

Result<std::string> get_body(const std::string& url, std::chrono::milliseconds timeout, size_t max_body) {
  http::Request request;
  request.url = url;
  request.timeout = timeout;
  request.max_body = max_body;
  auto response = http::http_get(request);
  if (!response) return fail(response.error().message);
  // The status comes before the body error, so an HTTP failure is reported as such even when
  // reading its body failed too.
  if (response->status >= 400) return fail(http::status_error_text(response->status));
  if (response->body_error) return fail(*response->body_error);
  return std::move(response->body);
}

// The fallback also stands in for a member of another type, such as a null author.
std::string string_or(const json& entry, const char* key, std::string_view fallback) {
  auto it = entry.find(key);
  if (it != entry.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

// The text after the last dot; none when there is no dot or the only dot
// starts the name.
std::optional<std::string_view> extension_of(std::string_view file_name) {
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> options) {
  for (auto o : options)
    if (s == o) return true;
  return false;
}

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// For entries made on Unix the upper 16 bits of the attributes hold the file mode. A link's mode
// 0120777, masked with 0170000, leaves 0120000; an ordinary file's 0100644 leaves 0100000.
bool is_symlink_entry(zip_t* z, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0170000) == 0120000;
}

}  // namespace

Result<std::string> fetch_catalog_entry(std::string_view api_base, std::string_view list_path, std::string_view id) {
  auto body = get_body(fmt::format("{}{}", api_base, list_path), std::chrono::seconds(10), kListLimit);
  if (!body) return std::unexpected(body.error());
  json list;
  try {
    list = json::parse(*body);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  if (list.is_array()) {
    for (const auto& entry : list) {
      if (!entry.is_object()) continue;
      auto it = entry.find("plugin_id");
      if (it == entry.end()) it = entry.find("id");
      if (it == entry.end()) continue;
      // The first match wins. dump() meets only strings the parser has accepted as UTF-8, so it
      // does not throw over them, and callers can parse the result again without a try.
      if (it->is_string() && it->get_ref<const std::string&>() == id) return entry.dump();
    }
  }
  return fail(fmt::format("Item ID {} was not found in the Vostel catalog.", id));
}

Result<std::optional<std::vector<ev::CatalogueEntry>>> parse_catalogue_list(std::string_view body) {
  json list;
  try {
    list = json::parse(body);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  // A success without a list, kept apart from both a failure and an empty list.
  if (!list.is_array()) return std::optional<std::vector<ev::CatalogueEntry>>{};
  auto text = [](const json& entry, const char* key) -> std::optional<std::string> {
    if (!entry.is_object()) return std::nullopt;
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::vector<ev::CatalogueEntry> entries;
  entries.reserve(list.size());
  for (const json& entry : list) {
    ev::CatalogueEntry e;
    // A "plugin_id" that is not text leaves the entry without an id even
    // beside an "id": the installer would not find it under either.
    bool has_plugin_id = entry.is_object() && entry.contains("plugin_id");
    // An element that is not an object still gets an entry, with an empty id, so the result is as
    // long as the array.
    e.id = text(entry, has_plugin_id ? "plugin_id" : "id").value_or("");
    e.name = text(entry, "name");
    e.author = text(entry, "author");
    e.short_description = text(entry, "short_description");
    e.long_description = text(entry, "long_description");
    e.version = text(entry, "version_number");
    e.banner_path = text(entry, "banner_path");
    entries.push_back(std::move(e));
  }
  return std::optional{std::move(entries)};
}

std::optional<std::string> update_check_body(const std::vector<LoadedPlugin>& records) {
  json body = json::array();
  for (const LoadedPlugin& record : records) {
    const auto& id = record.manifest.plugin_id;
    if (!id || id->empty()) continue;
    json entry = json::object();
    entry["plugin_id"] = *id;
    entry["version"] = record.manifest.version;
    body.push_back(std::move(entry));
  }
  if (body.empty()) return std::nullopt;
  // Manifest texts are checked UTF-8; replacing keeps a stray byte from failing the request.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

Result<std::vector<ev::PluginUpdate>> parse_update_reply(std::string_view body) {
  json reply;
  try {
    reply = json::parse(body);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  std::vector<ev::PluginUpdate> updates;
  if (!reply.is_array()) return updates;
  for (const json& entry : reply) {
    // Every element yields an update, even one with nothing usable in it: the number 7 becomes an
    // update without an id and with version "unknown".
    ev::PluginUpdate update{std::nullopt, "unknown"};
    if (entry.is_object()) {
      // Here a "plugin_id" that is not text does give way to "id", unlike in parse_catalogue_list.
      for (const char* key : {"plugin_id", "id"}) {
        auto it = entry.find(key);
        if (it != entry.end() && it->is_string()) {
          update.id = it->get<std::string>();
          break;
        }
      }
      if (auto it = entry.find("version"); it != entry.end() && it->is_string()) update.version = it->get<std::string>();
    }
    updates.push_back(std::move(update));
  }
  return updates;
}

Result<CatalogueItem> fetch_plugin_catalog_entry(std::string_view api_base, std::string_view id) {
  auto entry = fetch_catalog_entry(api_base, "/plugins", id);
  if (!entry) return std::unexpected(entry.error());
  json e = json::parse(*entry);
  return CatalogueItem{string_or(e, "name", id), string_or(e, "author", "Unknown")};
}

Result<CatalogueItem> install_theme_by_id(std::string_view api_base, std::string_view id, const fs::path& themes_dir,
                                          const fs::path& fonts_dir) {
  // The id becomes part of the download address.
  if (!is_catalogue_id(id)) return fail(fmt::format("Invalid catalogue id '{}'", id));
  auto entry_text = fetch_catalog_entry(api_base, "/themes", id);
  if (!entry_text) return std::unexpected(entry_text.error());
  json entry = json::parse(*entry_text);
  auto type = entry.find("type");
  if (type == entry.end() || !type->is_string() || !text::iequals_ascii(type->get_ref<const std::string&>(), "theme"))
    return fail(fmt::format("Item ID {} is not a theme", id));
  CatalogueItem item{string_or(entry, "name", id), string_or(entry, "author", "Unknown")};
  std::string file_name = "theme.toml";
  if (auto path = entry.find("file_path"); path != entry.end() && path->is_string()) {
    const auto& p = path->get_ref<const std::string&>();
    // Both kinds of slash end a folder: "packs\night.toml" gives "night.toml". A path that ends in
    // a slash leaves nothing, and the default name stays.
    std::string last = p.substr(p.find_last_of("/\\") == std::string::npos ? 0 : p.find_last_of("/\\") + 1);
    if (!last.empty() && last != "." && last != ".." && text::is_valid_utf8(last)) file_name = last;
  }

  // The cap is one byte above the limit, so the check below draws the line: 52,428,800 bytes pass,
  // 52,428,801 do not.
  auto body = get_body(fmt::format("{}/download/item/{}", api_base, id), std::chrono::seconds(30), kThemeLimit + 1);
  if (!body) return std::unexpected(body.error());
  if (body->size() > kThemeLimit) return fail("Theme download exceeds the 50 MB limit");

  std::error_code ec;
  fs::create_directories(themes_dir, ec);
  if (!ec) fs::create_directories(fonts_dir, ec);
  if (ec) return fail(ec.message());

  // The signature that opens a zip's first local file header. The file name from the catalogue
  // plays no part in this choice and is used only for a single TOML file.
  if (body->size() >= 4 && body->compare(0, 4, "PK\x03\x04") == 0) {
    if (auto installed = install_theme_archive(*body, themes_dir, fonts_dir); !installed)
      return std::unexpected(installed.error());
    return item;
  }
  if (auto valid = validate_theme_toml(*body); !valid) return std::unexpected(valid.error());
  // The name comes from the catalogue, so it must pass as one plain .toml name before it is joined
  // to themes_dir.
  auto safe = safe_theme_file_name(file_name, "toml");
  if (!safe) return std::unexpected(safe.error());
  if (auto written = files::write_whole(themes_dir / *safe, *body); !written) return std::unexpected(written.error());
  return item;
}

Result<void> install_theme_archive(std::string_view bytes, const fs::path& themes_dir, const fs::path& fonts_dir) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller: bytes must stay valid until z is gone, which happens
  // before this function returns.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  std::unique_ptr<zip_t, ArchiveCloser> z(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!z) {
    // libzip takes over the source only when the open succeeds; after a failure it still has to be
    // freed here. The text is copied out before zip_error_fini releases it.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  zip_error_fini(&error);

  struct Pending {
    fs::path destination;
    std::string bytes;
  };
  std::vector<Pending> pending;
  size_t total = 0;
  size_t theme_files = 0;
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    // Opened before the filters, so an entry that cannot be opened fails the archive even if it
    // would have been skipped. Declared inside the loop, it is closed before the archive is.
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(z.get(), index, 0));
    if (!file) return fail(zip_error_strerror(zip_get_error(z.get())));
    zip_stat_t stat;
    if (zip_stat_index(z.get(), index, 0, &stat) != 0) return fail(zip_error_strerror(zip_get_error(z.get())));
    std::string_view name = stat.name != nullptr ? stat.name : "";
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    // The declared size only saves work: entries that state a larger one are skipped unread. The
    // reading loop below counts the real bytes.
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > kThemeLimit) continue;
    // Links are never written: their bytes would only be a path.
    if (is_symlink_entry(z.get(), index)) continue;
    auto parts = zip::confined_components(name);
    if (!parts || parts->empty()) continue;
    const std::string& file_name = parts->back();
    if (!text::is_valid_utf8(file_name)) continue;
    std::string_view ext = extension_of(file_name).value_or("");
    if (!text::is_valid_utf8(ext)) ext = "";

    // Images keep their whole path under themes_dir, where the background check below looks for
    // them. Theme files and fonts lose their folders: "pack/fonts/A.ttf" becomes A.ttf in
    // fonts_dir.
    fs::path destination;
    bool theme_file = false;
    if ((*parts)[0] == "assets" && one_of(ext, {"png", "jpg", "jpeg", "webp"})) {
      std::string joined;
      for (const auto& p : *parts) joined += (joined.empty() ? "" : "/") + p;
      if (auto ok = theme::check_background_path(joined); !ok) return std::unexpected(ok.error());
      destination = themes_dir;
      for (const auto& p : *parts) destination /= p;
    } else if (text::iequals_ascii(ext, "toml")) {
      theme_file = true;
      ++theme_files;
      destination = themes_dir / file_name;
    } else if (text::iequals_ascii(ext, "otf") || text::iequals_ascii(ext, "ttf")) {
      destination = fonts_dir / file_name;
    } else if (text::iequals_ascii(ext, "txt") && file_name.size() >= 8 && file_name.ends_with("-OFL.txt")) {
      destination = fonts_dir / file_name;
    } else {
      continue;
    }

    // Reads at most one byte past the limit. After exactly 52,428,800 bytes the loop asks for one
    // more: at the end of the entry it gets 0 and stops, otherwise data reaches 52,428,801 and the
    // total check refuses the archive.
    std::string data;
    char buffer[64 * 1024];
    while (data.size() <= kThemeLimit) {
      zip_int64_t n = zip_fread(file.get(), buffer, std::min(sizeof buffer, kThemeLimit + 1 - data.size()));
      if (n < 0) return fail(zip_file_strerror(file.get()));
      if (n == 0) break;
      data.append(buffer, static_cast<size_t>(n));
    }
    total += data.size();
    if (total > kThemeLimit) return fail("Expanded theme archive exceeds 50 MB");
    if (theme_file) {
      if (auto valid = validate_theme_toml(data); !valid) return std::unexpected(valid.error());
    }
    if (auto safe = safe_theme_file_name(file_name, ext); !safe) return std::unexpected(safe.error());
    pending.push_back({std::move(destination), std::move(data)});
  }
  if (theme_files == 0) return fail("Theme archive does not contain a TOML theme file");

  // A second pass, because an image may come after the theme that names it. Only images from this
  // archive count, not ones already in themes_dir.
  for (const auto& p : pending) {
    if (p.destination.extension() != ".toml") continue;
    auto theme = theme::parse_theme_toml(p.bytes);
    if (!theme || !theme->assets.background) continue;
    fs::path wanted = themes_dir / *theme->assets.background;
    bool present = false;
    for (const auto& q : pending) present = present || q.destination == wanted;
    if (!present) return fail(fmt::format("Theme archive is missing background: {}", *theme->assets.background));
  }

  // Nothing before this loop touches the disk. Folders are made per file, since images may sit in
  // subfolders of assets.
  for (const auto& p : pending) {
    std::error_code ec;
    fs::create_directories(p.destination.parent_path(), ec);
    if (ec) return fail(ec.message());
    if (auto written = files::write_whole(p.destination, p.bytes); !written) return written;
  }
  return {};
}

Result<std::string> safe_theme_file_name(std::string_view name, std::string_view extension) {
  auto unsafe = [&] { return fail(fmt::format("Unsafe theme filename '{}'", name)); };
  auto parts = zip::confined_components(name);
  // Splitting must give back the very same name as its single part, so a name with folders, or one
  // the splitter would alter, is refused.
  if (!parts || parts->size() != 1 || (*parts)[0] != name) return unsafe();
  // ".toml" is refused, as extension_of finds no extension in it; "Night.TOML" can pass for "toml"
  // and keeps its letter case.
  auto ext = extension_of(name);
  if (!ext || !text::is_valid_utf8(*ext) || ext->size() != extension.size() || !text::iequals_ascii(*ext, extension))
    return unsafe();
  return std::string(name);
}

// The parsed theme is dropped and only the verdict returned, so install_theme_archive parses the
// text again to read the background.
Result<void> validate_theme_toml(std::string_view bytes) {
  if (!text::is_valid_utf8(bytes)) return fail("Theme TOML is not valid UTF-8");
  auto parsed = theme::parse_theme_toml(bytes);
  if (!parsed) {
    // The reader already names TOML faults as such; its other texts get the prefix.
    const auto& message = parsed.error().message;
    if (message.starts_with("Invalid theme TOML: ")) return fail(message);
    return fail("Invalid theme TOML: " + message);
  }
  return {};
}

}  // namespace vk::plugins
