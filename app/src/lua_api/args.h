// What every host function of the `vostel` table shares: reading its
// arguments by position with Lua's own coercions (failures raise one message
// form), reading forgiving option tables, reaching the calling plugin's
// context, and registering functions from a table of name/function pairs.
// Only the lua_api sources and the plugin runtime include this header.
#pragma once

#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lua_api/values.h"

namespace vk::lua_api {

struct PluginHostContext;

// An error value as text: a string or a number as it reads, anything else by
// its type, as Lua's own interpreter reports it.
std::string error_text(lua_State* L, int index);

// Raises a Lua error with exactly this message (no position prefix).
[[noreturn]] void raise_error(lua_State* L, std::string_view message);

// The Lua type name of an argument; a missing argument reads as "nil".
const char* arg_type_name(lua_State* L, int pos);

// "bad argument #<pos>: error converting Lua <type> to <target> (<detail>)".
[[noreturn]] void raise_conversion_error(lua_State* L, int pos, std::string_view target, std::string_view detail);

// A number: an integer, a float, or a string Lua reads as a number ("0x10").
double arg_number(lua_State* L, int pos);
// As arg_number; none for nil or a missing argument.
std::optional<double> opt_number(lua_State* L, int pos);

// A text: a string, or a number in Lua's own text form. The bytes as given.
std::string arg_text(lua_State* L, int pos);
std::optional<std::string> opt_text(lua_State* L, int pos);
// A text whose bytes are made UTF-8 (ill-formed sequences become U+FFFD), for
// anything that is stored, logged or shown.
std::string arg_utf8(lua_State* L, int pos);

// A text that must be UTF-8: anything else raises the conversion error.
std::string arg_strict_text(lua_State* L, int pos);
std::optional<std::string> opt_strict_text(lua_State* L, int pos);

// A non-negative integer: an integer from 0, a float above -1 and below 2^64
// (cut toward zero), or a text that reads as one; anything else raises.
uint64_t arg_unsigned(lua_State* L, int pos);

// An optional table of texts (keys and values strict texts), in the table's
// traversal order; nil or a missing argument gives an empty list.
std::vector<std::pair<std::string, std::string>> opt_text_table(lua_State* L, int pos);

// Lua truthiness: only nil, false and a missing argument are false.
bool arg_truthy(lua_State* L, int pos);

// True for a table, false for nil or a missing argument; anything else raises
// the conversion error.
bool opt_table(lua_State* L, int pos);
// A table; anything else, nil and a missing argument too, raises the conversion error.
void arg_table(lua_State* L, int pos);

// Fields of an options table that must convert when present: nil or missing
// gives none, a value of the wrong kind raises the conversion error naming
// the field. A text takes a string or a number; an integer takes an integer,
// a float with an integral value or a string that reads as one.
std::optional<std::string> strict_field_text(lua_State* L, int table, const char* key);
std::optional<int64_t> strict_field_integer(lua_State* L, int table, const char* key);
std::optional<double> strict_field_number(lua_State* L, int table, const char* key);

// Option fields of the table at `table` (0: no table). A field that is
// missing or does not convert gives none; nothing here raises except a
// metamethod of the plugin's own table.
std::optional<std::string> field_text(lua_State* L, int table, const char* key);
std::optional<double> field_number(lua_State* L, int table, const char* key);
float opt_table_number(lua_State* L, int table, const char* key, float default_value);
ui::Rgba opt_table_color(lua_State* L, int table, const char* key, ui::Rgba default_value);

// A window size from a Lua value: a number gives pixels, a text is read by
// parse_window_size_text; anything else gives none (the size stays).
std::optional<WindowSizeSpec> parse_window_size_spec(lua_State* L, int index);

// The plugin context of the running host function (its first upvalue).
// Raises when the plugin's state is being closed.
PluginHostContext& host_context(lua_State* L);

// Registration: functions with a context get the context as their first
// upvalue; the others capture nothing.
struct HostFunction {
  const char* name;
  lua_CFunction function;
  bool with_context;
};

// Where a registration function puts its functions: the table being filled
// and the context value on the stack (absolute indices).
struct HostTable {
  int table;
  int context;
};

void set_functions(lua_State* L, const HostTable& target, std::span<const HostFunction> functions);
// A new table holding the functions, stored in the target under `name`.
void set_sub_table(lua_State* L, const HostTable& target, const char* name, std::span<const HostFunction> functions);

// Pushes the context value every function of one plugin shares. It keeps the
// context alive until the state's collector finalises it.
void push_context(lua_State* L, std::shared_ptr<PluginHostContext> context);

// Wraps a host function so that a C++ exception becomes a Lua error instead
// of unwinding through the interpreter.
template <int (*F)(lua_State*)>
int guarded(lua_State* L) {
  std::string failure;
  try {
    return F(L);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  raise_error(L, failure);
}

}  // namespace vk::lua_api
