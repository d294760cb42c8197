/*
 * Converts between JSON and Lua values in both directions on the Lua stack. A ready JSON tree is
 * walked recursively, while JSON text is parsed through nlohmann's SAX interface, whose events
 * build the Lua tables directly. The other way, a Lua value first becomes a JSON tree, which a
 * small compact writer then prints. Both directions share the array marker, a metatable kept in
 * the registry, because an empty Lua table alone cannot tell [] from {}.
 */
#include "lua_api/json_lua.h"

#include <lua.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include <fmt/format.h>

#include "formats/json_node.h"
#include "utils/text.h"

namespace vk::lua_api {

namespace {

// The registry key of the array marker: the address of this object.
const char kArrayMarkerKey = 0;

// Leaves exactly one value on the stack. The three slots reserved per level cover the new table
// plus the marker and its copy when push_array_marker has to create it; a child reserves its own.
template <class Json>
void push(lua_State* L, const Json& value) {
  // Deep documents need stack room at every level.
  luaL_checkstack(L, 3, "JSON value nested too deeply");
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: lua_pushboolean(L, value.template get<bool>()); return;
    case nlohmann::json::value_t::number_integer: lua_pushinteger(L, value.template get<int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: {
      auto u = value.template get<uint64_t>();
      // Lua integers are signed 64-bit, so 9223372036854775807 stays an integer and
      // 9223372036854775808 becomes a float instead of wrapping to a negative number.
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        lua_pushinteger(L, static_cast<lua_Integer>(u));
      } else {
        lua_pushnumber(L, static_cast<lua_Number>(u));
      }
      return;
    }
    case nlohmann::json::value_t::number_float: lua_pushnumber(L, value.template get<double>()); return;
    case nlohmann::json::value_t::string: {
      const auto& s = value.template get_ref<const std::string&>();
      lua_pushlstring(L, s.data(), s.size());
      return;
    }
    case nlohmann::json::value_t::array: {
      // The size is only a preallocation hint, clamped because lua_createtable takes an int.
      lua_createtable(L, static_cast<int>(std::min<size_t>(value.size(), INT32_MAX)), 0);
      set_array_marker(L, -1);
      lua_Integer i = 1;
      for (const auto& item : value) {
        push(L, item);
        // The index also advances past a null, whose nil leaves a hole: [1,null,3] sets t[1] and
        // t[3], and 3 keeps its place.
        lua_rawseti(L, -2, i++);
      }
      return;
    }
    case nlohmann::json::value_t::object: {
      lua_createtable(L, 0, static_cast<int>(std::min<size_t>(value.size(), INT32_MAX)));
      for (auto it = value.begin(); it != value.end(); ++it) {
        lua_pushlstring(L, it.key().data(), it.key().size());
        push(L, it.value());
        lua_rawset(L, -3);
      }
      return;
    }
    default: lua_pushnil(L); return;  // null, and nothing else a parser produces
  }
}

// ---- JSON text to Lua, without a tree in between ----

// Walks the text for the parser and remembers how far it got, so that a
// refusal of the reader's own (the nesting limit) can name its place.
struct TrackedIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  // Points at a variable of the caller, so the copies the parser makes of the iterator all report
  // to the same place.
  const char** reached = nullptr;

  reference operator*() const { return *at; }
  TrackedIterator& operator++() {
    *reached = ++at;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackedIterator& other) const { return at == other.at; }
};

// " at line <n> column <n>" for the 1-based byte position `byte` the parser
// stopped at; past the end means the end of the text (column 0 on an empty
// line, as for an empty text).
std::string position_text(std::string_view text, size_t byte) {
  bool past_end = byte > text.size() || byte == 0;
  size_t before = past_end ? text.size() : byte - 1;  // bytes ahead of the stop
  size_t line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < before; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Columns count bytes, not characters. Past the end it is the column of the last byte: "[1,"
  // gives column 3.
  size_t column = (past_end ? text.size() : byte) - line_start;
  return fmt::format(" at line {} column {}", line, column);
}

