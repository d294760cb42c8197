/*
 * Turns TOML text into a tree of Value objects and offers lookup and editing on it. The library
 * parses first; its nodes are then copied recursively, with their source positions, so the result
 * does not depend on the library's tree. A table is two parallel vectors, keys and items: keys
 * stay sorted and unique, and items[i] belongs to keys[i]. Lookup, insertion and removal use
 * binary search, so every change must keep both vectors in step. A parse failure keeps its reason,
 * position and source line for display.
 */
#include "utils/toml_value.h"

#include <algorithm>
#include <sstream>

// The TOML library is compiled into this one file, without exceptions, so its
// parse result carries the error and no other file pays for its headers.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

namespace vk::toml {

const Value* Value::find(std::string_view key) const {
  if (kind != Kind::Table) return nullptr;
  auto it = std::lower_bound(keys.begin(), keys.end(), key);
  // lower_bound gives the first key not less than the one sought, which may be a different key, so
  // equality is still checked.
  if (it == keys.end() || *it != key) return nullptr;
  return &items[static_cast<size_t>(it - keys.begin())];
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

// Meant for a table, as the kind is not tested here. The returned reference points into items, so
// a later insertion or removal in this table can invalidate it.
Value& Value::set(std::string_view key, Value v) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key);
  // The index is taken before keys grows, because the insertion may invalidate the iterator.
  // Setting "b" among "a" and "c" gives 1, and both vectors receive their new element there.
  size_t i = static_cast<size_t>(it - keys.begin());
  if (it != keys.end() && *it == key) {
    items[i] = std::move(v);
  } else {
    keys.emplace(it, key);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(i), std::move(v));
  }
  return items[i];
}

Value make_string(std::string text) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(text);
  return v;
}

Value make_integer(int64_t i) {
  Value v;
  v.kind = Kind::Integer;
  v.integer = i;
  return v;
}

Value make_float(double f) {
  Value v;
  v.kind = Kind::Float;
  v.floating = f;
  return v;
}

Value make_boolean(bool b) {
  Value v;
  v.kind = Kind::Boolean;
  v.boolean = b;
  return v;
}

Value make_table() { return Value{}; }

bool Value::erase(std::string_view key) {
  if (kind != Kind::Table) return false;
  auto it = std::lower_bound(keys.begin(), keys.end(), key);
  if (it == keys.end() || *it != key) return false;
  // Computed before the erase below, which invalidates the iterator; the same index then removes
  // the matching item.
  size_t i = static_cast<size_t>(it - keys.begin());
  keys.erase(it);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::String: return "string";
    case Kind::Integer: return "integer";
    case Kind::Float: return "float";
    case Kind::Boolean: return "boolean";
    case Kind::DateTime: return "datetime";
    case Kind::Array: return "array";
    case Kind::Table: return "table";
  }
  return "value";
}

namespace {

Position position_of(const ::toml::node& n) {
  const auto& b = n.source().begin;
  return Position{static_cast<uint32_t>(b.line), static_cast<uint32_t>(b.column)};
}

template <class T>
std::string to_text(const T& v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// Copies a node and everything under it, recursing once per level of nesting. Dates and times are
// kept as the text the library prints for them.
Value convert(const ::toml::node& n) {
  Value v;
  v.pos = position_of(n);
  switch (n.type()) {
    case ::toml::node_type::string:
      v.kind = Kind::String;
      v.text = n.as_string()->get();
      break;
    case ::toml::node_type::integer:
      v.kind = Kind::Integer;
      v.integer = n.as_integer()->get();
      break;
    case ::toml::node_type::floating_point:
      v.kind = Kind::Float;
      v.floating = n.as_floating_point()->get();
      break;
    case ::toml::node_type::boolean:
      v.kind = Kind::Boolean;
      v.boolean = n.as_boolean()->get();
      break;
    case ::toml::node_type::date:
      v.kind = Kind::DateTime;
      v.text = to_text(n.as_date()->get());
      break;
    case ::toml::node_type::time:
      v.kind = Kind::DateTime;
      v.text = to_text(n.as_time()->get());
      break;
    case ::toml::node_type::date_time:
      v.kind = Kind::DateTime;
      v.text = to_text(n.as_date_time()->get());
      break;
    case ::toml::node_type::array:
      v.kind = Kind::Array;
      for (const auto& e : *n.as_array()) v.items.push_back(convert(e));
      break;
    case ::toml::node_type::table:
    default:
      v.kind = Kind::Table;
      if (const auto* t = n.as_table()) {
        // toml++ keeps keys ordered by their bytes, which is our order too.
        for (const auto& [key, child] : *t) {
          // Key and item are appended together in the library's order, so the table is already
          // sorted for the binary searches and needs no sort.
          v.keys.emplace_back(key.str());
          v.items.push_back(convert(child));
        }
      }
      break;
  }
  return v;
}

std::string line_at(std::string_view text, uint32_t line) {
  size_t pos = 0;
  for (uint32_t l = 1; l < line && pos != std::string_view::npos; ++l) {
    pos = text.find('\n', pos);
    if (pos != std::string_view::npos) ++pos;
  }
  if (pos == std::string_view::npos || pos > text.size()) return {};
  size_t end = text.find('\n', pos);
  std::string_view l = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  if (l.ends_with('\r')) l.remove_suffix(1);
  return std::string(l);
}

}  // namespace

std::string ParseError::describe() const {
  std::string line_no = std::to_string(pos.line);
  std::string gutter(line_no.size(), ' ');
  std::string out = "TOML parse error at line " + line_no + ", column " + std::to_string(pos.column) + "\n";
  out += gutter + " |\n";
  out += line_no + " | " + source_line + "\n";
  // Columns count from 1, so column 5 puts four spaces before the caret. Column 0 is handled apart
  // because the unsigned subtraction would wrap to a huge count.
  out += gutter + " | " + std::string(pos.column > 0 ? pos.column - 1 : 0, ' ') + "^\n";
  out += reason + "\n";
  return out;
}

std::string ParseError::one_line() const {
  std::string out = reason;
  if (pos.line > 0) out += " at line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column);
  return out;
}

std::expected<Value, ParseError> parse(std::string_view text) {
  ::toml::parse_result result = ::toml::parse(text);
  if (!result) {
    const auto& err = result.error();
    ParseError pe;
    pe.reason = std::string(err.description());
    pe.pos = Position{static_cast<uint32_t>(err.source().begin.line), static_cast<uint32_t>(err.source().begin.column)};
    // The line is copied out, so the error can be shown after the parsed text is gone.
    pe.source_line = line_at(text, pe.pos.line);
    return std::unexpected(std::move(pe));
  }
  Value root = convert(result.table());
  root.pos = Position{1, 1};
  return root;
}

}  // namespace vk::toml
