#include "lua_api/lua_state.h"

#include <lua.hpp>

#include <exception>

#include "lua_api/args.h"

namespace vk::lua_api {

namespace {

int run_body(lua_State* L) {
  const auto* body = static_cast<const LuaBody*>(lua_touserdata(L, 1));
  lua_remove(L, 1);
  std::string failure;
  try {
    (*body)(L);
    return 0;
  } catch (const std::exception& e) {
    // Lua's own errors are not std::exceptions and pass through untouched.
    failure = e.what();
  }
  return luaL_error(L, "%s", failure.c_str());
}

}  // namespace

LuaState LuaState::create() { return LuaState(luaL_newstate()); }

void LuaState::reset() {
  if (state_ != nullptr) lua_close(std::exchange(state_, nullptr));
}

std::optional<std::string> protected_call(lua_State* L, LuaBody body) {
  int top = lua_gettop(L);
  if (!lua_checkstack(L, 2)) return std::string("stack overflow");
  lua_pushcfunction(L, run_body);
  lua_pushlightuserdata(L, &body);
  int status = lua_pcall(L, 1, 0, 0);
  std::optional<std::string> error;
  if (status != LUA_OK) error = error_text(L, -1);
  lua_settop(L, top);
  return error;
}

}  // namespace vk::lua_api
