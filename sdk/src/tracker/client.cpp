/*
 * Looks up player profiles over HTTP behind a cache with expiring entries. Both kinds of lookup
 * check their input, try the cache, call profile_http_get on a miss and store what store_if_kept
 * lets through. Lookups by platform are cached as "platform:id" and lookups by primary id under
 * the id text as given, so the two do not share entries. The cache mutex is held only inside the
 * small cache functions, never during a request, so two threads that miss together may both ask
 * the service, and the later answer replaces the earlier one.
 */
#include "tracker/client.h"

#include <fmt/format.h>

#include "tracker/app_token.h"
#include "tracker/primary_id.h"
#include "net/http_client.h"
#include "utils/service_settings.h"
#include "utils/text.h"
#include "utils/version.h"

namespace vk::tracker {

namespace {

constexpr size_t kMaxBody = 2 * 1024 * 1024;

// Good answers and not-found answers are kept; other failures are asked again.
void store_if_kept(TrackerCache& cache, std::string key, const ProfileResult& result) {
  // Server errors and time-outs are left out, so the next lookup tries the service again at once.
  if (!result.error || result.not_found) profile_cache_insert(cache, std::move(key), result);
}

// The checked lookup of a platform and id; the primary id is "{}|{}|0".
Result<ProfileLookup> lookup_by_platform(std::string_view platform, std::string_view platform_id) {
  auto valid = validate_platform(platform);
  if (!valid) return std::unexpected(valid.error());
  std::string id = normalize_platform_id(platform_id);
  if (id.empty()) return fail("platform id must not be empty");
  // No display name is known here, so it stays empty. Platform "PS4" with id "42" gives the
  // primary id "psn|42|0".
  return ProfileLookup{fmt::format("{}|{}|0", *valid, id), "", *valid, id};
}

}  // namespace

TrackerClient profile_cache_new() {
  // The cache holds a mutex, so a TrackerClient can be neither copied nor moved. It has to be
  // returned as an unnamed value, which is built directly in the caller's storage.
  return TrackerClient{std::chrono::seconds(8), {}, service_settings::api_base() + "/player"};
}

TrackerClient& shared_tracker_client() {
  // Never destroyed: detached workers may still look players up while the process ends.
  static TrackerClient* client = new TrackerClient(profile_cache_new());
  return *client;
}

// "steam|42|0" and "steam|42" both give "42", while "steam|" gives an empty text that
// lookup_by_platform refuses.
std::string normalize_platform_id(std::string_view platform_id) {
  std::string_view id = text::trim(platform_id);
  if (id.find('|') == std::string_view::npos) return std::string(id);
  std::string_view rest = id.substr(id.find('|') + 1);
  return std::string(text::trim(rest.substr(0, rest.find('|'))));
}

std::string profile_url_escape(std::string_view text) {
  std::string out;
  // The byte must be unsigned, so that values from 0x80 up format as two hex digits. A "/" becomes
  // "%2F" and cannot add a path segment to the address.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

ProfileResult profile_http_get(const TrackerClient& client, const ProfileLookup& lookup) {
  std::string url =
      fmt::format("{}/{}/{}", client.base_url, profile_url_escape(lookup.platform), profile_url_escape(lookup.platform_user_id));
  auto token = app_token_now();
  // Without a token no request is sent; the failure comes back as an error result.
  if (!token) return profile_error_result(token.error().message, lookup);

  http::GetRequest request;
  request.url = std::move(url);
  // The token stays with the service's own host, also across redirects.
  request.origin_headers = {{"X-App-Token", *token}};
  request.headers = {{"Accept", "application/json"}, {"User-Agent", fmt::format("Vostel/{}", kVersion)}};
  request.timeout = client.timeout;
  request.max_body = kMaxBody;
  auto response = http::http_get(request);
  if (!response) return profile_error_result(fmt::format("profile service request failed: {}", response.error().message), lookup);
  // The "404" in this text is what makes profile_error_result set not_found, and so what lets the
  // answer be cached. The status is tested before the body error, so a 404 counts even if its body
  // could not be read.
  if (response->status == 404) return profile_error_result("NOT_FOUND_404: profile service returned 404", lookup);
  if (response->status >= 400) return profile_error_result(fmt::format("profile service returned HTTP {}", response->status), lookup);
  if (response->body_error) {
    return profile_error_result(fmt::format("failed to read profile response: {}", *response->body_error), lookup);
  }
  auto result = profile_from_answer(response->body, lookup);
  if (!result) return profile_error_result(std::move(result.error().message), lookup);
  return std::move(*result);
}

Result<ProfileResult> fetch_profile(TrackerClient& client, std::string_view platform, std::string_view platform_id) {
  auto lookup = lookup_by_platform(platform, platform_id);
  if (!lookup) return std::unexpected(lookup.error());
  // Built from the normalized parts, so "epicgames" and "Epic" share one entry for the same id.
  std::string key = fmt::format("{}:{}", lookup->platform, lookup->platform_user_id);
  if (auto hit = profile_cache_get(client.cache, key)) return std::move(*hit);
  ProfileResult result = profile_http_get(client, *lookup);
  store_if_kept(client.cache, std::move(key), result);
  return result;
}

Result<ProfileResult> refetch_profile(TrackerClient& client, std::string_view platform, std::string_view platform_id) {
  auto lookup = lookup_by_platform(platform, platform_id);
  if (!lookup) return std::unexpected(lookup.error());
  // The key has to be built exactly as in fetch_profile, or the old entry would survive and be
  // returned.
  profile_cache_remove(client.cache, fmt::format("{}:{}", lookup->platform, lookup->platform_user_id));
  return fetch_profile(client, platform, platform_id);
}

Result<ProfileResult> fetch_profile_by_primary_id(TrackerClient& client, std::string_view primary_id,
                                                  std::string_view display_name) {
  auto invalid = [&] { return fail(fmt::format("Invalid primary_id: {}", primary_id)); };
  // The bot test also refuses a text without "|", so the search for the bar below always finds
  // one.
  if (primary_id.empty() || is_bot_primary_id(primary_id)) return invalid();
  // A hit returns the stored result unchanged; the display name passed to this call is not applied
  // to it.
  if (auto hit = profile_cache_get(client.cache, primary_id)) return std::move(*hit);

  size_t bar = primary_id.find('|');
  auto platform = validate_platform(primary_id.substr(0, bar));
  if (!platform) return std::unexpected(platform.error());
  std::string_view rest = primary_id.substr(bar + 1);
  std::string id(text::trim(rest.substr(0, rest.find('|'))));
  if (id.empty()) return invalid();

  // The primary id is kept as written, while the platform and id are normalized: "Steam|42|0" asks
  // for "steam" and "42".
  ProfileLookup lookup{std::string(primary_id), std::string(display_name), *platform, id};
  ProfileResult result = profile_http_get(client, lookup);
  store_if_kept(client.cache, std::string(primary_id), result);
  return result;
}

Result<ProfileResult> refetch_profile_by_primary_id(TrackerClient& client, std::string_view primary_id,
                                                    std::string_view display_name) {
  profile_cache_remove(client.cache, primary_id);
  return fetch_profile_by_primary_id(client, primary_id, display_name);
}

// Returns a copy, because another thread may erase or replace the entry once the lock is released.
// Expired entries are removed only when their own key is asked for.
std::optional<ProfileResult> profile_cache_get(TrackerCache& cache, std::string_view key) {
  auto now = cache.now();
  std::lock_guard lock(cache.mutex);
  auto it = cache.entries.find(std::string(key));
  if (it == cache.entries.end()) return std::nullopt;
  if (now - it->second.inserted_at > it->second.ttl) {
    cache.entries.erase(it);
    return std::nullopt;
  }
  return it->second.value;
}

void profile_cache_insert(TrackerCache& cache, std::string key, ProfileResult result,
                          std::optional<std::chrono::nanoseconds> ttl) {
  auto now = cache.now();
  std::lock_guard lock(cache.mutex);
  // An existing entry is replaced as a whole, so its age starts again from zero.
  cache.entries.insert_or_assign(std::move(key), TrackerCacheEntry{now, ttl.value_or(cache.default_ttl), std::move(result)});
}

void profile_cache_remove(TrackerCache& cache, std::string_view key) {
  std::lock_guard lock(cache.mutex);
  cache.entries.erase(std::string(key));
}

void profile_cache_clear(TrackerCache& cache) {
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

}  // namespace vk::tracker
