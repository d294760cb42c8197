// One plugin's persistent settings: config/<slug>/settings.toml under the
// plugins folder, held as one TOML table and rewritten whole on every change.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plugin_host/cvar_value.h"
#include "utils/error.h"
#include "secrets/secret_box.h"
#include "formats/toml_value.h"

namespace vk::plugin_host {

// The user's secret box, opened on first use and shared by every store, so
// that no key file is made until a plugin keeps a password.
class LazySecretBox {
 public:
  using Opener = std::function<Result<secret_box::SecretBox>()>;
  explicit LazySecretBox(Opener opener = secret_box::SecretBox::open_user) : opener_(std::move(opener)) {}
  // Null when the box could not be opened; that failure is logged once.
  const secret_box::SecretBox* get();

 private:
  Opener opener_;
  bool tried_ = false;
  std::optional<secret_box::SecretBox> box_;
};

// Password fields are kept as this prefix and the sealed text.
inline constexpr std::string_view kProtectedPrefix = "vk-protected:";

struct PluginStore {
  std::filesystem::path path;
  toml::Value table = toml::make_table();  // keys in byte order
  // False when a settings file that did not read could not be set aside:
  // writing would destroy the only copy, so changes last for this run only.
  bool writable = true;
  // A save found the values could not be written readably (said once).
  bool write_refused = false;
  std::shared_ptr<LazySecretBox> secrets;  // null: passwords are never written
  // Passwords that could not be sealed: kept for this run only, never written.
  std::map<std::string, std::string, std::less<>> unsealed;
};

// Shared by the plugin's host context and every cvar it registered; all of
// them live on the UI thread.
using PluginStoreCell = std::shared_ptr<PluginStore>;

std::filesystem::path plugin_store_path(const std::filesystem::path& plugins_dir, std::string_view slug);

// Reads the store of a plugin. A missing file gives an empty table. A file that
// is not UTF-8 or not TOML is renamed to "settings.toml.bad" with one warning
// in the log, and the store starts empty.
PluginStoreCell plugin_store_open(const std::filesystem::path& plugins_dir, std::string_view slug,
                                  std::shared_ptr<LazySecretBox> secrets = nullptr);

// A root key's text when it holds a string, else the default. A protected
// string reads as its plain text, or as the empty text when it does not
// unseal (another user's file, another key, altered bytes).
std::string plugin_store_get_string(const PluginStore& store, std::string_view key, std::string_view default_text);
// The root key holds a sealed text (or one kept unsealed for this run).
bool plugin_store_is_protected(const PluginStore& store, std::string_view key);

// A root key's number from an integer or a float; none for anything else.
std::optional<double> plugin_store_get_number(const PluginStore& store, std::string_view key);
// A root key's boolean; none for anything else.
std::optional<bool> plugin_store_get_bool(const PluginStore& store, std::string_view key);

// Each setter replaces the root key's value of any kind, then saves.
void plugin_store_set_number(PluginStore& store, std::string_view key, double value);
void plugin_store_set_string(PluginStore& store, std::string_view key, std::string_view value);
void plugin_store_set_bool(PluginStore& store, std::string_view key, bool value);
// The text sealed with the user's secret box, so the file never holds it in
// the clear. When it cannot be sealed the text is kept for this run only.
void plugin_store_set_protected_string(PluginStore& store, std::string_view key, std::string_view value);

// The entry of the `cvars` table: none when missing, of another kind, or a
// float that is not finite.
std::optional<CvarValue> plugin_store_get_cvar(const PluginStore& store, std::string_view name);
// Writes the entry (a `cvars` value that is not a table is replaced by one), then saves.
void plugin_store_set_cvar(PluginStore& store, std::string_view name, const CvarValue& value);
// Removes the entry when there is one; saves in every case.
void plugin_store_remove_cvar(PluginStore& store, std::string_view name);

// Writes the whole table over the file through a temporary file. Failures are
// not reported: the table in memory keeps every change, and the next save
// writes it all again.
void plugin_store_save(PluginStore& store);

}  // namespace vk::plugin_host
