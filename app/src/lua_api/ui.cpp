// The widgets of the `ui` table handed to on_settings and on_window: text,
// buttons, and the value widgets that keep their value under a key of the
// plugin's settings. Every widget converts its arguments and reads and writes
// the settings the same way whether or not a region is current; only the
// drawing needs one.
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "input/button_icons.h"
#include "input/key_spec.h"
#include "lua_api/host_api.h"
#include "lua_api/host_context.h"
#include "lua_api/input_devices.h"
#include "lua_api/registrars.h"
#include "lua_api/ui_calls.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

constexpr ui::Rgba kGrey{160, 160, 160, 255};

void push_text(lua_State* L, std::string_view s) { lua_pushlstring(L, s.data(), s.size()); }

std::optional<double> finite_or_none(std::optional<double> v) {
  if (v && !std::isfinite(*v)) return std::nullopt;
  return v;
}

int label(lua_State* L) {
  ui::ui_label(arg_utf8(L, 1));
  return 0;
}

int heading(lua_State* L) {
  ui::ui_heading(arg_utf8(L, 1));
  return 0;
}

int colored_label(lua_State* L) {
  std::string text = arg_utf8(L, 1);
  // Premultiplied, as the label has always been drawn.
  ui::Rgba color = parse_lua_color(arg_text(L, 2)).value_or(kGrey);
  ui::ui_colored_label(text, color);
  return 0;
}

int copy_to_clipboard(lua_State* L) {
  ui::ui_copy_to_clipboard(arg_utf8(L, 1));
  return 0;
}

std::string two_hex(uint8_t v) { return fmt::format("{:02x}", v); }

int color_picker(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  std::string label = arg_utf8(L, 2);
  std::string fallback = opt_text(L, 3).value_or("#ffffff");
  std::string current = plugin_host::plugin_store_get_string(*ctx.store, key, fallback);
  // Premultiplied: the chooser starts from the colour as it shows over black.
  ui::Rgba color =
      parse_lua_color(current).or_else([&] { return parse_lua_color(fallback); }).value_or(ui::kOpaqueWhite);
  std::array<uint8_t, 3> rgb{color.r, color.g, color.b};
  if (!ui::ui_color_button(label, rgb)) {
    push_text(L, current);
    return 1;
  }
  std::string picked = "#" + two_hex(rgb[0]) + two_hex(rgb[1]) + two_hex(rgb[2]);
  std::string_view digits = text::trim(current);
  digits.remove_prefix(std::min(digits.find_first_not_of('#'), digits.size()));
  // An eight-digit colour keeps its alpha.
  if (digits.size() == 8) picked += two_hex(color.a);
  store_setting_text(ctx, key, picked);
  push_text(L, picked);
  return 1;
}

int separator(lua_State*) {
  ui::ui_separator();
  return 0;
}

int space(lua_State* L) {
  ui::ui_space(opt_number(L, 1));
  return 0;
}

int button(lua_State* L) {
  lua_pushboolean(L, ui::ui_button(arg_utf8(L, 1)));
  return 1;
}

// The shortest decimal that reads back as the same float: settings keep
// 257.268, not the widened 257.26800537109375.
double shortest_decimal(float value) {
  char buf[32];
  double out = value;
  auto printed = std::to_chars(buf, buf + sizeof buf, value);
  if (printed.ec == std::errc()) std::from_chars(buf, printed.ptr, out);
  return out;
}

int slider(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  std::string label = arg_utf8(L, 2);
  // A bound that is no number the slider can use: 0 and 1.
  std::optional<double> min = finite_or_none(arg_number(L, 3));
  std::optional<double> max = finite_or_none(arg_number(L, 4));
  std::optional<double> fallback = finite_or_none(opt_number(L, 5));
  std::optional<double> stored = finite_or_none(plugin_host::plugin_store_get_number(*ctx.store, key));
  float value = static_cast<float>(stored.or_else([&] { return fallback; }).value_or(min.value_or(0.0)));
  if (ui::ui_slider(label, value, min.value_or(0.0), max.value_or(1.0))) {
    plugin_host::plugin_store_set_number(*ctx.store, key, shortest_decimal(value));
  }
  lua_pushnumber(L, value);
  return 1;
}

// The sequence of the table at `pos` up to the first nil, as texts; entries
// that are no text are left out.
std::vector<std::string> option_texts(lua_State* L, int pos) {
  if (!lua_istable(L, pos)) raise_conversion_error(L, pos, "table", "expected table");
  std::vector<std::string> options;
  for (lua_Integer i = 1;; ++i) {
    int type = lua_rawgeti(L, pos, i);
    if (type == LUA_TNIL) {
      lua_pop(L, 1);
      break;
    }
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);  // a copy on the stack: the table keeps its number
      options.push_back(text::utf8_lossy(std::string_view(s, len)));
    }
    lua_pop(L, 1);
  }
  return options;
}

int combo_box(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  std::string label = arg_utf8(L, 2);
  std::vector<std::string> options = option_texts(L, 3);
  std::string selected = plugin_host::plugin_store_get_string(*ctx.store, key, "");
  bool changed = false;
  if (!options.empty() && std::find(options.begin(), options.end(), selected) == options.end()) {
    selected = options.front();
    changed = true;
  }
  changed |= ui::ui_combo_box(key, label, options, selected);
  if (changed) store_setting_text(ctx, key, selected);
  push_text(L, selected);
  return 1;
}

