/*
 * Moves values between the Lua stack and C++ for the host functions, and installs those functions
 * with the plugin context they need. Argument and strict field readers raise a Lua error on a
 * wrong type, while the lenient field readers give nothing or a default. The context lives in a
 * userdata made by push_context, which set_functions attaches to closures as their first upvalue
 * and host_context reads back. Once the finaliser has emptied that userdata, host_context raises
 * an error instead of returning a context.
 */
#include "lua_api/args.h"

#include <fmt/format.h>

#include "lua_api/host_context.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

constexpr std::string_view kNumberDetail = "expected number or string coercible to number";
constexpr std::string_view kTextDetail = "expected string or number";

using ContextSlot = std::shared_ptr<PluginHostContext>;

int release_context(lua_State* L) {
  // Reset rather than destroy: another finaliser may still reach the slot,
  // and an empty shared_ptr owns nothing that would leak.
  auto* slot = static_cast<ContextSlot*>(lua_touserdata(L, 1));
  if (slot != nullptr) slot->reset();
  return 0;
}

bool is_text(lua_State* L, int pos) {
  int type = lua_type(L, pos);
  return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// The value must pass is_text first, because lua_tolstring returns null for other types. A number
// in the slot is turned into a string in place. Taking the length keeps embedded zero bytes.
std::string to_text(lua_State* L, int pos) {
  size_t len = 0;
  const char* s = lua_tolstring(L, pos, &len);
  return std::string(s, len);
}

}  // namespace

// Does not run the __tostring of an error object; a table comes out as "(error object is a table
// value)".
std::string error_text(lua_State* L, int index) {
  if (is_text(L, index)) {
    // lua_tolstring would turn a number into a string in place; read a copy.
    lua_pushvalue(L, index);
    std::string text = to_text(L, -1);
    lua_pop(L, 1);
    return text;
  }
  return fmt::format("(error object is a {} value)", luaL_typename(L, index));
}

void raise_error(lua_State* L, std::string_view message) {
  // Lua takes its own copy of the message, and lua_error then raises that copy without adding a
  // source position.
  lua_pushlstring(L, message.data(), message.size());
  lua_error(L);
  __builtin_unreachable();
}

// luaL_typename would say "no value" for a missing argument; scripts see it reported as nil.
const char* arg_type_name(lua_State* L, int pos) { return lua_isnone(L, pos) ? "nil" : luaL_typename(L, pos); }

// For a table as second argument of a number reader the message starts "bad argument #2: error
// converting Lua table to number". The type is read from the stack, so the argument must still be
// at pos.
void raise_conversion_error(lua_State* L, int pos, std::string_view target, std::string_view detail) {
  raise_error(L, fmt::format("bad argument #{}: error converting Lua {} to {} ({})", pos, arg_type_name(L, pos), target,
                             detail));
}

double arg_number(lua_State* L, int pos) {
  int ok = 0;
  // Numeric strings are accepted as Lua converts them, so "0x10" gives 16.
  lua_Number n = lua_tonumberx(L, pos, &ok);
  if (!ok) raise_conversion_error(L, pos, "number", kNumberDetail);
  return n;
}

// Only nil or a missing argument gives none; a value of the wrong type still raises.
std::optional<double> opt_number(lua_State* L, int pos) {
  if (lua_isnoneornil(L, pos)) return std::nullopt;
  return arg_number(L, pos);
}

std::string arg_text(lua_State* L, int pos) {
  if (!is_text(L, pos)) raise_conversion_error(L, pos, "string", kTextDetail);
  return to_text(L, pos);
}

std::optional<std::string> opt_text(lua_State* L, int pos) {
  if (lua_isnoneornil(L, pos)) return std::nullopt;
  return arg_text(L, pos);
}

std::string arg_utf8(lua_State* L, int pos) { return text::utf8_lossy(arg_text(L, pos)); }

namespace {

[[noreturn]] void raise_not_utf8(lua_State* L, int pos) {
  raise_conversion_error(L, pos, "string", "invalid UTF-8");
}

}  // namespace

std::string arg_strict_text(lua_State* L, int pos) {
  std::string text = arg_text(L, pos);
  if (!text::is_valid_utf8(text)) raise_not_utf8(L, pos);
  return text;
}

std::optional<std::string> opt_strict_text(lua_State* L, int pos) {
  if (lua_isnoneornil(L, pos)) return std::nullopt;
  return arg_strict_text(L, pos);
}