// The library's message without its own tag and position.
std::string parser_message(const nlohmann::detail::exception& ex) {
  std::string_view what = ex.what();
  // Cuts a leading tag such as "[json.exception.parse_error.101] ". Both cuts are skipped when the
  // expected separator is absent, so a message of another shape stays whole.
  if (what.starts_with('[')) {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  // A number overflow carries no such prefix, and its text must not be cut at a colon of its own.
  if (what.starts_with("parse error")) {
    size_t colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

// SAX handler that keeps the unfinished document on the Lua stack: one table per entry of open_,
// with a member's key above its object until the value arrives. For {"a":[1]} the stack grows to
// object, "a", array, 1; store() then folds 1 into the array, and leave() folds the array into the
// object. Returning false from an event stops the parse.
class LuaBuilder {
 public:
  using Json = nlohmann::json;

  // Text and reached are borrowed and must outlive the builder.
  LuaBuilder(lua_State* L, std::string_view text, const char* const* reached) : L_(L), text_(text), reached_(reached) {}

  // Cannot go through store() like the other values, since nothing needs to be pushed inside a
  // container. In [1,null,3] the skipped index makes 3 land at t[3].
  bool null() {
    if (!open_.empty() && open_.back().is_array) {
      ++open_.back().next;  // a hole
    } else if (!open_.empty()) {
      lua_pop(L_, 1);  // the member's key: a null member is absent
    } else {
      lua_pushnil(L_);
    }
    return true;
  }
  bool boolean(bool v) {
    lua_pushboolean(L_, v);
    return store();
  }
  bool number_integer(Json::number_integer_t v) {
    lua_pushinteger(L_, v);
    return store();
  }
  // The parser reports integers without a minus sign here, so plain 5 arrives as unsigned. The
  // split at the signed limit matches push().
  bool number_unsigned(Json::number_unsigned_t v) {
    if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      lua_pushinteger(L_, static_cast<lua_Integer>(v));
    } else {
      lua_pushnumber(L_, static_cast<lua_Number>(v));
    }
    return store();
  }
  bool number_float(Json::number_float_t v, const Json::string_t&) {
    lua_pushnumber(L_, v);
    return store();
  }
  bool string(Json::string_t& v) {
    lua_pushlstring(L_, v.data(), v.size());
    return store();
  }
  bool binary(Json::binary_t&) { return false; }  // JSON text has none
  // The key stays on the stack until store() or null() consumes it.
  bool key(Json::string_t& v) {
    lua_pushlstring(L_, v.data(), v.size());
    return true;
  }
  bool start_object(std::size_t) { return enter(false); }
  bool start_array(std::size_t) { return enter(true); }
  bool end_object() { return leave(); }
  bool end_array() { return leave(); }

  bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& ex) {
    // Keeps the first message only.
    if (error_.empty()) error_ = parser_message(ex) + position_text(text_, byte);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Open {
    bool is_array;
    // Index for the next array element, counted from 1; objects do not use it.
    lua_Integer next = 1;
  };

  bool enter(bool is_array) {
    // Up to 127 containers may be open at once; with 127 open the sum is 128 and the next one is
    // refused.
    if (open_.size() + 1 >= static_cast<size_t>(kJsonDepthLimit)) {
      // The parser calls in right after reading the bracket, so the bytes consumed so far equal
      // that bracket's 1-based position.
      error_ = "recursion limit exceeded" + position_text(text_, static_cast<size_t>(*reached_ - text_.data()));
      return false;
    }
    // Reserved before the table is pushed, and enough for the table, a member's key and a scalar
    // value, so key() and the scalar events need no check of their own.
    luaL_checkstack(L_, 4, "JSON value nested too deeply");
    lua_createtable(L_, 0, 0);
    if (is_array) set_array_marker(L_, -1);
    open_.push_back({is_array});
    return true;
  }

  bool leave() {
    // The entry goes first, so that store() sees the parent and puts the finished table into it.
    // For the outermost container open_ is then empty and the table stays as the result.
    open_.pop_back();
    return store();
  }

  // Puts the value on top of the stack into the open container, if any.
  bool store() {
    if (open_.empty()) return true;
    Open& top = open_.back();
    if (top.is_array) {
      // Here the table lies just below the value; for an object the key lies between them, hence
      // -3 below. A repeated name takes the later non-null value.
      lua_rawseti(L_, -2, top.next++);
    } else {
      lua_rawset(L_, -3);
    }
    return true;
  }

  lua_State* L_;
  std::string_view text_;
  const char* const* reached_;
  std::vector<Open> open_;
  std::string error_;
};

// ---- Lua to JSON ----

using Json = json::Json;

// Builds a JSON tree from a Lua value using raw access only, so metamethods never run. A failure
// records its message, returns false through each level and leaves the stack balanced; the output
// may then be half filled.
class Converter {
 public:
  explicit Converter(lua_State* L) : L_(L) {}

  bool convert(int index, Json& out, int depth) {
    switch (lua_type(L_, index)) {
      case LUA_TNIL:
      case LUA_TNONE: out = nullptr; return true;
      case LUA_TBOOLEAN: out = lua_toboolean(L_, index) != 0; return true;
      case LUA_TNUMBER: {
        if (lua_isinteger(L_, index)) {
          lua_Integer n = lua_tointeger(L_, index);
          // Non-negative integers are stored as unsigned, the same type the parser gives them.
          if (n < 0) {
            out = static_cast<int64_t>(n);
          } else {
            out = static_cast<uint64_t>(n);
          }
        } else {
          double d = lua_tonumber(L_, index);
          // JSON has no form for nan or infinity, so they become null.
          if (std::isfinite(d)) {
            out = d;
          } else {
            out = nullptr;
          }
        }
        return true;
      }
      case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L_, index, &len);
        std::string_view bytes(s, len);
        // Lua strings are arbitrary bytes, but JSON text must be valid UTF-8.
        if (!text::is_valid_utf8(bytes)) return fail("invalid type: byte array, expected any valid JSON value");
        out = std::string(bytes);
        return true;
      }
      case LUA_TTABLE: return convert_table(index, out, depth);
      default: return fail(fmt::format("unsupported value type `{}`", luaL_typename(L_, index)));
    }
  }

  const std::string& error() const { return error_; }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  bool convert_table(int index, Json& out, int depth) {
    // Later pushes would shift a relative index such as -1.
    index = lua_absindex(L_, index);
    // The root has depth 0, so 128 nested tables pass and the next level fails.
    if (depth >= kJsonDepthLimit) return fail("recursion limit exceeded");
    const void* self = lua_topointer(L_, index);
    // The path holds just the tables being converted now, from the root down. A table used twice
    // side by side is therefore written twice, while one that contains itself is refused.
    if (std::find(path_.begin(), path_.end(), self) != path_.end()) return fail("recursive table detected");
    luaL_checkstack(L_, 4, "table nested too deeply");
    path_.push_back(self);
    bool ok = table_body(index, out, depth);
    path_.pop_back();
    return ok;
  }

  bool table_body(int index, Json& out, int depth) {
    lua_Unsigned length = lua_rawlen(L_, index);
    // Any sequence part makes the table an array, and keys outside 1 to length are dropped: {1, 2,
    // x = 3} gives [1,2]. With length 0 the marker decides between [] and an object.
    if (length > 0 || has_array_marker(L_, index)) {
      out = Json::array();
      for (lua_Unsigned i = 1; i <= length; ++i) {
        lua_rawgeti(L_, index, static_cast<lua_Integer>(i));
        Json item;
        bool ok = convert(-1, item, depth + 1);
        lua_pop(L_, 1);
        if (!ok) return false;
        out.push_back(std::move(item));
      }
      return true;
    }
    out = Json::object();
    lua_pushnil(L_);
    // lua_next replaces the key on top with the next key and its value. The loop end therefore
    // pops only the value, while an early return has to pop both.
    while (lua_next(L_, index) != 0) {
      std::optional<std::string> key = string_key(-2);
      if (!key) {
        lua_pop(L_, 2);
        return false;
      }
      Json item;
      if (!convert(-1, item, depth + 1)) {
        lua_pop(L_, 2);
        return false;
      }
      out[std::move(*key)] = std::move(item);
      lua_pop(L_, 1);
    }
    return true;
  }

  // Only real strings are accepted, so {[0] = "x"} fails with "integer `0`". lua_tolstring is kept
  // to the string case because it would convert a number key in place and confuse lua_next.
  std::optional<std::string> string_key(int index) {
    std::string kind;
    switch (lua_type(L_, index)) {
      case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L_, index, &len);
        if (text::is_valid_utf8(std::string_view(s, len))) return std::string(s, len);
        kind = "byte array";
        break;
      }
      case LUA_TNUMBER:
        if (lua_isinteger(L_, index)) {
          kind = fmt::format("integer `{}`", lua_tointeger(L_, index));
        } else {
          kind = fmt::format("floating point `{}`", lua_tonumber(L_, index));
        }
        break;
      case LUA_TBOOLEAN: kind = fmt::format("boolean `{}`", lua_toboolean(L_, index) != 0); break;
      case LUA_TTABLE: kind = "map"; break;
      default: kind = luaL_typename(L_, index); break;
    }
    fail(fmt::format("invalid type: {}, expected a string key", kind));
    return std::nullopt;
  }

  lua_State* L_;
  // Tables on the way from the root to the one being converted, used to detect cycles.
  std::vector<const void*> path_;
  std::string error_;
};

