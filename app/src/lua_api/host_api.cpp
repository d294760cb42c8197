/*
 * Assembles one plugin's API inside a protected call. The new table is filled while it exists on
 * the stack alone: the context is pushed above it, and the registrars run in list order with both
 * stack indices. The table becomes a global as the last step, after all of them have succeeded.
 */
#include "lua_api/host_api.h"

#include "lua_api/lua_state.h"
#include "lua_api/registrars.h"

namespace vk::lua_api {

namespace {

using Registrar = void (*)(lua_State*, const HostTable&);

// Every part of the plugin API that exists, in registration order.
constexpr Registrar kRegistrars[] = {
    register_core,
    register_facts,
    register_cvar,
    register_window,
    register_ui,
    register_draw,
    register_command,
    register_input,
    register_codec,
    register_http,
    register_ws,
    register_measure,
    register_audio,
    register_overlay,
    register_capture,
    register_media,
    register_files,
    register_launch_log,
    register_saves,
    register_game_config,
    register_stats,
    register_rlapi,
};

}  // namespace

// Both indices are absolute, so they stay right while registrars push above them. The context lies
// over the table, hence the lua_pushvalue before lua_setglobal.
std::optional<std::string> register_lua_host_api(lua_State* L, std::shared_ptr<PluginHostContext> context) {
  return protected_call(L, [&](lua_State* L) {
    lua_newtable(L);
    int vostel = lua_gettop(L);
    push_context(L, std::move(context));
    HostTable target{vostel, lua_gettop(L)};
    for (Registrar registrar : kRegistrars) registrar(L, target);
    lua_pushvalue(L, vostel);
    lua_setglobal(L, "vostel");
  });
}

}  // namespace vk::lua_api
