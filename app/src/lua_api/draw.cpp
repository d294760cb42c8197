// The `draw` table handed to on_overlay: each function turns its arguments
// into one overlay draw command and appends it to the frame's draw list
// (dropped outside on_overlay). Positional numbers are required; options
// never raise and fall back to their defaults. Colours are painted as asked:
// "#FF000080" is half-transparent pure red.
#include <cmath>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "lua_api/host_api.h"
#include "lua_api/registrars.h"
#include "overlay/draw_list.h"
#include "ui/colour.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

namespace cmd = overlay::cmd;
using ui::Rgba;

// Lua's double is narrowed to float here, so whole coordinates stay exact up to 2^24 (16777216)
// and are rounded beyond that.
float number_arg(lua_State* L, int pos) { return static_cast<float>(arg_number(L, pos)); }

// x, y, w, h from four positional numbers starting at `first`.
template <class Command>
void read_box(lua_State* L, int first, Command& c) {
  // With `first` = 1 the box takes arguments 1 to 4 and the caller's options sit at 5. draw_image
  // passes 2 because its path comes first, which moves its options to 6.
  c.x = number_arg(L, first);
  c.y = number_arg(L, first + 1);
  c.w = number_arg(L, first + 2);
  c.h = number_arg(L, first + 3);
}

// The options table's stack index, 0 for none.
int options_at(lua_State* L, int pos) { return opt_table(L, pos) ? lua_absindex(L, pos) : 0; }

// The default covers two cases: the field gives no text, and the text is not a colour the parser
// accepts. A misspelt colour therefore draws in the default instead of raising.
Rgba color_option(lua_State* L, int table, const char* key, Rgba default_value) {
  auto text = field_text(L, table, key);
  if (!text) return default_value;
  // Straight alpha, as the overlay's commands carry it.
  return ui::parse_hex_color(*text).value_or(default_value);
}

// Follows Lua's own truth rule: nil and false are false, everything else is true. `filled = 0`
// therefore switches filling on, as does an empty string.
bool truthy_option(lua_State* L, int table, const char* key) {
  // 0 is what options_at returns for no table and is not a valid stack index, so lua_getfield must
  // not be reached with it.
  if (table == 0) return false;
  lua_getfield(L, table, key);
  bool out = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return out;
}

std::string text_option(lua_State* L, int table, const char* key) { return field_text(L, table, key).value_or(""); }

// Keeps "not given" apart from 0, which the plain default lookup cannot do. draw_rect relies on
// it: `border = 0` is an explicit request for no outline and must not fall through to another
// option.
std::optional<float> number_option(lua_State* L, int table, const char* key) {
  auto n = field_number(L, table, key);
  return n ? std::optional(static_cast<float>(*n)) : std::nullopt;
}

// Like the other draw functions, this reads all its arguments first and pushes the command last,
// so a bad coordinate raises with nothing added to the draw list.
int draw_line(lua_State* L) {
  cmd::Line c;
  c.x1 = number_arg(L, 1);
  c.y1 = number_arg(L, 2);
  c.x2 = number_arg(L, 3);
  c.y2 = number_arg(L, 4);
  int o = options_at(L, 5);
  c.color = color_option(L, o, "color", ui::kOpaqueWhite);
  c.width = opt_table_number(L, o, "width", 1);
  overlay::overlay_draw_list_push(std::move(c));
  return 0;
}

// Outline width, by example: {filled=true, border=2} gives 2, {filled=true, width=3} gives 0
// because `width` is read for unfilled rectangles alone, {width=3} gives 3, and no options give 1.
int draw_rect(lua_State* L) {
  cmd::Rect c;
  read_box(L, 1, c);
  int o = options_at(L, 5);
  c.filled = truthy_option(L, o, "filled");
  // A filled rectangle has no outline unless asked; an unfilled one is a
  // 1-pixel outline unless told otherwise.
  auto border = number_option(L, o, "border");
  // `border` wins over `border_size` when both are present; the second is looked up only if the
  // first gave no number.
  if (!border) border = number_option(L, o, "border_size");
  if (border) {
    c.width = *border;
  } else if (c.filled) {
    c.width = 0;
  } else {
    c.width = opt_table_number(L, o, "width", 1);
  }
  // The same pairing as for the border: `radius` first, then `border_radius`, then square corners.
  auto radius = number_option(L, o, "radius");
  c.radius = radius ? *radius : opt_table_number(L, o, "border_radius", 0);
  c.color = color_option(L, o, "color", ui::kOpaqueWhite);
  // The outline falls back to the fill colour just resolved, so `color` has to be read before this
  // line.
  c.border_color = color_option(L, o, "border_color", c.color);
  overlay::overlay_draw_list_push(std::move(c));
  return 0;
}

