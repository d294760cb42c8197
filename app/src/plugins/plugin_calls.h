// Calling into a running plugin's Lua state: every call reads the callbacks
// table from the registry afresh, so a plugin may replace its callbacks at
// run time. Only the plugin runtime's sources include this header.
#pragma once

#include <lua.hpp>

#include <optional>
#include <string>

#include "lua_api/args.h"
#include "lua_api/lua_state.h"
#include "plugins/manager.h"

namespace vk::plugins {

// Runs the body protected, with the callbacks table on top of the stack.
// Reading a field may run the plugin's metamethods, so every read happens in
// here; the Lua error's text comes back.
template <class F>
std::optional<std::string> with_callbacks(const PluginLua& lua, F&& body) {
  return lua_api::protected_call(lua.state.get(), [&](lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, lua.callbacks);
    body(L);
  });
}

// Pushes the field of the table on top when it holds a function; pushes
// nothing and answers false for anything else.
inline bool push_callback(lua_State* L, const char* name) {
  lua_getfield(L, -1, name);
  if (lua_isfunction(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

}  // namespace vk::plugins
