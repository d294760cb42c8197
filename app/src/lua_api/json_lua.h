// JSON and plugin values: JSON handed to plugins as Lua values (null is nil,
// so a member set to null is absent; integers that fit 64 bits are Lua
// integers, every other number a float; arrays sequences from 1 that carry
// the array marker; objects tables keyed by name), and a plugin's Lua value
// turned into JSON by one rule set for every place that sends one.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "formats/json_value.h"
#include "utils/error.h"

struct lua_State;

namespace vk::lua_api {

// Pushes exactly one value; raises a Lua error only when memory runs out.
void push_json(lua_State* L, const nlohmann::json& value);
void push_json(lua_State* L, const nlohmann::ordered_json& value);

// The array marker: one metatable per Lua state, kept in its registry. A
// table that carries it is written as a JSON array even when empty.
void push_array_marker(lua_State* L);
void set_array_marker(lua_State* L, int index);
bool has_array_marker(lua_State* L, int index);

// Nesting deeper than this fails, in either direction.
inline constexpr int kJsonDepthLimit = 128;

// Parses one whole JSON text and pushes its value (null at the top: nil).
// The parser's message with " at line <n> column <n>" on failure, with
// nothing pushed.
Result<void> push_json_text(lua_State* L, std::string_view text);

// The Lua value at `index` as JSON, or the conversion's message.
Result<json::Value> lua_to_json(lua_State* L, int index);

// For senders that always want a value: nil, a missing value, a value that
// does not convert and an empty array give the empty object.
json::Value lua_value_to_json(lua_State* L, int index);

// Compact JSON text; floats in their shortest round-trip form, always
// reading back as floats ("2.0", "0.1", "1e21").
std::string write_json(const json::Value& value);

}  // namespace vk::lua_api
