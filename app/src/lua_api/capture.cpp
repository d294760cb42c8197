// vostel.capture: list the desktop's windows, start a capture of one (the
// user is asked first), ask whether a frame is ready, stop it.
#include <cmath>

#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "plugin_host/window_capture.h"

namespace vk::lua_api {

namespace {

// A session id: whole numbers as they are, fractions cut off; anything that
// does not fit 64 unsigned bits raises.
uint64_t arg_session(lua_State* L, int pos) {
  // Integers skip the float path because a double holds whole numbers exactly only up to 2^53; a
  // larger id would be rounded and could name another session.
  if (lua_isinteger(L, pos)) {
    lua_Integer n = lua_tointeger(L, pos);
    if (n < 0) raise_conversion_error(L, pos, "u64", "out of range integral type conversion attempted");
    return static_cast<uint64_t>(n);
  }
  // The fraction is cut before the range check, so -0.5 becomes -0.0 and passes as session 0,
  // while -1.0 raises.
  double n = std::trunc(arg_number(L, pos));
  // Written as a negated comparison so that NaN raises too. The upper bound is 2^64, the first
  // double that no longer fits; the cast below is undefined for values outside the range.
  if (!(n >= 0) || n >= 18446744073709551616.0) {
    raise_conversion_error(L, pos, "u64", "out of range integral type conversion attempted");
  }
  return static_cast<uint64_t>(n);
}

// An id above LUA_MAXINTEGER goes out as a float, since as a Lua integer it would wrap to a
// negative number, which arg_session refuses.
void push_session(lua_State* L, uint64_t id) {
  if (id <= static_cast<uint64_t>(LUA_MAXINTEGER)) {
    lua_pushinteger(L, static_cast<lua_Integer>(id));
  } else {
    lua_pushnumber(L, static_cast<lua_Number>(id));
  }
}

// Returns an array of tables with id, title and process, in the order list_capture_windows gives
// them. With no windows the array is empty, not nil.
int windows(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  auto listed = plugin_host::list_capture_windows(ctx.capture);
  lua_createtable(L, static_cast<int>(listed.size()), 0);
  lua_Integer i = 0;
  for (const auto& w : listed) {
    lua_createtable(L, 0, 3);
    lua_pushlstring(L, w.id.data(), w.id.size());
    lua_setfield(L, -2, "id");
    lua_pushlstring(L, w.title.data(), w.title.size());
    lua_setfield(L, -2, "title");
    lua_pushlstring(L, w.process.data(), w.process.size());
    lua_setfield(L, -2, "process");
    // Storing the entry also pops it, which leaves the list on top for the next round and for the
    // return. The increment comes first because Lua arrays start at 1.
    lua_rawseti(L, -2, ++i);
  }
  return 1;
}

// Returns the new session's id, or nil when no session was started. An options argument that is
// neither a table nor nil raises, but a bad fps inside the table only leaves the default.
int window_capture_start(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string id = arg_text(L, 1);
  bool has_options = opt_table(L, 2);
  uint32_t fps = 30;
  bool cursor = false;
  if (has_options) {
    if (auto n = field_number(L, 2, "fps"); n && std::isfinite(*n)) {
      double t = std::trunc(*n);
      // The range is checked before the cast, which is undefined for values that do not fit. So
      // 29.9 gives 29 and -0.5 gives 0, while -5 or 1e10 keep 30.
      if (t >= 0 && t <= 4294967295.0) fps = static_cast<uint32_t>(t);
    }
    lua_getfield(L, 2, "cursor");
    // Lua truthiness decides here: 0 and an empty string turn the cursor on, and a missing field
    // reads as nil and leaves it off.
    cursor = lua_toboolean(L, -1);
    lua_pop(L, 1);
  }
  auto session = plugin_host::start_window_capture(ctx.capture, ctx.shared->capture_prompt, id, fps, cursor, ctx.name);
  if (session) {
    push_session(L, *session);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

// The frame itself is not handed to Lua. The session id comes back as the sign that a frame is
// there, and nil means there is none.
int window_capture_frame(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  uint64_t session = arg_session(L, 1);
  if (plugin_host::window_capture_latest_frame(ctx.capture, session)) {
    push_session(L, session);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int window_capture_stop(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  lua_pushboolean(L, plugin_host::stop_window_capture(ctx.capture, arg_session(L, 1)));
  return 1;
}

constexpr HostFunction kFunctions[] = {
    {"windows", guarded<windows>, true},
    {"window_capture_start", guarded<window_capture_start>, true},
    {"window_capture_frame", guarded<window_capture_frame>, true},
    {"window_capture_stop", guarded<window_capture_stop>, true},
};

}  // namespace

void register_capture(lua_State* L, const HostTable& vostel) { set_sub_table(L, vostel, "capture", kFunctions); }

}  // namespace vk::lua_api
