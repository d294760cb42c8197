#include "config/config_io.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <optional>

#include "config/action_buttons.h"
#include "config/ini.h"
#include "secrets/credential_store.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::config {
namespace fs = std::filesystem;

namespace {

// An unsigned 32-bit decimal, with at most one leading plus sign.
std::optional<uint32_t> parse_ini_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A text value is taken only when it is UTF-8, as config.toml could not hold it otherwise.
void import_text(const ini::Document& doc, std::string_view section, std::string_view key, std::string& field) {
  if (const std::string* v = doc.get(section, key); v && text::is_valid_utf8(*v)) field = *v;
}

Config config_from_ini(const ini::Document& doc) {
  Config c = config_default();
  if (const std::string* v = doc.get("Window", "width")) c.window.width = parse_ini_u32(*v).value_or(c.window.width);
  if (const std::string* v = doc.get("Window", "height")) {
    c.window.height = parse_ini_u32(*v).value_or(c.window.height);
  }
  import_text(doc, "Settings", "hotkey", c.settings.hotkey);
  import_text(doc, "Settings", "theme", c.settings.theme);
  if (const std::string* v = doc.get("Settings", "start_in_tray")) c.settings.start_in_tray = parse_ini_bool(*v);
  import_text(doc, "Settings", "rl_path", c.settings.rl_path);
  import_text(doc, "Settings", "statsapi_path", c.settings.statsapi_path);
  for (const ini::Entry* e : doc.entries_of("Plugins")) {
    if (text::is_valid_utf8(e->key)) c.plugins.insert_or_assign(e->key, parse_ini_bool(e->value));
  }
  return c;
}

// Puts the key in the credential store unless it already holds it.
Result<void> keep_api_key(const std::string& key) {
  auto stored = credentials::get_secret(kApiKeyCredential);
  if (stored && *stored == key) return {};
  return credentials::set_secret(kApiKeyCredential, key);
}

// A key the file still holds moves to the store (a failure is reported by the
// next save, which then writes it back); an empty one comes from the store.
void sync_api_key(ReplayUploadCfg& r) {
  if (!r.api_key.empty()) {
    (void)keep_api_key(r.api_key);
    return;
  }
  auto stored = credentials::get_secret(kApiKeyCredential);
  if (!stored) {
    spdlog::debug("The credential store could not be read: {}", stored.error().message);
  } else if (*stored) {
    r.api_key = std::move(**stored);
  }
}

// Set by a load that could neither read config.toml nor keep a copy of it.
std::atomic<bool> g_writes_held{false};

// Narrows a file to 0600 without following a link put in its place.
void keep_private(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != 0600) (void)::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace

bool config_writes_held() { return g_writes_held.load(); }

bool parse_ini_bool(std::string_view s) {
  std::string t = text::ascii_lower(text::trim(s));
  return t == "1" || t == "on" || t == "yes" || t == "true";
}

Result<void> save_config(const Config& config, const fs::path& data_dir) {
  if (g_writes_held.load()) {
    spdlog::debug("{} is left unchanged this run; the save is skipped", kConfigFileName);
    return {};
  }
  Config out = config;
  if (!config.replay_upload.api_key.empty()) {
    if (auto kept = keep_api_key(config.replay_upload.api_key)) {
      out.replay_upload.api_key.clear();
    } else {
      spdlog::warn("Could not keep the replay upload API key in the credential store ({}); it stays in {}",
                   kept.error().message, kConfigFileName);
    }
  }
  auto text = config_to_toml(out);
  if (!text) return fail("invalid data: " + text.error().message);
  return files::write_whole(data_dir / kConfigFileName, *text);
}

Config load_config(const fs::path& data_dir) {
  const fs::path path = data_dir / kConfigFileName;
  std::optional<std::string> problem;   // why an existing config.toml gives no configuration
  std::optional<std::string> original;  // its bytes, when they could be read
  std::error_code ec;
  g_writes_held.store(false);
  // A missing file is no loss; anything else that is there is the user's.
  if (fs::exists(path, ec) || ec) {
    auto bytes = files::read_all(path, files::kTextFileCap);
    if (!bytes) {
      problem = bytes.error().message;
    } else if (!text::is_valid_utf8(*bytes)) {
      problem = "stream did not contain valid UTF-8";
      original = std::move(*bytes);
    } else if (auto cfg = config_from_toml(*bytes)) {
      normalize_action_button_lists(cfg->action_button);
      sync_api_key(cfg->replay_upload);
      return std::move(*cfg);
    } else {
      problem = cfg.error().describe();
      original = std::move(*bytes);
    }
  }

  Config cfg = config_default();
  bool imported = false;
  if (auto doc = ini::load(data_dir / kLegacyIniFileName)) {
    cfg = config_from_ini(*doc);
    imported = true;
  }

  bool save = true;
  if (problem) {
    // The broken file may be the user's only copy of their settings: keep it
    // before anything is saved over it, or do not save. A link planted at the
    // copy's name is replaced, never written through.
    const fs::path copy = data_dir / kInvalidCopyFileName;
    std::optional<std::string> copy_error;
    if (!original) {
      copy_error = "it could not be read";
    } else if (auto copied = files::write_whole(copy, *original, 0600, files::Links::replace); !copied) {
      // 0600 whatever the original's bits: a broken file may still hold the API key in the clear.
      copy_error = copied.error().message;
    }
    if (!copy_error) {
      // A copy written over an older, more open one keeps that one's bits.
      keep_private(copy);
      spdlog::warn("config.toml is invalid ({}); using defaults; the old file is kept as {}", *problem,
                   copy.string());
    } else {
      spdlog::warn("config.toml is invalid ({}); using defaults; it is left unchanged, as no copy could be kept as {} ({})",
                   *problem, copy.string(), *copy_error);
      save = false;
      g_writes_held.store(true);
    }
  }
  if (imported) spdlog::info("Imported legacy config.ini");
  sync_api_key(cfg.replay_upload);
  if (save) (void)save_config(cfg, data_dir);
  return cfg;
}

}  // namespace vk::config