int checkbox(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  std::string label = arg_utf8(L, 2);
  bool value = plugin_host::plugin_store_get_bool(*ctx.store, key).value_or(arg_truthy(L, 3));
  if (ui::ui_checkbox(label, value)) plugin_host::plugin_store_set_bool(*ctx.store, key, value);
  lua_pushboolean(L, value);
  return 1;
}

int set_text_input(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  std::string text = arg_utf8(L, 2);
  ctx.text_inputs.insert_or_assign(key, text);
  store_setting_text(ctx, key, text);
  return 0;
}

int text_field(lua_State* L, bool password) {
  PluginHostContext& ctx = host_context(L);
  std::string key = arg_utf8(L, 1);
  std::optional<std::string> hint = opt_text(L, 2);
  if (hint) hint = text::utf8_lossy(*hint);
  if (password) ctx.password_keys.insert(key);
  std::string text;
  if (auto found = ctx.text_inputs.find(key); found != ctx.text_inputs.end()) {
    text = found->second;
  } else {
    text = plugin_host::plugin_store_get_string(*ctx.store, key, "");
  }
  bool changed = ui::ui_text_field(text, hint, password);
  ctx.text_inputs.insert_or_assign(key, text);
  if (changed) store_setting_text(ctx, key, text);
  push_text(L, text);
  return 1;
}

int text_input(lua_State* L) { return text_field(L, false); }
int password_input(lua_State* L) { return text_field(L, true); }

int readonly_textbox(lua_State* L) {
  ui::ui_readonly_textbox(arg_utf8(L, 1), opt_number(L, 2));
  return 0;
}

int image(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  std::string name = arg_utf8(L, 1);
  bool options = opt_table(L, 2);
  // Remote images are never fetched.
  if (name.starts_with("http://") || name.starts_with("https://")) {
    lua_pushboolean(L, false);
    return 1;
  }
  plugin_host::AssetBytes bytes = load_plugin_asset_bytes(ctx, name);
  if (!bytes) {
    lua_pushboolean(L, false);
    return 1;
  }
  int table = options ? 2 : 0;
  ui::ImageOptions o;
  o.width = field_number(L, table, "width");
  o.height = field_number(L, table, "height");
  o.x = field_number(L, table, "x");
  o.y = field_number(L, table, "y");
  // Premultiplied, as images have always been tinted.
  if (auto tint = field_text(L, table, "tint")) o.tint = parse_lua_color(*tint);
  std::string uri = "bytes://plugin/" + ctx.slug + "/" + name;
  lua_pushboolean(L, ui::ui_image(uri, *bytes, o));
  return 1;
}

// The icon of a controller bind in the family the player uses now.
int bind_icon(lua_State* L) {
  const std::string bind = arg_text(L, 1);
  const bool options = opt_table(L, 2);
  auto spec = input::parse_key_spec(bind);
  auto icon = spec ? input::gamepad_icon(*spec, input::preferred_controller_kind(input_devices().sources()))
                   : std::nullopt;
  if (!icon) {
    lua_pushboolean(L, false);
    return 1;
  }
  const int table = options ? 2 : 0;
  ui::ImageOptions o;
  o.width = field_number(L, table, "width");
  o.height = field_number(L, table, "height");
  o.x = field_number(L, table, "x");
  o.y = field_number(L, table, "y");
  if (auto tint = field_text(L, table, "tint")) o.tint = parse_lua_color(*tint);
  lua_pushboolean(L, ui::ui_image("bytes://gamepad-icon/" + icon->name + ".svg", icon->svg, o));
  return 1;
}

constexpr HostFunction kFunctions[] = {
    {"label", guarded<label>, false},
    {"heading", guarded<heading>, false},
    {"colored_label", guarded<colored_label>, false},
    {"copy_to_clipboard", guarded<copy_to_clipboard>, false},
    {"color_picker", guarded<color_picker>, true},
    {"separator", guarded<separator>, false},
    {"space", guarded<space>, false},
    {"button", guarded<button>, false},
    {"slider", guarded<slider>, true},
    {"combo_box", guarded<combo_box>, true},
    {"checkbox", guarded<checkbox>, true},
    {"set_text_input", guarded<set_text_input>, true},
    {"text_input", guarded<text_input>, true},
    {"password_input", guarded<password_input>, true},
    {"readonly_textbox", guarded<readonly_textbox>, false},
    {"image", guarded<image>, true},
    {"bind_icon", guarded<bind_icon>, false},
};

}  // namespace

void set_ui_widget_functions(lua_State* L, const HostTable& ui) { set_functions(L, ui, kFunctions); }

void register_ui(lua_State* L, const HostTable& vostel) {
  lua_createtable(L, 0, 20);
  HostTable ui{lua_gettop(L), vostel.context};
  set_ui_widget_functions(L, ui);
  set_ui_layout_functions(L, ui);
  // Never a global: the runtime hands it to on_settings and on_window.
  lua_setfield(L, LUA_REGISTRYINDEX, kUiTableKey);
}

}  // namespace vk::lua_api