// ---- writing ----

void write_string(std::string& out, const std::string& s) {
  out.push_back('"');
  // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and fall into the
  // control character branch.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// The shortest digits that read back to the same double, laid out so that
// they always read as a float: plain decimals from 1e-5 up to 1e16, else an
// exponent without "+" or leading zeros.
void write_float(std::string& out, double d) {
  char buf[64];
  double magnitude = std::fabs(d);
  // Zero is named apart because it lies below 1e-5; -0.0 prints as "-0.0".
  if (magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    std::string_view digits(buf, static_cast<size_t>(end - buf));
    out += digits;
    // to_chars gives "2" for 2.0, which would read back as an integer.
    if (digits.find('.') == std::string_view::npos) out += ".0";
    return;
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view digits(buf, static_cast<size_t>(end - buf));
  // A finite number in scientific form has an 'e'; Converter has already turned non-finite ones
  // into null.
  size_t e = digits.find('e');
  out += digits.substr(0, e + 1);
  // to_chars writes a sign and at least two digits: "1e+16" becomes "1e16" and "1e-07" becomes
  // "1e-7".
  std::string_view exponent = digits.substr(e + 1);
  if (exponent.starts_with('-')) {
    out.push_back('-');
    exponent.remove_prefix(1);
  } else if (exponent.starts_with('+')) {
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
}

template <class T>
void write_integer(std::string& out, T n) {
  // The longest 64-bit values take 20 characters, so the conversion cannot run out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

void write(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: write_integer(out, value.get<int64_t>()); return;
    case Json::value_t::number_unsigned: write_integer(out, value.get<uint64_t>()); return;
    case Json::value_t::number_float: write_float(out, value.get<double>()); return;
    case Json::value_t::string: write_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : value) {
        if (!first) out.push_back(',');
        first = false;
        write(out, item);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, it.key());
        out.push_back(':');
        write(out, it.value());
      }
      out.push_back('}');
      return;
    }
    default: out += "null"; return;  // binary and discarded never come from Lua or a parser
  }
}

}  // namespace