// Works on a pushed copy, so the argument keeps its type for the error message. Fractions are cut
// off: 3.9 gives 3 and -0.5 gives 0, while -1 is out of range. The text "1e3" is read as the float
// 1000.0 and gives 1000.
uint64_t arg_unsigned(lua_State* L, int pos) {
  constexpr std::string_view kRange = "out of range";
  lua_pushvalue(L, pos);
  if (lua_type(L, -1) == LUA_TSTRING) {
    // A text counts when Lua reads it as a number; then it is judged as one.
    if (!lua_stringtonumber(L, lua_tostring(L, -1))) {
      lua_pop(L, 1);
      raise_conversion_error(L, pos, "integer", kNumberDetail);
    }
    // lua_stringtonumber pushed the number above the string copy; removing the string leaves one
    // value to pop, as on the other paths.
    lua_remove(L, -2);
  }
  uint64_t out = 0;
  bool in_range = false;
  if (lua_isinteger(L, -1)) {
    lua_Integer n = lua_tointeger(L, -1);
    in_range = n >= 0;
    out = static_cast<uint64_t>(n);
  } else if (lua_type(L, -1) == LUA_TNUMBER) {
    lua_Number n = lua_tonumber(L, -1);
    // The upper bound is 2^64, the first double that no longer fits. NaN fails both comparisons
    // and is refused too.
    in_range = n > -1.0 && n < 18446744073709551616.0;
    if (in_range) out = n <= 0 ? 0 : static_cast<uint64_t>(n);
  } else {
    lua_pop(L, 1);
    raise_conversion_error(L, pos, "integer", kNumberDetail);
  }
  lua_pop(L, 1);
  if (!in_range) raise_conversion_error(L, pos, "integer", kRange);
  return out;
}

std::vector<std::pair<std::string, std::string>> opt_text_table(lua_State* L, int pos) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!opt_table(L, pos)) return out;
  // Made absolute because the key and value pushed below would shift a relative index.
  int table = lua_absindex(L, pos);
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    // Copies, so that lua_tolstring never turns a number key into a string in place.
    std::string key;
    std::string value;
    // The key is at -2 and the value at -1; each pass pops its copy, so these positions hold for
    // both.
    for (int index : {-2, -1}) {
      if (!is_text(L, index)) {
        raise_error(L, fmt::format("bad argument #{}: error converting Lua {} to string ({}) in table", pos,
                                   luaL_typename(L, index), kTextDetail));
      }
      lua_pushvalue(L, index);
      std::string t = to_text(L, -1);
      lua_pop(L, 1);
      if (!text::is_valid_utf8(t)) raise_not_utf8(L, pos);
      (index == -2 ? key : value) = std::move(t);
    }
    out.emplace_back(std::move(key), std::move(value));
    // Pops the value only: lua_next needs the key on top to find the next entry.
    lua_pop(L, 1);
  }
  return out;
}

// Lua's truth rule: nil, false and a missing argument are false, but 0 and the empty string are
// true.
bool arg_truthy(lua_State* L, int pos) { return lua_toboolean(L, pos) != 0; }

bool opt_table(lua_State* L, int pos) {
  if (lua_isnoneornil(L, pos)) return false;
  if (!lua_istable(L, pos)) raise_conversion_error(L, pos, "table", "expected table");
  return true;
}

void arg_table(lua_State* L, int pos) {
  if (!lua_istable(L, pos)) raise_conversion_error(L, pos, "table", "expected table");
}

