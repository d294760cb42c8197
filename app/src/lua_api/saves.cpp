// The player's save files for plugins: finding saves and accounts, the save
// summary (at once, or as a polled job for the "save-summary-worker"), and
// listing, changing, restoring and copying a save's settings. Failures of the
// work come back as tables with `error`; only arguments raise.
#include <algorithm>
#include <chrono>
#include <variant>

#include "lua_api/host_context.h"
#include "lua_api/jobs.h"
#include "lua_api/json_lua.h"
#include "lua_api/records.h"
#include "lua_api/registrars.h"
#include "lua_api/tier_names.h"
#include "save_file/save_discovery.h"
#include "save_file/settings_list.h"
#include "save_file/settings_records.h"
#include "save_file/settings_update.h"
#include "save_file/summary.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {
namespace fs = std::filesystem;
using save_file::SaveSummary;

constexpr std::string_view kNoSave = "no .save file found";

void push_text(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }
void push_path(lua_State* L, const fs::path& p) { push_text(L, text::utf8_lossy(p.native())); }

void set_integer(lua_State* L, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}
void set_number(lua_State* L, const char* key, double value) {
  lua_pushnumber(L, value);
  lua_setfield(L, -2, key);
}
void set_text(lua_State* L, const char* key, std::string_view value) {
  push_text(L, value);
  lua_setfield(L, -2, key);
}

void push_error_table(lua_State* L, std::string_view message) {
  lua_createtable(L, 0, 1);
  set_text(L, "error", message);
}

// ---- the summary table ----

void push_stats(lua_State* L, const save_file::SaveProfileStats& stats) {
  lua_createtable(L, 0, static_cast<int>(stats.stat_values.size()));
  for (const auto& [id, values] : stats.stat_values) {
    lua_createtable(L, static_cast<int>(values.size()), 0);
    lua_Integer i = 1;
    for (int64_t v : values) {
      lua_pushinteger(L, v);
      lua_rawseti(L, -2, i++);
    }
    set_array_marker(L, -1);
    lua_setfield(L, -2, id.c_str());
  }
}

void push_video(lua_State* L, const save_file::SaveVideoSettings& video) {
  lua_createtable(L, 0, 6);
  set_text(L, "window_mode", save_file::save_window_mode_name(video.window_mode));
  set_text(L, "resolution", video.resolution);
  set_integer(L, "width", video.width);
  set_integer(L, "height", video.height);
  set_integer(L, "max_fps", video.max_fps);
  lua_createtable(L, 0, static_cast<int>(video.options.size()));
  for (const auto& [id, value] : video.options) set_text(L, id.c_str(), value);
  lua_setfield(L, -2, "options");
}

void push_camera(lua_State* L, const save_file::SaveCameraSettings& camera) {
  lua_createtable(L, 0, 8);
  set_number(L, "fov", camera.fov);
  set_number(L, "height", camera.height);
  set_number(L, "angle", camera.angle);
  set_number(L, "distance", camera.distance);
  set_number(L, "stiffness", camera.stiffness);
  set_number(L, "swivel_speed", camera.swivel_speed);
  set_number(L, "transition_speed", camera.transition_speed);
  lua_pushboolean(L, camera.prefers_secondary_camera);
  lua_setfield(L, -2, "ball_cam_default");
}

void push_skills(lua_State* L, const std::map<int64_t, save_file::SavePlaylistSkill>& skills) {
  lua_createtable(L, 0, static_cast<int>(skills.size()));
  for (const auto& [playlist, skill] : skills) {
    lua_createtable(L, 0, 3);
    set_integer(L, "tier", skill.tier);
    set_text(L, "tier_name", rank_tier_name(skill.tier));
    set_integer(L, "matches_played", skill.matches_played);
    lua_rawseti(L, -2, playlist);
  }
}

void push_loadout(lua_State* L, const save_file::SaveLoadout& loadout) {
  auto slot = [&](size_t i) { return i < loadout.products.size() ? loadout.products[i] : 0; };
  lua_createtable(L, 0, 7);
  set_integer(L, "body", slot(0));
  set_integer(L, "decal", slot(1));
  set_integer(L, "wheels", slot(2));
  set_integer(L, "boost", slot(3));
  lua_createtable(L, 0, static_cast<int>(loadout.products.size()));
  for (size_t i = 0; i < loadout.products.size(); ++i) {
    lua_pushinteger(L, loadout.products[i]);
    lua_rawseti(L, -2, static_cast<lua_Integer>(i));  // slots count from 0
  }
  lua_setfield(L, -2, "slots");
  set_integer(L, "team_color_id", loadout.team_color_id);
  set_integer(L, "custom_color_id", loadout.custom_color_id);
}

}  // namespace

