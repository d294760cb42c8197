// vostel.window: the plugin opens and closes its own window and sets its
// title, size, opacity, close button and always-on-top flag. The functions
// change the plugin's window state only; the plugin window follows it in the
// next frame.
#include <algorithm>
#include <cmath>

#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

// A size the window can take: one that is not finite leaves the old one.
std::optional<WindowSizeSpec> size_field(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  std::optional<WindowSizeSpec> size = parse_window_size_spec(L, -1);
  lua_pop(L, 1);
  if (size && !std::isfinite(size->value)) return std::nullopt;
  return size;
}

bool truthy_field(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  bool on = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return on;
}

int open(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  bool options = opt_table(L, 1);
  PluginWindowState& w = ctx.window;
  bool was_open = w.open;
  w.open = true;
  if (options) {
    if (auto title = field_text(L, 1, "title")) w.title = text::utf8_lossy(*title);
    if (auto width = size_field(L, 1, "width")) w.width = *width;
    if (auto height = size_field(L, 1, "height")) w.height = *height;
    w.close_button = truthy_field(L, 1, "close_button");
    if (auto opacity = field_number(L, 1, "opacity"); opacity && std::isfinite(*opacity)) {
      w.opacity = static_cast<float>(std::clamp(*opacity, 0.0, 1.0));
    }
    w.always_on_top = truthy_field(L, 1, "always_on_top");
  }
  if (w.title.empty()) w.title = ctx.name;
  if (!was_open) {
    // Where the window was last: both coordinates on screen, or nowhere.
    const plugin_host::PluginStore& store = *ctx.store;
    double x = plugin_host::plugin_store_get_number(store, "__win_x").value_or(-1.0);
    std::optional<double> y = plugin_host::plugin_store_get_number(store, "__win_y");
    if (y && x >= 0 && *y >= 0 && std::isfinite(x) && std::isfinite(*y)) {
      std::pair<float, float> at{static_cast<float>(x), static_cast<float>(*y)};
      w.initial_position = at;
      w.position = at;
    }
  }
  return 0;
}

int close(lua_State* L) {
  host_context(L).window.open = false;
  return 0;
}

int is_open(lua_State* L) {
  lua_pushboolean(L, host_context(L).window.open);
  return 1;
}

int get_position(lua_State* L) {
  const auto& position = host_context(L).window.position;
  if (!position) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, position->first);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, position->second);
  lua_setfield(L, -2, "y");
  return 1;
}

int set_title(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  ctx.window.title = arg_utf8(L, 1);
  return 0;
}

int set_always_on_top(lua_State* L) {
  host_context(L).window.always_on_top = arg_truthy(L, 1);
  return 0;
}

constexpr HostFunction kFunctions[] = {
    {"open", guarded<open>, true},
    {"close", guarded<close>, true},
    {"is_open", guarded<is_open>, true},
    {"get_position", guarded<get_position>, true},
    {"set_title", guarded<set_title>, true},
    {"set_always_on_top", guarded<set_always_on_top>, true},
};

}  // namespace

void register_window(lua_State* L, const HostTable& vostel) { set_sub_table(L, vostel, "window", kFunctions); }

}  // namespace vk::lua_api
