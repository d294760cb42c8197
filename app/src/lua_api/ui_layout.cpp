// The containers of the `ui` table: ui.horizontal, ui.collapsing, ui.columns
// and ui.scroll_area run a plugin function inside a nested region; its
// errors are logged and go no further.
#include <spdlog/spdlog.h>

#include "lua_api/args.h"
#include "lua_api/host_api.h"
#include "lua_api/ui_calls.h"

namespace vk::lua_api {

namespace {

void check_function(lua_State* L, int pos) {
  if (!lua_isfunction(L, pos)) raise_conversion_error(L, pos, "function", "expected function");
}

// The ui table, pushed; the nested functions get the same table as the callback.
int push_ui_table(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kUiTableKey);
  return lua_gettop(L);
}

// Runs the plugin's function at `fn` with the ui table at `table`, inside
// the container's region. A failure is logged with the prefix and swallowed.
void run_ui_callback(lua_State* L, int fn, int table, const char* prefix) {
  lua_pushvalue(L, fn);
  lua_pushvalue(L, table);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    spdlog::warn("{}{}", prefix, error_text(L, -1));
    lua_pop(L, 1);
  }
}

int horizontal(lua_State* L) {
  check_function(L, 1);
  int table = push_ui_table(L);
  ui::ui_horizontal([&] { run_ui_callback(L, 1, table, "plugin ui.horizontal callback error: "); });
  return 0;
}

int collapsing(lua_State* L) {
  std::string title = arg_utf8(L, 1);
  check_function(L, 2);
  int table = push_ui_table(L);
  ui::ui_collapsing(title, [&] { run_ui_callback(L, 2, table, "plugin ui.collapsing callback error: "); });
  return 0;
}

int columns(lua_State* L) {
  check_function(L, 1);
  check_function(L, 2);
  std::optional<double> width = opt_number(L, 3);
  int table = push_ui_table(L);
  ui::ui_columns(
      width, [&] { run_ui_callback(L, 1, table, "plugin ui.columns callback error: "); },
      [&] { run_ui_callback(L, 2, table, "plugin ui.columns callback error: "); });
  return 0;
}

int scroll_area(lua_State* L) {
  double height = arg_number(L, 1);
  check_function(L, 2);
  int table = push_ui_table(L);
  ui::ui_scroll_area(height, [&] { run_ui_callback(L, 2, table, "plugin ui.scroll_area callback error: "); });
  return 0;
}

constexpr HostFunction kFunctions[] = {
    {"horizontal", guarded<horizontal>, false},
    {"collapsing", guarded<collapsing>, false},
    {"columns", guarded<columns>, false},
    {"scroll_area", guarded<scroll_area>, false},
};

}  // namespace

std::optional<std::string> call_with_plugin_ui(lua_State* L, ui::UiRegion& region, int nargs) {
  ui::UiRegionScope scope(region);
  if (lua_pcall(L, nargs, 0, 0) == LUA_OK) return std::nullopt;
  std::string error = error_text(L, -1);
  lua_pop(L, 1);
  return error;
}

void set_ui_layout_functions(lua_State* L, const HostTable& ui) { set_functions(L, ui, kFunctions); }

}  // namespace vk::lua_api