void save_summary_to_lua(lua_State* L, const SaveSummary& summary, const fs::path& path) {
  lua_createtable(L, 0, 16);
  push_path(L, path);
  lua_setfield(L, -2, "path");
  set_integer(L, "engine_version", summary.engine_version);
  set_integer(L, "license_version", summary.license_version);
  set_integer(L, "objects", static_cast<lua_Integer>(summary.objects.size()));
  if (auto stats = save_file::save_profile_stats(summary)) {
    push_stats(L, *stats);
    lua_setfield(L, -2, "stats");
    set_integer(L, "product_stat_count", static_cast<lua_Integer>(stats->product_stats.size()));
  }
  if (auto xp = save_file::save_client_xp(summary)) {
    lua_createtable(L, 0, 4);
    set_integer(L, "level", xp->level);
    set_integer(L, "xp", xp->xp);
    set_integer(L, "total_xp", xp->total_xp);
    set_integer(L, "next_threshold", xp->next_threshold);
    lua_setfield(L, -2, "xp");
  }
  if (auto video = save_file::save_video_settings(summary)) {
    push_video(L, *video);
    lua_setfield(L, -2, "video");
  }
  if (auto camera = save_file::save_camera_settings(summary)) {
    push_camera(L, *camera);
    lua_setfield(L, -2, "camera");
  }
  if (auto skills = save_file::save_playlist_skills(summary); !skills.empty()) {
    push_skills(L, skills);
    lua_setfield(L, -2, "skills");
  }
  if (auto loadout = save_file::save_loadouts(summary)) {
    push_loadout(L, *loadout);
    lua_setfield(L, -2, "loadout");
  }
  if (auto profile = save_file::save_profile(summary)) {
    set_text(L, "profile_name", profile->profile_name);
    set_text(L, "player_title", profile->player_title);
  }
  if (auto gameplay = save_file::save_gameplay_settings(summary)) set_number(L, "ui_scale", gameplay->ui_scale);
  set_integer(L, "inventory_count", static_cast<lua_Integer>(save_file::save_online_products(summary).size()));
  set_integer(L, "recent_players_count", static_cast<lua_Integer>(save_file::save_recent_players(summary).size()));
  set_integer(L, "observed_players_count", static_cast<lua_Integer>(save_file::save_observed_loadouts(summary).size()));
}