void push_json(lua_State* L, const nlohmann::json& value) { push(L, value); }
void push_json(lua_State* L, const nlohmann::ordered_json& value) { push(L, value); }

void push_array_marker(lua_State* L) {
  // The first call in a state finds nil, drops it and creates the table. One copy goes to the
  // registry and the other stays as the pushed result.
  if (lua_rawgetp(L, LUA_REGISTRYINDEX, &kArrayMarkerKey) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_createtable(L, 0, 0);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &kArrayMarkerKey);
  }
}

void set_array_marker(lua_State* L, int index) {
  // Made absolute before the marker is pushed, which would shift -1 onto the marker itself. Any
  // metatable the table had is replaced.
  index = lua_absindex(L, index);
  push_array_marker(L);
  lua_setmetatable(L, index);
}

bool has_array_marker(lua_State* L, int index) {
  index = lua_absindex(L, index);
  if (!lua_getmetatable(L, index)) return false;
  // Read without creating it: if no marker exists yet, this is nil and compares unequal.
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kArrayMarkerKey);
  bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

Result<void> push_json_text(lua_State* L, std::string_view text) {
  // A failed parse leaves half-built tables and keys behind; restoring this height removes them.
  int top = lua_gettop(L);
  const char* reached = text.data();
  LuaBuilder builder(L, text, &reached);
  TrackedIterator first{text.data(), &reached};
  TrackedIterator last{text.data() + text.size(), &reached};
  // The final true makes the parser refuse anything but whitespace after the value.
  bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) {
    lua_settop(L, top);
    return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  }
  return {};
}

Result<json::Value> lua_to_json(lua_State* L, int index) {
  Converter converter(L);
  Json out;
  if (!converter.convert(lua_absindex(L, index), out, 0)) return fail(converter.error());
  return json::make_value(std::move(out));
}

json::Value lua_value_to_json(lua_State* L, int index) {
  // Checked first because nil would otherwise convert successfully to null.
  if (lua_isnoneornil(L, index)) return json::Value::object();
  auto value = lua_to_json(L, index);
  if (!value) return json::Value::object();
  const Json& j = json::get(*value);
  // A marked empty table converts to [], which is replaced by {}; arrays with elements and plain
  // scalars pass unchanged.
  if (j.is_array() && j.empty()) return json::Value::object();
  return std::move(*value);
}

std::string write_json(const json::Value& value) {
  std::string out;
  write(out, json::get(value));
  return out;
}

}  // namespace vk::lua_api
