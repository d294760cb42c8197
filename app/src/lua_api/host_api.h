// The plugins' view of the host: the global `vostel` table with its functions
// and sub-tables, built once in each plugin's fresh Lua state.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lua_api/host_context.h"

struct lua_State;

namespace vk::lua_api {

// Registry keys of the tables handed to on_window/on_settings and on_overlay;
// they are never globals.
inline constexpr const char* kUiTableKey = "vostel_ui_table";
inline constexpr const char* kDrawTableKey = "vostel_draw_table";

// Builds `vostel` (and the registry tables) in the state. The first Lua error
// met comes back as its text, and no global is set then.
std::optional<std::string> register_lua_host_api(lua_State* L, std::shared_ptr<PluginHostContext> context);

}  // namespace vk::lua_api
