/*
 * Looks each setting up again on every call, so nothing is cached here, and treats an empty
 * variable like an unset one. Addresses fall back to a fixed default, while optional settings come
 * back as none. The save key alone has a second source, a file in the data directory.
 */
#include "utils/service_settings.h"

#include <cstdlib>

#include "utils/data_dir.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::service_settings {

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::string base(const char* name, const char* fallback) {
  std::string v = env(name).value_or(fallback);
  while (v.ends_with('/')) v.pop_back();
  return v;
}

}  // namespace

std::string api_base() { return base("VOSTEL_API_BASE", "https://api.vostel.invalid"); }
std::string site_base() { return base("VOSTEL_SITE_BASE", "https://vostel.invalid"); }
std::string publisher_base() { return base("VOSTEL_PUBLISHER_BASE", "https://config.publisher.invalid"); }
std::optional<std::string> ca_bundle() { return env("VOSTEL_CA_BUNDLE"); }
std::optional<std::string> request_key() { return env("VOSTEL_REQUEST_KEY"); }
std::optional<std::string> discord_client_id() { return env("VOSTEL_DISCORD_CLIENT_ID"); }
std::string discord_invite() { return env("VOSTEL_DISCORD_INVITE").value_or("https://discord.vostel.invalid"); }

// The file is read only when the variable is unset or empty. Trimming drops the line feed that
// usually ends such a file; the digits are not checked here.
std::optional<std::string> save_key_hex() {
  if (auto v = env("VOSTEL_SAVE_KEY")) return std::string(text::trim(*v));
  auto content = files::read_all(data_dir::data_base_dir() / "save.key");
  if (!content) return std::nullopt;
  std::string key(text::trim(*content));
  if (key.empty()) return std::nullopt;
  return key;
}

}  // namespace vk::service_settings