namespace {

// ---- the summary job ----

struct SummaryJob {
  std::optional<fs::path> path;  // none: the newest save when the job runs
};

struct SummaryOutcome {
  fs::path path;  // empty when no save was found
  std::variant<SaveSummary, std::string> result;
};

SummaryOutcome summarize(const std::optional<fs::path>& given) {
  fs::path path;
  if (given) {
    path = *given;
  } else if (auto newest = save_file::newest_save_file()) {
    path = *newest;
  } else {
    return {{}, std::string(kNoSave)};
  }
  auto summary = save_file::read_save_summary(path, false);
  if (!summary) return {path, sdk_error_display(summary.error())};
  return {path, std::move(*summary)};
}

void push_outcome(lua_State* L, const SummaryOutcome& outcome) {
  if (const auto* error = std::get_if<std::string>(&outcome.result)) {
    push_error_table(L, *error);
  } else {
    save_summary_to_lua(L, std::get<SaveSummary>(outcome.result), outcome.path);
  }
}

JobService<SummaryJob, SummaryOutcome>& summary_jobs() {
  static JobService<SummaryJob, SummaryOutcome> jobs({
      .thread_name = "save-summary-worker",
      .work = [](const SummaryJob& job) { return summarize(job.path); },
      .failure_result = [](const std::string& message) { return SummaryOutcome{{}, message}; },
      .refetch_after = std::nullopt,
  });
  return jobs;
}

int load_save_summary(lua_State* L) {
  auto path = opt_strict_text(L, 1);
  push_outcome(L, summarize(path ? std::optional<fs::path>(*path) : std::nullopt));
  return 1;
}

int load_save_summary_async(lua_State* L) {
  auto path = opt_strict_text(L, 1);
  std::string key = "savesummary:" + path.value_or("");
  summary_jobs().start(key, SummaryJob{path ? std::optional<fs::path>(*path) : std::nullopt});
  push_text(L, key);
  return 1;
}

int save_summary_result(lua_State* L) {
  std::string key = arg_strict_text(L, 1);
  switch (summary_jobs().poll(key, [&](const SummaryOutcome& outcome) { push_outcome(L, outcome); })) {
    case JobState::Absent: lua_pushnil(L); break;
    case JobState::Pending: lua_pushliteral(L, "pending"); break;
    case JobState::Done: break;
  }
  return 1;
}

int clear_save_summary_cache(lua_State*) {
  summary_jobs().clear();
  return 0;
}

// ---- save files and settings ----

int find_save_file(lua_State* L) {
  if (auto newest = save_file::newest_save_file()) {
    push_path(L, *newest);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int find_save_files(lua_State* L) {
  struct Found {
    fs::file_time_type modified;
    fs::path path;
  };
  std::vector<Found> found;
  if (auto folder = save_file::detect_save_data_dir()) {
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      std::error_code entry_ec;
      if (!fs::is_regular_file(path, entry_ec) || entry_ec) continue;
      if (!text::iequals_ascii(path.extension().native(), ".save")) continue;
      auto modified = fs::last_write_time(path, entry_ec);
      // Unreadable times count as the start of 1970.
      if (entry_ec) modified = fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point{});
      found.push_back({modified, path});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path < b.path;
  });
  lua_createtable(L, static_cast<int>(found.size()), 0);
  lua_Integer i = 1;
  for (const auto& f : found) {
    push_path(L, f.path);
    lua_rawseti(L, -2, i++);
  }
  return 1;
}

int find_save_accounts(lua_State* L) {
  push_record_list(L, save_file::discover_save_accounts(), push_save_account);
  return 1;
}

int load_save_configuration(lua_State* L) {
  auto given = opt_strict_text(L, 1);
  fs::path path;
  if (given) {
    path = *given;
  } else if (auto newest = save_file::newest_save_file()) {
    path = *newest;
  } else {
    push_error_table(L, kNoSave);
    return 1;
  }
  lua_createtable(L, 0, 2);
  push_path(L, path);
  lua_setfield(L, -2, "path");
  auto rows = save_file::list_save_settings(path);
  if (!rows) {
    set_text(L, "error", sdk_error_display(rows.error()));
  } else {
    push_record_list(L, *rows, push_save_setting);
    lua_setfield(L, -2, "values");
  }
  return 1;
}

void push_edit_outcome(lua_State* L, const SdkResult<fs::path>& outcome) {
  if (!outcome) {
    push_error_table(L, sdk_error_display(outcome.error()));
    return;
  }
  lua_createtable(L, 0, 2);
  lua_pushboolean(L, true);
  lua_setfield(L, -2, "ok");
  push_path(L, *outcome);
  lua_setfield(L, -2, "backup");
}

int update_save_configuration(lua_State* L) {
  std::string path = arg_strict_text(L, 1);
  std::string id = arg_strict_text(L, 2);
  std::string value = arg_strict_text(L, 3);
  push_edit_outcome(L, save_file::update_save_setting(path, id, value));
  return 1;
}

int restore_save_configuration(lua_State* L) {
  std::string save = arg_strict_text(L, 1);
  std::string backup = arg_strict_text(L, 2);
  push_edit_outcome(L, save_file::restore_save_backup(save, backup));
  return 1;
}

int backup_save_configuration(lua_State* L) {
  std::string path = arg_strict_text(L, 1);
  std::uint64_t millis = save_file::unix_millis(std::chrono::system_clock::now());
  fs::path target = path + ".backup-" + std::to_string(millis) + ".save";
  std::error_code ec;
  fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    push_error_table(L, ec.message());
  } else {
    push_edit_outcome(L, target);
  }
  return 1;
}

constexpr HostFunction kFunctions[] = {
    {"find_save_file", guarded<find_save_file>, false},
    {"load_save_summary", guarded<load_save_summary>, false},
    {"load_save_summary_async", guarded<load_save_summary_async>, false},
    {"save_summary_result", guarded<save_summary_result>, false},
    {"clear_save_summary_cache", guarded<clear_save_summary_cache>, false},
    {"find_save_accounts", guarded<find_save_accounts>, false},
    {"find_save_files", guarded<find_save_files>, false},
    {"load_save_configuration", guarded<load_save_configuration>, false},
    {"update_save_configuration", guarded<update_save_configuration>, false},
    {"restore_save_configuration", guarded<restore_save_configuration>, false},
    {"backup_save_configuration", guarded<backup_save_configuration>, false},
};

}  // namespace

void register_saves(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
