/*
 * Keeps one plugin's settings in a TOML table in memory and writes the whole table back after each
 * change. Opening fills the table from the file, getters read memory only, and setters alter
 * memory first and then save, so a store that may not write still works for the run. Passwords
 * that could not be sealed live in a separate map, which string reads consult before the table.
 * Cvars sit in a nested table and go through the same save.
 */
#include "plugin_host/store.h"

#include <spdlog/spdlog.h>

#include <cmath>

#include "utils/files.h"
#include "utils/text.h"
#include "formats/toml_writer.h"

namespace vk::plugin_host {

namespace fs = std::filesystem;

namespace {

// Cvars nest one level below the root, so a cvar and a plain setting can both be called "volume"
// without clashing.
constexpr std::string_view kCvars = "cvars";

// Why bytes read from the file are not a settings table, or none when they are.
std::optional<std::string> load_table(const std::string& bytes, toml::Value& table) {
  if (!text::is_valid_utf8(bytes)) return "not UTF-8 text";
  auto doc = toml::parse(bytes);
  if (!doc) return doc.error().one_line();
  // The table is replaced only after a full parse; on either failure the caller's table stays as
  // it was, which for a new store is empty.
  table = std::move(*doc);
  return std::nullopt;
}

void set_aside(PluginStore& store, std::string_view slug, const std::string& reason) {
  fs::path bad = store.path;
  bad += ".bad";
  std::error_code ec;
  fs::rename(store.path, bad, ec);
  if (ec) {
    // From here on plugin_store_save returns at once, while the setters still change the table in
    // memory.
    store.writable = false;
    spdlog::warn("Settings of plugin '{}' could not be read ({}) nor set aside as {} ({}); the file is left as it is "
                 "and changes last only for this run",
                 slug, reason, bad.string(), ec.message());
    return;
  }
  spdlog::warn("Settings of plugin '{}' could not be read ({}); the file was kept as {} and the plugin starts with "
               "empty settings",
               slug, reason, bad.string());
}

// Every root write goes through here, so a password kept for the run only
// never shadows a newer value.
void put_root(PluginStore& store, std::string_view key, toml::Value v) {
  // String reads look in the unsealed map first, so an entry left there would hide the value set
  // on the next line.
  if (auto it = store.unsealed.find(key); it != store.unsealed.end()) store.unsealed.erase(it);
  store.table.set(key, std::move(v));
}

}  // namespace

const secret_box::SecretBox* LazySecretBox::get() {
  if (!tried_) {
    // Marked before the opener runs, so a failed opening is not repeated by later calls, and its
    // warning appears once.
    tried_ = true;
    auto box = opener_();
    if (box) {
      box_.emplace(std::move(*box));
    } else {
      spdlog::warn("Plugin passwords are kept for this run only: {}", box.error().message);
    }
  }
  // The pointer refers into this object and is valid only while the object lives; callers here
  // fetch it anew for each use.
  return box_ ? &*box_ : nullptr;
}

fs::path plugin_store_path(const fs::path& plugins_dir, std::string_view slug) {
  return plugins_dir / "config" / slug / "settings.toml";
}

PluginStoreCell plugin_store_open(const fs::path& plugins_dir, std::string_view slug,
                                  std::shared_ptr<LazySecretBox> secrets) {
  auto store = std::make_shared<PluginStore>();
  store->path = plugin_store_path(plugins_dir, slug);
  store->secrets = std::move(secrets);
  auto bytes = files::read_all(store->path, files::kTextFileCap);
  if (!bytes) {
    std::error_code ec;
    // Only a file known to be absent leaves the store writable, as on a plugin's first run. If the
    // existence check itself fails, the file is treated as present and is not overwritten.
    if (fs::exists(store->path, ec) || ec) {
      // We cannot know what it holds, so it is not ours to overwrite.
      store->writable = false;
      spdlog::warn("Settings of plugin '{}' could not be read ({}); changes last only for this run", slug,
                   bytes.error().message);
    }
    return store;
  }
  if (auto reason = load_table(*bytes, store->table)) set_aside(*store, slug, *reason);
  return store;
}

std::string plugin_store_get_string(const PluginStore& store, std::string_view key, std::string_view default_text) {
  if (auto it = store.unsealed.find(key); it != store.unsealed.end()) return it->second;
  const toml::Value* v = store.table.find(key);
  if (v == nullptr || v->kind != toml::Kind::String) return std::string(default_text);
  if (!v->text.starts_with(kProtectedPrefix)) return v->text;
  const secret_box::SecretBox* box = store.secrets ? store.secrets->get() : nullptr;
  if (box == nullptr) return {};
  // A failed unsealing gives the empty text, not default_text; the default is for a key that is
  // missing or holds another kind.
  return box->unseal_text(std::string_view(v->text).substr(kProtectedPrefix.size())).value_or(std::string());
}

bool plugin_store_is_protected(const PluginStore& store, std::string_view key) {
  // Answered without opening the secret box, so merely asking never triggers its opening.
  if (store.unsealed.contains(key)) return true;
  const toml::Value* v = store.table.find(key);
  return v != nullptr && v->kind == toml::Kind::String && v->text.starts_with(kProtectedPrefix);
}

std::optional<double> plugin_store_get_number(const PluginStore& store, std::string_view key) {
  const toml::Value* v = store.table.find(key);
  if (v == nullptr) return std::nullopt;
  if (v->kind == toml::Kind::Float) return v->floating;
  // A double holds whole numbers exactly up to 2^53; beyond that the result is rounded, so
  // 9007199254740993 reads as 9007199254740992.
  if (v->kind == toml::Kind::Integer) return static_cast<double>(v->integer);
  return std::nullopt;
}

std::optional<bool> plugin_store_get_bool(const PluginStore& store, std::string_view key) {
  const toml::Value* v = store.table.find(key);
  if (v == nullptr || v->kind != toml::Kind::Boolean) return std::nullopt;
  return v->boolean;
}

void plugin_store_set_number(PluginStore& store, std::string_view key, double value) {
  put_root(store, key, toml::make_float(value));
  plugin_store_save(store);
}

void plugin_store_set_string(PluginStore& store, std::string_view key, std::string_view value) {
  put_root(store, key, toml::make_string(std::string(value)));
  plugin_store_save(store);
}

void plugin_store_set_bool(PluginStore& store, std::string_view key, bool value) {
  put_root(store, key, toml::make_boolean(value));
  plugin_store_save(store);
}

void plugin_store_set_protected_string(PluginStore& store, std::string_view key, std::string_view value) {
  const secret_box::SecretBox* box = store.secrets ? store.secrets->get() : nullptr;
  // A store without secrets, a box that did not open and a failed sealing all end in the same
  // branch below.
  Result<std::string> sealed = box ? box->seal_text(value) : fail("no secret box");
  if (!sealed) {
    // Never fall back to the clear: the old sealed value goes, the new text
    // lives in memory until the program ends.
    store.table.erase(key);
    // Written directly, not through put_root, which would drop the entry from this map and put the
    // clear text into the table that gets saved.
    store.unsealed.insert_or_assign(std::string(key), std::string(value));
  } else {
    // Going through put_root also discards a password kept in memory by an earlier failed sealing.
    put_root(store, key, toml::make_string(std::string(kProtectedPrefix) + *sealed));
  }
  // Saved after a failed sealing too, so that the old sealed text also leaves the file when it can
  // be written.
  plugin_store_save(store);
}

std::optional<CvarValue> plugin_store_get_cvar(const PluginStore& store, std::string_view name) {
  const toml::Value* cvars = store.table.find(kCvars);
  if (cvars == nullptr || !cvars->is_table()) return std::nullopt;
  const toml::Value* v = cvars->find(name);
  if (v == nullptr) return std::nullopt;
  switch (v->kind) {
    case toml::Kind::String: return CvarValue(v->text);
    case toml::Kind::Integer: return CvarValue(v->integer);
    case toml::Kind::Float:
      // TOML can spell inf and nan, but a CvarValue must be finite, so such an entry reads as
      // having no stored value.
      if (std::isfinite(v->floating)) return CvarValue(v->floating);
      return std::nullopt;
    default: return std::nullopt;
  }
}

void plugin_store_set_cvar(PluginStore& store, std::string_view name, const CvarValue& value) {
  toml::Value* cvars = store.table.find(kCvars);
  if (cvars == nullptr || !cvars->is_table()) {
    put_root(store, kCvars, toml::make_table());
    // Looked up again because the earlier pointer was null or referred to the value just replaced.
    cvars = store.table.find(kCvars);
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    cvars->set(name, toml::make_string(*s));
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    // Integers and floats keep separate kinds, so plugin_store_get_cvar hands back the same
    // variant alternative that was set.
    cvars->set(name, toml::make_integer(*i));
  } else {
    cvars->set(name, toml::make_float(std::get<double>(value)));
  }
  plugin_store_save(store);
}

void plugin_store_remove_cvar(PluginStore& store, std::string_view name) {
  if (toml::Value* cvars = store.table.find(kCvars)) cvars->erase(name);
  plugin_store_save(store);
}

void plugin_store_save(PluginStore& store) {
  if (!store.writable) return;
  std::error_code ec;
  // The folder is made here and not on opening, so a plugin that never changes a setting gets
  // none. The error code is not checked, as a missing folder makes the write below fail.
  fs::create_directories(store.path.parent_path(), ec);
  auto text = toml::write_document(store.table);
  if (!text) {
    // The file keeps its last readable form; said once, as every change ends here.
    if (!store.write_refused) {
      spdlog::warn("Settings of {} not written: {}; changes last only for this run", store.path.string(),
                   text.error().message);
    }
    // Silences only the warning: later saves still try, and succeed once the table can be written
    // again.
    store.write_refused = true;
    return;
  }
  if (auto r = files::write_whole(store.path, *text); !r) {
    spdlog::debug("Settings of {} not written: {}", store.path.string(), r.error().message);
  }
}

}  // namespace vk::plugin_host
