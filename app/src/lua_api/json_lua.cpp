#include "lua_api/json_lua.h"

#include <lua.hpp>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace vk::lua_api {

namespace {

template <class Json>
void push(lua_State* L, const Json& value) {
  // Deep documents need stack room at every level.
  luaL_checkstack(L, 3, "JSON value nested too deeply");
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: lua_pushboolean(L, value.template get<bool>()); return;
    case nlohmann::json::value_t::number_integer: lua_pushinteger(L, value.template get<int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: {
      auto u = value.template get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        lua_pushinteger(L, static_cast<lua_Integer>(u));
      } else {
        lua_pushnumber(L, static_cast<lua_Number>(u));
      }
      return;
    }
    case nlohmann::json::value_t::number_float: lua_pushnumber(L, value.template get<double>()); return;
    case nlohmann::json::value_t::string: {
      const auto& s = value.template get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case nlohmann::json::value_t::array: {
      lua_createtable(L, static_cast<int>(std::min<size_t>(value.size(), INT32_MAX)), 0);
      lua_Integer i = 1;
      for (const auto& item : value) {
        push(L, item);
        lua_rawseti(L, -2, i++);
      }
      return;
    }
    case nlohmann::json::value_t::object: {
      lua_createtable(L, 0, static_cast<int>(std::min<size_t>(value.size(), INT32_MAX)));
      for (auto it = value.begin(); it != value.end(); ++it) {
        lua_pushlstring(L, it.key().data(), it.key().size());
        push(L, it.value());
        lua_rawset(L, -3);
      }
      return;
    }
    default: lua_pushnil(L); return;  // null, and nothing else a parser produces
  }
}

}  // namespace

void push_json(lua_State* L, const nlohmann::json& value) { push(L, value); }
void push_json(lua_State* L, const nlohmann::ordered_json& value) { push(L, value); }

}  // namespace vk::lua_api