int draw_gradient(lua_State* L) {
  cmd::Gradient c;
  read_box(L, 1, c);
  int o = options_at(L, 5);
  // `color` must be resolved before `color2`, which takes the result as its own default.
  c.color = color_option(L, o, "color", ui::kOpaqueWhite);
  c.color2 = color_option(L, o, "color2", c.color);  // without it, a plain fill
  c.radius = opt_table_number(L, o, "radius", 0);
  c.angle = opt_table_number(L, o, "angle", 135);
  overlay::overlay_draw_list_push(std::move(c));
  return 0;
}

int draw_circle(lua_State* L) {
  cmd::Circle c;
  c.x = number_arg(L, 1);
  c.y = number_arg(L, 2);
  c.r = number_arg(L, 3);
  int o = options_at(L, 4);
  c.color = color_option(L, o, "color", ui::kOpaqueWhite);
  // Width and filled are passed on independently. Unlike in draw_rect, filling a circle does not
  // turn its width to 0.
  c.width = opt_table_number(L, o, "width", 1);
  c.filled = truthy_option(L, o, "filled");
  overlay::overlay_draw_list_push(std::move(c));
  return 0;
}

int draw_text(lua_State* L) {
  cmd::Text c;
  c.x = number_arg(L, 1);
  c.y = number_arg(L, 2);
  c.text = arg_text(L, 3);
  int o = options_at(L, 4);
  // An absent `halign` or `font` travels as an empty text. Neither is checked against known names
  // here, so an unknown one reaches the draw list as given.
  c.halign = text_option(L, o, "halign");
  c.font = text_option(L, o, "font");
  auto clip_x = number_option(L, o, "clip_x");
  auto clip_w = number_option(L, o, "clip_w");
  // Clipping needs both numbers. {clip_x=10, clip_w=50} gives TextClip{10, 50}; one without the
  // other is ignored and the text stays unclipped.
  if (clip_x && clip_w) c.clip = cmd::TextClip{*clip_x, *clip_w};
  c.color = color_option(L, o, "color", ui::kOpaqueWhite);
  c.size = opt_table_number(L, o, "size", 14);
  c.bold = truthy_option(L, o, "bold");
  overlay::overlay_draw_list_push(std::move(c));
  return 0;
}

// Reports the type of the value on top of the stack, so callers must raise before popping the
// offending value. A point {1, true} reads "bad argument #1: error converting Lua boolean to
// number (expected number or string coercible to number)".
[[noreturn]] void raise_point_error(lua_State* L, const char* target, std::string_view detail) {
  raise_error(L,
              fmt::format("bad argument #1: error converting Lua {} to {} ({})", luaL_typename(L, -1), target, detail));
}

int draw_polygon(lua_State* L) {
  if (!lua_istable(L, 1)) raise_conversion_error(L, 1, "table", "expected table");
  int o = options_at(L, 2);
  cmd::Polygon c;
  // Entries 1, 2, ... up to the first nil past the table's length.
  const lua_Integer length = static_cast<lua_Integer>(lua_rawlen(L, 1));
  // lua_geti honours an __index metamethod while lua_rawlen does not, so entries supplied by a
  // metatable beyond the raw length are still collected until the first nil.
  for (lua_Integer i = 1;; ++i) {
    int type = lua_geti(L, 1, i);
    // A nil within the length is a hole, not the end: it falls through to the table check below
    // and raises. With length 3 and entry 2 missing, the call fails at i = 2 rather than drawing a
    // shape with a lost corner.
    if (type == LUA_TNIL && i > length) {
      lua_pop(L, 1);
      break;
    }
    if (type != LUA_TTABLE) raise_point_error(L, "table", "expected table");
    overlay::Point p;
    // A point is {x, y} by position; entries after the second are ignored. Numeric strings such as
    // "12.5" are converted, while a missing coordinate is nil and raises.
    for (int k = 1; k <= 2; ++k) {
      lua_geti(L, -1, k);
      int ok = 0;
      lua_Number n = lua_tonumberx(L, -1, &ok);
      if (!ok) raise_point_error(L, "number", "expected number or string coercible to number");
      (k == 1 ? p.x : p.y) = static_cast<float>(n);
      // Drops the coordinate so that the point's table is on top again for the next lua_geti at
      // -1.
      lua_pop(L, 1);
    }
    // Drops the point itself. Without this the Lua stack would grow by one slot per point.
    lua_pop(L, 1);
    c.points.push_back(p);
  }
  c.color = color_option(L, o, "color", ui::kOpaqueWhite);
  // One or two points enclose no area, so they draw nothing and raise nothing. Their values have
  // been checked by then all the same.
  if (c.points.size() > 2) overlay::overlay_draw_list_push(std::move(c));
  return 0;
}

