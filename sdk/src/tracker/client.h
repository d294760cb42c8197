// The profile client: looks players up on the maker's profile service by
// platform and id or by primary id, and keeps every good or not-found answer
// for 300 seconds. Only invalid input is refused with an error text; service
// failures come back inside the ProfileResult. Any thread may call these;
// lookups that reach the service block for up to the client's time-out.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tracker/profile.h"
#include "utils/error.h"

namespace vk::tracker {

using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

struct TrackerCacheEntry {
  std::chrono::steady_clock::time_point inserted_at;
  std::chrono::nanoseconds ttl;
  ProfileResult value;
};

struct TrackerCache {
  std::mutex mutex;
  std::unordered_map<std::string, TrackerCacheEntry> entries;
  std::chrono::nanoseconds default_ttl = std::chrono::seconds(300);
  MonotonicNow now = [] { return std::chrono::steady_clock::now(); };
};

struct TrackerClient {
  std::chrono::milliseconds timeout{8000};
  TrackerCache cache;
  // The profile service's "/player" address, without a trailing slash.
  std::string base_url;
};

// A client with an 8-second time-out, an empty cache and a 300-second
// time-to-live, addressed at the maker's service setting (VOSTEL_API_BASE).
TrackerClient profile_cache_new();

// The one client of the process, shared by the plugins' lookups and the
// "tracker-worker": made by profile_cache_new() on first use.
TrackerClient& shared_tracker_client();

Result<ProfileResult> fetch_profile(TrackerClient& client, std::string_view platform, std::string_view platform_id);
// Drops the cached answer first, so the service is always asked.
Result<ProfileResult> refetch_profile(TrackerClient& client, std::string_view platform, std::string_view platform_id);
Result<ProfileResult> fetch_profile_by_primary_id(TrackerClient& client, std::string_view primary_id,
                                                  std::string_view display_name);
Result<ProfileResult> refetch_profile_by_primary_id(TrackerClient& client, std::string_view primary_id,
                                                    std::string_view display_name);

// One request to the service; every failure is inside the result.
ProfileResult profile_http_get(const TrackerClient& client, const ProfileLookup& lookup);

// Trimmed; for a whole primary id, its trimmed id field.
std::string normalize_platform_id(std::string_view platform_id);

// Percent-encodes every byte but ASCII letters, digits and "-._~".
std::string profile_url_escape(std::string_view text);

// A copy of the entry when its age is at most its time-to-live; an older
// entry is removed.
std::optional<ProfileResult> profile_cache_get(TrackerCache& cache, std::string_view key);
void profile_cache_insert(TrackerCache& cache, std::string key, ProfileResult result,
                          std::optional<std::chrono::nanoseconds> ttl = std::nullopt);
void profile_cache_remove(TrackerCache& cache, std::string_view key);
void profile_cache_clear(TrackerCache& cache);

}  // namespace vk::tracker
