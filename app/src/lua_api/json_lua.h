// JSON values handed to plugins as Lua values: null is nil (so a member set
// to null is absent), integers that fit 64 bits are Lua integers, every other
// number a float, arrays sequences from 1, objects tables keyed by name.
#pragma once

#include <nlohmann/json_fwd.hpp>

struct lua_State;

namespace vk::lua_api {

// Pushes exactly one value; raises a Lua error only when memory runs out.
void push_json(lua_State* L, const nlohmann::json& value);
void push_json(lua_State* L, const nlohmann::ordered_json& value);

}  // namespace vk::lua_api