// A path starting with "/" is taken as it is, anything else lies in the
// plugin's folder; "." and ".." are resolved without touching the disk.
std::string image_path(const PluginHostContext& ctx, const std::string& given) {
  // For a plugin folder /p/foo, "img/../a.png" is joined to /p/foo/img/../a.png and normalised to
  // /p/foo/a.png.
  std::filesystem::path p(given);
  if (!p.is_absolute()) p = ctx.plugin_dir / p;
  return text::utf8_lossy(p.lexically_normal().string());
}

// The command carries the resolved path alone. The image is not opened here, so a missing file
// does not show in this call's result.
int draw_image(lua_State* L) {
  const PluginHostContext& ctx = host_context(L);
  cmd::Image c;
  std::string given = arg_text(L, 1);
  read_box(L, 2, c);
  int o = options_at(L, 6);
  c.path = image_path(ctx, given);
  c.opacity = opt_table_number(L, o, "opacity", 1);
  c.radius = opt_table_number(L, o, "radius", 0);
  overlay::overlay_draw_list_push(std::move(c));
  return 0;
}

int draw_capture_image(lua_State* L) {
  PluginHostContext& ctx = host_context(L);
  lua_Number id = arg_number(L, 1);
  // Written as !(id >= 0) so that NaN is refused along with negatives. The upper bound is exactly
  // 2^64, the first double whose cast to uint64_t would overflow, and the floor test refuses
  // fractions such as 1.5.
  if (!(id >= 0) || id >= 18446744073709551616.0 || std::floor(id) != id) {
    raise_conversion_error(L, 1, "u64", "expected a whole number from 0 to 2^64 - 1");
  }
  cmd::CaptureImage c;
  // A Lua integer is taken without the detour through double, which is exact only up to 2^53:
  // 9007199254740993 would otherwise turn into 9007199254740992. Floats and numeric strings use
  // the cast, whose range was checked above.
  c.capture_id = lua_isinteger(L, 1) ? static_cast<uint64_t>(lua_tointeger(L, 1)) : static_cast<uint64_t>(id);
  c.x = number_arg(L, 2);
  c.y = number_arg(L, 3);
  c.w = number_arg(L, 4);
  c.h = number_arg(L, 5);
  int o = options_at(L, 6);
  c.opacity = opt_table_number(L, o, "opacity", 1);
  c.frame = plugin_host::window_capture_latest_frame(ctx.capture, c.capture_id);
  // Having no frame is not an error: nothing is drawn in this call, and the plugin may simply ask
  // again on its next overlay pass. The return also has to precede the read of frame->seq.
  if (!c.frame) return 0;
  c.frame_seq = c.frame->seq;
  overlay::overlay_draw_list_push(std::move(c));
  return 0;
}

// The last field is true for exactly the functions that call host_context, here `image` and
// `capture_image`. Keep the two in step when a function starts or stops using the context.
constexpr HostFunction kFunctions[] = {
    {"line", guarded<draw_line>, false},
    {"rect", guarded<draw_rect>, false},
    {"gradient", guarded<draw_gradient>, false},
    {"circle", guarded<draw_circle>, false},
    {"text", guarded<draw_text>, false},
    {"polygon", guarded<draw_polygon>, false},
    {"image", guarded<draw_image>, true},
    {"capture_image", guarded<draw_capture_image>, true},
};

}  // namespace

// Fills a table of its own and stores it in the registry under kDrawTableKey; from `vostel` it
// borrows just the context's index. lua_setfield pops the new table, leaving the stack as the next
// registrar expects it.
void register_draw(lua_State* L, const HostTable& vostel) {
  lua_newtable(L);
  set_functions(L, HostTable{lua_gettop(L), vostel.context}, kFunctions);
  lua_setfield(L, LUA_REGISTRYINDEX, kDrawTableKey);
}

}  // namespace vk::lua_api
