// Settings that live outside config.toml: the addresses of the web services the
// program talks to and the keys it must not carry in its source. Each is read
// from the environment here and nowhere else. Unset addresses point at the
// reserved ".invalid" domain, so an unconfigured service fails quietly.
#pragma once

#include <optional>
#include <string>

namespace vk::service_settings {

// The maker's web service (also the profile service), without a trailing "/".
std::string api_base();         // VOSTEL_API_BASE
// The maker's site (banners).
std::string site_base();        // VOSTEL_SITE_BASE
// The game publisher's configuration service.
std::string publisher_base();   // VOSTEL_PUBLISHER_BASE
// An extra CA file that TLS trusts; none when unset.
std::optional<std::string> ca_bundle();  // VOSTEL_CA_BUNDLE
// The Base32 request key of the app token; none when unset.
std::optional<std::string> request_key();  // VOSTEL_REQUEST_KEY
// The save-file key as 64 hex digits: VOSTEL_SAVE_KEY, else the text of
// "save.key" in the data directory; none when neither is there.
std::optional<std::string> save_key_hex();
// Discord's application id for Rich Presence; none when unset.
std::optional<std::string> discord_client_id();  // VOSTEL_DISCORD_CLIENT_ID
// The invite address of the maker's community server (the presence's second button).
std::string discord_invite();  // VOSTEL_DISCORD_INVITE

}  // namespace vk::service_settings
