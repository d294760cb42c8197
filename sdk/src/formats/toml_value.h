// A TOML document as a plain value tree with source positions, so that the
// record readers and the program's modules never include the TOML library.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vk::toml {

struct Position {
  uint32_t line = 0;    // 1-based; 0 when unknown
  uint32_t column = 0;  // 1-based
};

enum class Kind { String, Integer, Float, Boolean, DateTime, Array, Table };

// One value. Tables keep their keys in ascending byte order.
struct Value {
  Kind kind = Kind::Table;
  std::string text;  // String: the text; DateTime: its TOML form
  int64_t integer = 0;
  double floating = 0;
  bool boolean = false;
  std::vector<Value> items;        // Array elements, or Table values
  std::vector<std::string> keys;   // Table keys, parallel to items
  Position pos;

  bool is_table() const { return kind == Kind::Table; }
  bool is_array() const { return kind == Kind::Array; }
  // The value under a key of a table; null when absent or not a table.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Sets a key of a table (replacing a value of any kind), keeping byte order.
  Value& set(std::string_view key, Value v);
  // Removes a key of a table; false when absent.
  bool erase(std::string_view key);
};

Value make_string(std::string text);
Value make_integer(int64_t v);
Value make_float(double v);
Value make_boolean(bool v);
Value make_table();

// A syntax error with where it happened.
struct ParseError {
  std::string reason;
  Position pos;
  std::string source_line;  // the offending line, without its line break

  // "TOML parse error at line {}, column {}", the line with a caret under the
  // column, then the reason.
  std::string describe() const;
  // One line for logs and lists: the reason, then "at line {}, column {}".
  std::string one_line() const;
};

std::expected<Value, ParseError> parse(std::string_view text);

// The TOML type name of a value: "string", "integer", "float", "boolean",
// "datetime", "array" or "table".
std::string_view kind_name(Kind kind);

}  // namespace vk::toml
