// Small queries: the shared flags, the versions and names, the clocks, and
// a few facts about the game and its players.
#include <chrono>

#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "save_file/system_settings.h"
#include "tracker/primary_id.h"
#include "game/game_discovery.h"
#include "game/game_window.h"
#include "game/processes.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

// The explicit length lets text with embedded NUL bytes through whole. Lua makes its own copy, so
// the view needs to stay valid only during the call.
void push_text(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

// Reads the shared flag at the moment of the call, as in_match and rl_connected do. A plugin that
// keeps the result in a variable keeps an old answer.
int is_gui_open(lua_State* L) {
  lua_pushboolean(L, host_context(L).shared->is_gui_open);
  return 1;
}

int in_match(lua_State* L) {
  lua_pushboolean(L, host_context(L).shared->in_match);
  return 1;
}

int rl_connected(lua_State* L) {
  lua_pushboolean(L, host_context(L).shared->rl_connected);
  return 1;
}

int app_version(lua_State* L) {
  push_text(L, host_context(L).shared->app_version);
  return 1;
}

int slug(lua_State* L) {
  push_text(L, host_context(L).slug);
  return 1;
}

int detected_platform(lua_State* L) {
  push_text(L, host_context(L).shared->detected_platform);
  return 1;
}

// Seconds since the first call by any plugin in this process.
int monotonic_seconds(lua_State* L) {
  // The steady clock keeps differences between two calls correct when the system time is changed.
  // The origin is fixed before the second now(), so the first call yields a value close to 0 and
  // none is negative.
  static const auto origin = std::chrono::steady_clock::now();
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - origin;
  lua_pushnumber(L, elapsed.count());
  return 1;
}

int unix_millis(lua_State* L) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // Pushed as a Lua float, not an integer; a double holds whole milliseconds exactly up to 2^53. A
  // clock set before 1970 gives 0 instead of a negative time.
  lua_pushnumber(L, millis > 0 ? static_cast<double>(millis) : 0.0);
  return 1;
}

// A mode that cannot be determined becomes nil, so plugins have to test for it before comparing
// names.
int window_mode(lua_State* L) {
  auto mode = save_file::game_window_mode();
  if (!mode) {
    lua_pushnil(L);
  } else {
    push_text(L, save_file::game_window_mode_name(*mode));
  }
  return 1;
}

int is_bot(lua_State* L) {
  lua_pushboolean(L, tracker::is_bot_primary_id(arg_text(L, 1)));
  return 1;
}

int platform_tag(lua_State* L) {
  push_text(L, tracker::platform_tag(arg_text(L, 1)));
  return 1;
}

// The lookup returns an optional, of which Lua gets just whether it holds something.
int process_running(lua_State* L) {
  lua_pushboolean(L, processes::is_process_running(arg_text(L, 1)).has_value());
  return 1;
}

// Path names are plain bytes and need not be UTF-8. Invalid parts are replaced, so what the plugin
// receives is displayable text.
void push_path(lua_State* L, const std::filesystem::path& path) { push_text(L, text::utf8_lossy(path.native())); }

// Answers nil when no running game is found, otherwise one table with all five fields. Each
// lua_setfield pops the value just pushed, which is why the table is found at -2 every time.
int find_rocket_league(lua_State* L) {
  auto install = game_discovery::find_running_game_install();
  if (!install) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, 0, 5);
  lua_pushinteger(L, install->pid);
  lua_setfield(L, -2, "pid");
  push_path(L, install->exe_path);
  lua_setfield(L, -2, "exe_path");
  push_path(L, install->root_dir);
  lua_setfield(L, -2, "root_dir");
  push_text(L, game_discovery::platform_name(install->platform));
  lua_setfield(L, -2, "platform");
  push_path(L, install->save_data_path);
  lua_setfield(L, -2, "save_data_path");
  return 1;
}

// The table holds the four edges and no size: a plugin gets the width as right - left, so 100 and
// 1380 mean 1280. Without a window the answer is nil, not a table of zeros.
int rocket_league_window_rect(lua_State* L) {
  auto rect = game_window::rocket_league_window_rect();
  if (!rect) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, 0, 4);
  lua_pushinteger(L, rect->left);
  lua_setfield(L, -2, "left");
  lua_pushinteger(L, rect->top);
  lua_setfield(L, -2, "top");
  lua_pushinteger(L, rect->right);
  lua_setfield(L, -2, "right");
  lua_pushinteger(L, rect->bottom);
  lua_setfield(L, -2, "bottom");
  return 1;
}

// The last field is true where the function reads host_context and false for those that work from
// their arguments or the system alone.
constexpr HostFunction kFunctions[] = {
    {"is_gui_open", guarded<is_gui_open>, true},
    {"in_match", guarded<in_match>, true},
    {"rl_connected", guarded<rl_connected>, true},
    {"app_version", guarded<app_version>, true},
    {"slug", guarded<slug>, true},
    {"platform_tag", guarded<platform_tag>, false},
    {"is_bot", guarded<is_bot>, false},
    {"monotonic_seconds", guarded<monotonic_seconds>, false},
    {"unix_millis", guarded<unix_millis>, false},
    {"window_mode", guarded<window_mode>, false},
    {"detected_platform", guarded<detected_platform>, true},
    {"process_running", guarded<process_running>, false},
    {"find_rocket_league", guarded<find_rocket_league>, false},
    {"rocket_league_window_rect", guarded<rocket_league_window_rect>, false},
};

}  // namespace

// Adds the functions straight to `vostel`, with no sub-table and nothing left on the stack by this
// function itself.
void register_facts(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
