// vostel.log, the settings getters and setter, and vostel.toast.
#include <fmt/format.h>

#include <cmath>

#include "events/toast_style.h"
#include "lua_api/host_context.h"
#include "lua_api/registrars.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

// A float as a debug print shows it: shortest round-trip digits, with ".0"
// on whole numbers so it never reads as an integer.
std::string float_debug(double n) {
  // 3.0 formats as "3" and gets ".0" added; 0.5 has a point and 1e+20 an exponent, so both stay as
  // they are. Infinity and NaN are excluded, or they would read as "inf.0" and "nan.0".
  std::string s = fmt::format("{}", n);
  if (std::isfinite(n) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Strings come out bare while other values carry their type, so the text 5 prints as 5 and the
// integer as Integer(5). Tables, functions and the like show only their address, never their
// contents.
std::string debug_form(lua_State* L, int i) {
  switch (lua_type(L, i)) {
    case LUA_TNIL: return "Nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, i) ? "Boolean(true)" : "Boolean(false)";
    case LUA_TNUMBER:
      // The subtype has to be asked for, because Lua reports one type for both: 1 prints as
      // Integer(1) and 1.0 as Number(1.0).
      if (lua_isinteger(L, i)) return fmt::format("Integer({})", lua_tointeger(L, i));
      return fmt::format("Number({})", float_debug(lua_tonumber(L, i)));
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, i, &len);
      return text::utf8_lossy(std::string_view(s, len));
    }
    case LUA_TTABLE: return fmt::format("Table({})", lua_topointer(L, i));
    case LUA_TFUNCTION: return fmt::format("Function({})", lua_topointer(L, i));
    case LUA_TTHREAD: return fmt::format("Thread({})", lua_topointer(L, i));
    case LUA_TLIGHTUSERDATA: return fmt::format("LightUserData({})", lua_topointer(L, i));
    default: return fmt::format("UserData({})", lua_topointer(L, i));
  }
}

// Joins the arguments with single spaces, so log("a", 1) writes "a Integer(1)". Explicit nils
// count as arguments and print as Nil; a call without arguments logs an empty message.
int log(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  int n = lua_gettop(L);
  std::string message;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) message += ' ';
    message += debug_form(L, i);
  }
  plugin_log(ctx, message);
  return 0;
}

int get_string(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  std::string fallback = opt_text(L, 2).value_or("");
  std::string value = plugin_host::plugin_store_get_string(*ctx.store, key, fallback);
  lua_pushlstring(L, value.data(), value.size());
  return 1;
}

// The result is pushed as a float in every case, so a setting stored as 5 reads back as 5.0, and
// so does an integer fallback.
int get_number(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  double fallback = opt_number(L, 2).value_or(0.0);
  lua_pushnumber(L, plugin_host::plugin_store_get_number(*ctx.store, key).value_or(fallback));
  return 1;
}

int get_bool(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  bool fallback = arg_truthy(L, 2);
  // The fallback replaces only an absent value, so a stored false is returned even when the
  // fallback is true. Without a second argument the fallback is false.
  lua_pushboolean(L, plugin_host::plugin_store_get_bool(*ctx.store, key).value_or(fallback));
  return 1;
}

// Chooses by the value's actual type, without Lua's coercions: the string "5" is stored as text,
// not as a number. Nil raises like other unsupported types, so this call cannot be used to remove
// a setting.
int set(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  plugin_host::PluginStore& store = *ctx.store;
  switch (lua_type(L, 2)) {
    case LUA_TBOOLEAN: plugin_host::plugin_store_set_bool(store, key, lua_toboolean(L, 2) != 0); break;
    // Integers are kept as floats, as every number of the settings file is.
    case LUA_TNUMBER: plugin_host::plugin_store_set_number(store, key, lua_tonumber(L, 2)); break;
    case LUA_TSTRING: store_setting_text(ctx, key, arg_utf8(L, 2)); break;
    default: raise_error(L, fmt::format("vostel.set: unsupported value type {}", arg_type_name(L, 2)));
  }
  return 0;
}

// A field that is missing or not convertible gives none, and so leaves that colour of the style
// unset.
std::optional<ui::Rgba> option_colour(lua_State* L, int options, const char* key) {
  auto text = field_text(L, options, key);
  if (!text) return std::nullopt;
  return ui::parse_hex_color(*text);
}

// Only the message and the kind of the options argument can raise. An image that cannot be
// resolved is logged and left out, and the toast is still sent.
int toast(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  // The text is made UTF-8 before it is shortened, so the cut works on well-formed text.
  std::string text = std::string(events::truncate_toast_text(arg_utf8(L, 1)));
  events::ToastStyle style;
  if (opt_table(L, 2)) {
    style.accent = option_colour(L, 2, "accent");
    style.background = option_colour(L, 2, "background");
    style.text = option_colour(L, 2, "text");
    // Assigned only when the field converts; otherwise the duration ToastStyle starts with stays
    // in place.
    if (auto d = field_number(L, 2, "duration")) style.duration = static_cast<float>(*d);
    if (auto image = field_text(L, 2, "image")) {
      // The image is resolved against the plugin's own folder. The local string named text does
      // not hide the text namespace here, because a name before :: is looked up only among
      // namespaces and types.
      auto path = plugin_host::resolve_plugin_asset_path(ctx.plugin_dir, text::utf8_lossy(*image));
      if (path) {
        style.image = text::utf8_lossy(path->string());
      } else {
        plugin_log(ctx, "toast image: " + path.error().message);
      }
    }
  }
  ctx.ui_events.send(ev::Toast{ctx.slug, ctx.name, std::move(text), std::move(style)});
  return 0;
}

constexpr HostFunction kFunctions[] = {
    {"log", guarded<log>, true},
    {"get_bool", guarded<get_bool>, true},
    {"get_string", guarded<get_string>, true},
    {"get_number", guarded<get_number>, true},
    {"set", guarded<set>, true},
    {"toast", guarded<toast>, true},
};

}  // namespace

void register_core(lua_State* L, const HostTable& vostel) { set_functions(L, vostel, kFunctions); }

}  // namespace vk::lua_api