namespace {

// Pushes the field; none (nothing left on the stack) when it is nil.
bool push_present_field(lua_State* L, int table, const char* key) {
  // On true the field stays on top of the stack and the caller has to pop it.
  lua_getfield(L, table, key);
  if (!lua_isnil(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

// Takes the type from the top of the stack, so it must be called before the field is popped.
[[noreturn]] void raise_field_error(lua_State* L, const char* key, std::string_view target, std::string_view detail) {
  raise_error(
      L, fmt::format("error converting Lua {} to {} ({}) in field '{}'", luaL_typename(L, -1), target, detail, key));
}

}  // namespace

std::optional<std::string> strict_field_text(lua_State* L, int table, const char* key) {
  if (!push_present_field(L, table, key)) return std::nullopt;
  if (!is_text(L, -1)) raise_field_error(L, key, "string", kTextDetail);
  std::string out = to_text(L, -1);
  // Popped only after the copy, since Lua may free the string once it has left the stack.
  lua_pop(L, 1);
  return out;
}

std::optional<int64_t> strict_field_integer(lua_State* L, int table, const char* key) {
  if (!push_present_field(L, table, key)) return std::nullopt;
  int ok = 0;
  // Floats and strings with an exact integer value pass: 3.0 and "3" give 3, while 3.5 raises.
  lua_Integer n = lua_tointegerx(L, -1, &ok);
  if (!ok) raise_field_error(L, key, "integer", "expected an integer");
  lua_pop(L, 1);
  return static_cast<int64_t>(n);
}

std::optional<double> strict_field_number(lua_State* L, int table, const char* key) {
  if (!push_present_field(L, table, key)) return std::nullopt;
  int ok = 0;
  lua_Number n = lua_tonumberx(L, -1, &ok);
  if (!ok) raise_field_error(L, key, "number", kNumberDetail);
  lua_pop(L, 1);
  return n;
}

std::optional<std::string> field_text(lua_State* L, int table, const char* key) {
  // Index 0 is never a valid stack position and stands here for "no table", which makes each field
  // absent.
  if (table == 0) return std::nullopt;
  lua_getfield(L, table, key);
  std::optional<std::string> out;
  if (is_text(L, -1)) out = to_text(L, -1);
  lua_pop(L, 1);
  return out;
}

std::optional<double> field_number(lua_State* L, int table, const char* key) {
  if (table == 0) return std::nullopt;
  lua_getfield(L, table, key);
  int ok = 0;
  lua_Number n = lua_tonumberx(L, -1, &ok);
  lua_pop(L, 1);
  if (!ok) return std::nullopt;
  return n;
}

float opt_table_number(lua_State* L, int table, const char* key, float default_value) {
  auto n = field_number(L, table, key);
  return n ? static_cast<float>(*n) : default_value;
}

ui::Rgba opt_table_color(lua_State* L, int table, const char* key, ui::Rgba default_value) {
  auto text = field_text(L, table, key);
  if (!text) return default_value;
  // A text that does not parse as a colour gives the default as well, without an error.
  return parse_lua_color(*text).value_or(default_value);
}

std::optional<WindowSizeSpec> parse_window_size_spec(lua_State* L, int index) {
  // Goes by the actual type: a number is taken as pixels, but the string "300" goes to the text
  // parser.
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: return WindowSizeSpec{WindowSizeSpec::Kind::Pixels, static_cast<float>(lua_tonumber(L, index))};
    case LUA_TSTRING: {
      size_t len = 0;
      const char* s = lua_tolstring(L, index, &len);
      return parse_window_size_text(std::string_view(s, len));
    }
    default: return std::nullopt;
  }
}

// Works only in functions registered with_context, as others have no first upvalue. The reference
// is borrowed from the slot and adds no owner.
PluginHostContext& host_context(lua_State* L) {
  auto* slot = static_cast<ContextSlot*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (slot == nullptr || !*slot) raise_error(L, "the plugin is being unloaded");
  return **slot;
}

// Leaves the new userdata on top of the stack, where the caller can note its index for HostTable.
void push_context(lua_State* L, std::shared_ptr<PluginHostContext> context) {
  // The metatable first: once the slot holds the context, nothing may fail
  // before the finaliser is attached.
  lua_createtable(L, 0, 2);
  lua_pushcfunction(L, release_context);
  lua_setfield(L, -2, "__gc");
  // With __metatable set to false, a script's getmetatable returns false instead of the table that
  // holds the finaliser.
  lua_pushboolean(L, 0);
  lua_setfield(L, -2, "__metatable");
  void* memory = lua_newuserdatauv(L, sizeof(ContextSlot), 0);
  new (memory) ContextSlot(std::move(context));
  // Puts the userdata below the metatable, because lua_setmetatable takes the metatable from the
  // top.
  lua_insert(L, -2);
  lua_setmetatable(L, -2);
}

// Both indices of the target must be absolute, as values are pushed before they are used. The
// closures share one context userdata, so it stays reachable while one of them is.
void set_functions(lua_State* L, const HostTable& target, std::span<const HostFunction> functions) {
  for (const HostFunction& f : functions) {
    if (f.with_context) {
      lua_pushvalue(L, target.context);
      lua_pushcclosure(L, f.function, 1);
    } else {
      lua_pushcfunction(L, f.function);
    }
    lua_setfield(L, target.table, f.name);
  }
}

void set_sub_table(lua_State* L, const HostTable& target, const char* name, std::span<const HostFunction> functions) {
  lua_createtable(L, 0, static_cast<int>(functions.size()));
  // set_functions leaves the stack as it found it, so the new table is on top again for the
  // lua_setfield that stores it.
  HostTable sub{lua_gettop(L), target.context};
  set_functions(L, sub, functions);
  lua_setfield(L, target.table, name);
}

}  // namespace vk::lua_api
