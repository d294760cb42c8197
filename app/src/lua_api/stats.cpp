// Player profiles and ranks for plugins: a blocking lookup, two polled
// lookups for the "tracker-worker" (a queued job always asks the service),
// the cache, tags and tier names, and commands for the Stats API WebSocket.
#include "lua_api/stats.h"

#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "lua_api/host_context.h"
#include "lua_api/jobs.h"
#include "lua_api/json_lua.h"
#include "lua_api/records.h"
#include "lua_api/registrars.h"
#include "lua_api/tier_names.h"
#include "stats/ws_command.h"
#include "tracker/client.h"
#include "tracker/primary_id.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

struct TrackerJob {
  std::string key;
  bool by_platform = false;
  std::string first;   // the platform, or the primary id
  std::string second;  // the player id, or the display name
};

std::mutex g_clock_mutex;
JobClock g_clock = steady_now;

std::chrono::steady_clock::time_point profile_job_now() {
  std::lock_guard lock(g_clock_mutex);
  return g_clock();
}

tracker::ProfileResult run_tracker_job(const TrackerJob& job) {
  auto& client = tracker::shared_tracker_client();
  auto result = job.by_platform ? tracker::refetch_profile(client, job.first, job.second)
                                : tracker::refetch_profile_by_primary_id(client, job.first, job.second);
  if (!result) {
    spdlog::warn("profile fetch '{}' refused: {}", job.key, result.error().message);
    tracker::ProfileResult refused;
    refused.primary_id = job.key;
    refused.error = result.error().message;
    return refused;
  }
  if (result->error) spdlog::info("profile fetch '{}' error: {}", job.key, *result->error);
  return std::move(*result);
}

JobService<TrackerJob, tracker::ProfileResult>& profile_jobs() {
  static JobService<TrackerJob, tracker::ProfileResult> jobs({
      .thread_name = "tracker-worker",
      .work = run_tracker_job,
      .failure_result =
          [](const std::string& message) {
            tracker::ProfileResult failed;
            failed.error = message;
            return failed;
          },
      .refetch_after = std::chrono::seconds(15),
      .clock = profile_job_now,
  });
  return jobs;
}

void push_text(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

// The platform's alias, or the trimmed, lower-cased text itself.
std::string normalize_platform_name(std::string_view platform) {
  std::string lower = text::ascii_lower(text::trim(platform));
  if (lower == "epicgames") return "epic";
  if (lower == "xbl" || lower == "xbox") return "xboxone";
  if (lower == "ps4" || lower == "ps5" || lower == "playstation") return "psn";
  if (lower == "nintendo") return "switch";
  return lower;
}

int fetch_stats(lua_State* L) {
  std::string primary_id = arg_text(L, 1);
  std::string display_name = arg_text(L, 2);
  auto result = tracker::fetch_profile_by_primary_id(tracker::shared_tracker_client(), primary_id, display_name);
  if (!result) {
    lua_pushnil(L);
  } else {
    push_profile_result(L, *result);
  }
  return 1;
}

int fetch_stats_async(lua_State* L) {
  std::string primary_id = arg_text(L, 1);
  std::string display_name = arg_text(L, 2);
  bool queued = false;
  if (!primary_id.empty() && !tracker::is_bot_primary_id(primary_id)) {
    queued = profile_jobs().start(primary_id, TrackerJob{primary_id, false, primary_id, display_name});
  }
  lua_pushboolean(L, queued);
  return 1;
}

int fetch_profile_async(lua_State* L) {
  std::string platform = normalize_platform_name(arg_text(L, 1));
  std::string given_id = arg_text(L, 2);
  std::string id(text::trim(given_id));
  if (platform.empty() || id.empty()) {
    lua_pushnil(L);
    return 1;
  }
  std::string key = fmt::format("{}:{}", platform, id);
  profile_jobs().start(key, TrackerJob{key, true, platform, id});
  push_text(L, key);
  return 1;
}

int stats_result(lua_State* L) {
  std::string key = arg_text(L, 1);
  switch (profile_jobs().poll(key, [&](const tracker::ProfileResult& r) { push_profile_result(L, r); })) {
    case JobState::Absent: lua_pushnil(L); break;
    case JobState::Pending: lua_pushliteral(L, "pending"); break;
    case JobState::Done: break;
  }
  return 1;
}

int cached_stats(lua_State* L) {
  std::string key = arg_text(L, 1);
  if (auto hit = tracker::profile_cache_get(tracker::shared_tracker_client().cache, key)) {
    push_profile_result(L, *hit);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int clear_stats_cache(lua_State*) {
  profile_jobs().clear();
  tracker::profile_cache_clear(tracker::shared_tracker_client().cache);
  return 0;
}

int tier_name(lua_State* L) {
  uint64_t tier = arg_unsigned(L, 1);
  push_text(L, tier < kRankTierNames.size() ? kRankTierNames[tier] : kRankTierNames[0]);
  return 1;
}

// Words at runs of white space.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    bool space = text::is_unicode_space(text::utf8_next(s, i));
    if (space && start != std::string_view::npos) {
      words.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::string shorten_rank_text(std::string_view name) {
  std::string_view trimmed = text::trim(name);
  std::string lower = text::ascii_lower(trimmed);
  if (trimmed.empty() || lower == "unranked") return "Unranked";
  if (lower == "supersonic legend") return "SSL";
  auto words = words_of(trimmed);
  if (words.size() < 2) return std::string(trimmed);
  std::string division = text::ascii_upper(words.back());
  if (division == "III") division = "3";
  else if (division == "II") division = "2";
  else if (division == "I") division = "1";
  if (trimmed.find("Grand Champion") != std::string_view::npos) return "GC" + division;
  size_t end = 0;
  text::utf8_next(words.front(), end);
  return text::ascii_upper(words.front().substr(0, end)) + division;
}

int shorten_rank(lua_State* L) {
  push_text(L, shorten_rank_text(arg_text(L, 1)));
  return 1;
}

int stats_send(lua_State* L) {
  std::string command = arg_text(L, 1);
  json::Value data = lua_value_to_json(L, 2);
  std::optional<json::Value> sent;
  // An empty object (also nil, {} and what cannot be converted) goes as no data.
  if (!(data == json::Value::object())) sent = std::move(data);
  host_context(L).ui_events.send(ev::SendWsCommand{stats::WsCommand{std::move(command), std::move(sent)}});
  return 0;
}

constexpr HostFunction kFunctions[] = {
    {"fetch_stats", guarded<fetch_stats>, false},
    {"fetch_stats_async", guarded<fetch_stats_async>, false},
    {"fetch_profile_async", guarded<fetch_profile_async>, false},
    {"stats_result", guarded<stats_result>, false},
    {"cached_stats", guarded<cached_stats>, false},
    {"clear_stats_cache", guarded<clear_stats_cache>, false},
    {"tier_name", guarded<tier_name>, false},
    {"shorten_rank", guarded<shorten_rank>, false},
    {"stats_send", guarded<stats_send>, true},
};

}  // namespace

void set_profile_job_clock(std::function<std::chrono::steady_clock::time_point()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_clock = std::move(clock);
}

void register_stats(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
