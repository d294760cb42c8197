// Running a plugin's UI callbacks inside a region: the page's or window's
// region for on_settings and on_window, a nested container's region for the
// functions handed to ui.horizontal, ui.collapsing, ui.columns and
// ui.scroll_area. Only the lua_api sources and the plugin runtime include this.
#pragma once

#include <optional>
#include <string>

#include "ui/plugin_ui.h"

struct lua_State;

namespace vk::lua_api {

// Calls the function below `nargs` arguments on the stack while the region
// is the widgets' target, and pops them. The Lua error comes back as text;
// the region is off the stack again either way.
std::optional<std::string> call_with_plugin_ui(lua_State* L, ui::UiRegion& region, int nargs);

// The widget functions of the `ui` table (ui.cpp) and its containers
// (ui_layout.cpp), set into the table being filled.
struct HostTable;
void set_ui_widget_functions(lua_State* L, const HostTable& ui);
void set_ui_layout_functions(lua_State* L, const HostTable& ui);

}  // namespace vk::lua_api
