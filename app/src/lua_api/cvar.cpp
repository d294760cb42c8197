// vostel.cvar: register, set, get and delete console variables. Refusals are
// plugin log lines and a false result, never Lua errors.
#include <fmt/format.h>

#include <cmath>

#include "lua_api/host_context.h"
#include "lua_api/registrars.h"

namespace vk::lua_api {

namespace {

// true, or false after the plugin log line "Error: <text>.".
bool report(const PluginHostContext& ctx, const Result<void>& result) {
  // Only failures are logged. Callers push the returned bool straight to Lua, so the plugin sees
  // true or false and the reason is found in the log.
  if (result) return true;
  plugin_log(ctx, fmt::format("Error: {}.", result.error().message));
  return false;
}

// The registry is shared, so the plugin's slug and store go along with the name. Deleting passes
// the slug too, while setting and reading pass the name alone.
int cvar_register(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string name = arg_utf8(L, 1);
  lua_pushboolean(L, report(ctx, plugin_host::cvar_register(ctx.shared->cvars, name, ctx.slug, ctx.store)));
  return 1;
}

// Integers and floats go into separate alternatives, so 3 is handed over as int64_t and 3.0 as
// double. Booleans, nil and tables give none, which cvar_set turns into its log line.
std::optional<plugin_host::CvarValue> cvar_value_of(lua_State* L, int i) {
  switch (lua_type(L, i)) {
    case LUA_TNUMBER: {
      if (lua_isinteger(L, i)) return plugin_host::CvarValue(static_cast<int64_t>(lua_tointeger(L, i)));
      double n = lua_tonumber(L, i);
      // NaN and the infinities are turned away here, before the registry sees them.
      if (!std::isfinite(n)) return std::nullopt;
      return plugin_host::CvarValue(n);
    }
    case LUA_TSTRING: return plugin_host::CvarValue(arg_utf8(L, i));
    default: return std::nullopt;
  }
}

int cvar_set(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string name = arg_utf8(L, 1);
  auto value = cvar_value_of(L, 2);
  // An unsupported value ends the call here, so the registry is not touched and the variable keeps
  // what it had.
  if (!value) {
    plugin_log(ctx, fmt::format("Error: cvar '{}' only accepts strings and finite numbers.", name));
    lua_pushboolean(L, 0);
    return 1;
  }
  lua_pushboolean(L, report(ctx, plugin_host::cvar_set(ctx.shared->cvars, name, std::move(*value))));
  return 1;
}

// Returns two results: the value and nil, or nil and a reason. The reason lets a plugin tell a
// variable nobody registered from one that is registered but has no value yet.
int cvar_get(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string name = arg_utf8(L, 1);
  plugin_host::CvarReading reading = plugin_host::cvar_get(ctx.shared->cvars, name);
  switch (reading.state) {
    case plugin_host::CvarState::NotRegistered:
      lua_pushnil(L);
      lua_pushliteral(L, "not_registered");
      return 2;
    case plugin_host::CvarState::Unset:
      lua_pushnil(L);
      lua_pushliteral(L, "unset");
      return 2;
    // The other two states have returned by now, so the value is dereferenced below only when the
    // state is Set.
    case plugin_host::CvarState::Set: break;
  }
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // The branches must be chosen at compile time, because the visitor is compiled once per
        // alternative and a string's data() does not exist on a number. The last branch takes the
        // floats.
        if constexpr (std::is_same_v<T, std::string>) {
          lua_pushlstring(L, v.data(), v.size());
        } else if constexpr (std::is_same_v<T, int64_t>) {
          lua_pushinteger(L, v);
        } else {
          lua_pushnumber(L, v);
        }
      },
      *reading.value);
  // Pushed explicitly because two results are announced; without it Lua would take whatever lies
  // below the value as the first one.
  lua_pushnil(L);
  return 2;
}

// The slug tells the registry which plugin is asking. A refusal is logged by report and comes back
// as false.
int cvar_delete(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string name = arg_utf8(L, 1);
  lua_pushboolean(L, report(ctx, plugin_host::cvar_delete(ctx.shared->cvars, name, ctx.slug)));
  return 1;
}

constexpr HostFunction kFunctions[] = {
    {"register", guarded<cvar_register>, true},
    {"set", guarded<cvar_set>, true},
    {"get", guarded<cvar_get>, true},
    {"delete", guarded<cvar_delete>, true},
};

}  // namespace

void register_cvar(lua_State* L, const HostTable& vostel) { set_sub_table(L, vostel, "cvar", kFunctions); }

}  // namespace vk::lua_api
