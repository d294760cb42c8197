// Records handed to plugins as Lua tables: one fresh table per record, keyed
// by field name in field order; an absent optional value is an absent key;
// lists are sequences from 1 that carry the array marker; a path that is not
// valid UTF-8 raises a Lua error. Each function pushes exactly one value.
#pragma once

#include <lua.hpp>

#include <filesystem>
#include <vector>

namespace vk::launch_log {
struct LaunchLogInfo;
}
namespace vk::tracker {
struct ProfileResult;
}
namespace vk::save_file {
struct SaveAccount;
struct SaveSetting;
struct SaveSummary;
}  // namespace vk::save_file

namespace vk::lua_api {

void push_launch_log_info(lua_State* L, const launch_log::LaunchLogInfo& info);
// Ranks and averages are tables keyed by playlist id; no table carries a marker.
void push_profile_result(lua_State* L, const tracker::ProfileResult& result);
void push_save_account(lua_State* L, const save_file::SaveAccount& account);
void push_save_setting(lua_State* L, const save_file::SaveSetting& setting);
// The save summary table; a group whose save object is missing is left out.
void save_summary_to_lua(lua_State* L, const save_file::SaveSummary& summary, const std::filesystem::path& path);

// A marked sequence of records, each pushed by `push_one`.
template <class T, class PushOne>
void push_record_list(lua_State* L, const std::vector<T>& records, PushOne push_one);

}  // namespace vk::lua_api

// --- template definition ---
namespace vk::lua_api {
void set_array_marker(lua_State* L, int index);

template <class T, class PushOne>
void push_record_list(lua_State* L, const std::vector<T>& records, PushOne push_one) {
  lua_createtable(L, static_cast<int>(records.size()), 0);
  lua_Integer i = 1;
  for (const T& record : records) {
    push_one(L, record);
    lua_rawseti(L, -2, i++);
  }
  set_array_marker(L, -1);
}
}  // namespace vk::lua_api
