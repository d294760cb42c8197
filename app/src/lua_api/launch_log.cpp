// The game's Launch.log for plugins: a snapshot taken at once, or a polled
// job for the "launch-log-worker" under "launchlog:true" or "launchlog:false".
// A finished snapshot stays until clear_launch_log.
#include "launch_log/snapshot.h"
#include "lua_api/host_context.h"
#include "lua_api/jobs.h"
#include "lua_api/records.h"
#include "lua_api/registrars.h"

namespace vk::lua_api {

namespace {

struct LaunchLogJob {
  bool probe = true;
  std::uint16_t stats_port = launch_log::kStatsApiPort;
};

launch_log::LaunchLogInfo take_snapshot(bool probe, std::uint16_t stats_port) {
  launch_log::SnapshotOptions options;
  options.probe = probe;
  options.environment = "INT";
  options.stats_api_port = stats_port;
  return launch_log::launch_log_snapshot(options);
}

JobService<LaunchLogJob, launch_log::LaunchLogInfo>& launch_log_jobs() {
  static JobService<LaunchLogJob, launch_log::LaunchLogInfo> jobs({
      .thread_name = "launch-log-worker",
      .work = [](const LaunchLogJob& job) { return take_snapshot(job.probe, job.stats_port); },
      // A snapshot that could not be taken reads as an empty one.
      .failure_result = [](const std::string&) { return launch_log::LaunchLogInfo{}; },
      .refetch_after = std::nullopt,
  });
  return jobs;
}

// nil or missing: true; otherwise Lua truth.
bool probe_argument(lua_State* L) { return lua_isnoneornil(L, 1) || lua_toboolean(L, 1); }

int parse_launch_log(lua_State* L) {
  bool probe = probe_argument(L);
  push_launch_log_info(L, take_snapshot(probe, host_context(L).shared->stats_port));
  return 1;
}

int parse_launch_log_async(lua_State* L) {
  bool probe = probe_argument(L);
  std::string key = probe ? "launchlog:true" : "launchlog:false";
  launch_log_jobs().start(key, LaunchLogJob{probe, host_context(L).shared->stats_port});
  lua_pushlstring(L, key.data(), key.size());
  return 1;
}

int launch_log_result(lua_State* L) {
  std::string key = arg_text(L, 1);
  switch (launch_log_jobs().poll(key, [&](const launch_log::LaunchLogInfo& info) { push_launch_log_info(L, info); })) {
    case JobState::Absent: lua_pushnil(L); break;
    case JobState::Pending: lua_pushliteral(L, "pending"); break;
    case JobState::Done: break;
  }
  return 1;
}

int clear_launch_log(lua_State*) {
  launch_log_jobs().clear();
  return 0;
}

constexpr HostFunction kFunctions[] = {
    {"parse_launch_log", guarded<parse_launch_log>, true},
    {"parse_launch_log_async", guarded<parse_launch_log_async>, true},
    {"launch_log_result", guarded<launch_log_result>, false},
    {"clear_launch_log", guarded<clear_launch_log>, false},
};

}  // namespace

void register_launch_log(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
