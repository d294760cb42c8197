/*
 * Turns parsed TOML values into plain C++ values, or into errors that say what was found, what was
 * expected and where. The scalar readers check a value's kind and range and return the result or a
 * ReadError carrying the value's position. That error starts with an empty path, and the record
 * and map templates in the header put keys in front of it as it travels outwards. The factories at
 * the end wrap the readers as function objects for field tables, and the codecs pair each with a
 * formatter for writing back.
 */
#include "formats/toml_record.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "utils/text.h"

namespace vk::toml {

namespace {

// A float as a person reads it: shortest digits, never an exponent, always a point.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Fixed notation of a double needs at most about 330 characters: the largest has 309 digits, the
  // smallest over 320 decimal places. So the conversion cannot run out of room, and its error code
  // is not looked at.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  // Shortest digits of 6.0 are just "6", which would read like an integer in a message.
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string ReadError::describe() const {
  if (path.empty()) return message + "\n";
  return message + "\nin `" + path + "`\n";
}

std::string ReadError::one_line() const {
  std::string out = message;
  if (!path.empty()) out += " in `" + path + "`";
  // A position whose line is not above zero counts as unknown and is left out.
  if (pos.line > 0) out += " at line " + std::to_string(pos.line) + ", column " + std::to_string(pos.column);
  return out;
}

std::string describe_found(const Value& v) {
  switch (v.kind) {
    case Kind::String: return "string " + text::debug_quoted(v.text);
    case Kind::Integer: return "integer `" + std::to_string(v.integer) + "`";
    case Kind::Float: return "floating point `" + float_text(v.floating) + "`";
    case Kind::Boolean: return std::string("boolean `") + (v.boolean ? "true" : "false") + "`";
    // A date-time reaches the records as its text, and is named that way.
    case Kind::DateTime: return "string " + text::debug_quoted(v.text);
    case Kind::Array: return "sequence";
    case Kind::Table: return "map";
  }
  // Reached only by a kind outside the enumerators listed above.
  return "value";
}

ReadError invalid_type(const Value& v, std::string_view expected) {
  return ReadError{"invalid type: " + describe_found(v) + ", expected " + std::string(expected), {}, v.pos};
}

ReadError invalid_value(const Value& v, std::string_view expected) {
  return ReadError{"invalid value: " + describe_found(v) + ", expected " + std::string(expected), {}, v.pos};
}

std::string expected_names(std::span<const std::string_view> names) {
  // A record without fields that refuses unknown keys ends its message with "expected nothing".
  if (names.empty()) return "nothing";
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string out = "one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

// Builds the path from the inside out: an error under `c` first gets the path "c", and the
// enclosing key `b` then makes it "b.c".
ReadError with_key(ReadError e, std::string_view key) {
  e.path = e.path.empty() ? std::string(key) : std::string(key) + "." + e.path;
  return e;
}

namespace detail {

// An absent key has no position of its own, so the error points at the record.
ReadError missing_field(const Value& record, std::string_view name) {
  return ReadError{"missing field `" + std::string(name) + "`", {}, record.pos};
}

// read_record passes the second of the two values here, with the field's main name even if the
// alias was written.
ReadError duplicate_field(const Value& at, std::string_view name) {
  return ReadError{"duplicate field `" + std::string(name) + "`", {}, at.pos};
}

ReadError unknown_field(const Value& at, std::string_view key, std::span<const std::string_view> names) {
  return ReadError{"unknown field `" + std::string(key) + "`, expected " + expected_names(names), {}, at.pos};
}

ReadError invalid_length(const Value& at, size_t found, std::string_view expected) {
  return ReadError{"invalid length " + std::to_string(found) + ", expected " + std::string(expected), {}, at.pos};
}

}  // namespace detail

Read<std::string> read_string(const Value& v, StringOptions opts) {
  if (v.kind == Kind::String || (opts.accept_datetime && v.kind == Kind::DateTime)) return v.text;
  return std::unexpected(invalid_type(v, "a string"));
}

Read<bool> read_bool(const Value& v) {
  if (v.kind == Kind::Boolean) return v.boolean;
  return std::unexpected(invalid_type(v, "a boolean"));
}

Read<uint64_t> read_unsigned(const Value& v, uint64_t max, std::string_view expected) {
  if (v.kind != Kind::Integer) return std::unexpected(invalid_type(v, expected));
  // The sign is tested before the cast, since -1 would become the largest uint64_t and pass the
  // u64 limit. With a max of 255, 300 gives "invalid value: integer `300`, expected u8".
  if (v.integer < 0 || static_cast<uint64_t>(v.integer) > max) return std::unexpected(invalid_value(v, expected));
  return static_cast<uint64_t>(v.integer);
}

Read<int64_t> read_i64(const Value& v) {
  if (v.kind == Kind::Integer) return v.integer;
  return std::unexpected(invalid_type(v, "i64"));
}

Read<float> read_f32(const Value& v) {
  if (v.kind == Kind::Float) return static_cast<float>(v.floating);
  // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
  if (v.kind == Kind::Integer) return static_cast<float>(v.integer);
  return std::unexpected(invalid_type(v, "f32"));
}

Read<double> read_f64(const Value& v) {
  if (v.kind == Kind::Float) return v.floating;
  if (v.kind == Kind::Integer) return static_cast<double>(v.integer);
  return std::unexpected(invalid_type(v, "f64"));
}

// The result is a position in `names`, which enum_reader casts straight to the enumeration, so the
// names must stand in enumerator order, counting from zero without gaps.
Read<size_t> read_enum(const Value& v, std::span<const std::string_view> names, const EnumOptions& opts) {
  auto by_name = [&](std::string_view name, const Value& at) -> Read<size_t> {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::unexpected(
        ReadError{"unknown variant `" + std::string(name) + "`, expected " + expected_names(names), {}, at.pos});
  };
  if (v.kind == Kind::String) return by_name(v.text, v);
  if (opts.one_entry_table && v.kind == Kind::Table) {
    if (v.items.empty()) return std::unexpected(ReadError{"wanted exactly 1 element, found 0 elements", {}, v.pos});
    if (v.items.size() > 1) {
      return std::unexpected(ReadError{"wanted exactly 1 element, more than 1 element", {}, v.pos});
    }
    // The size checks above make the first key and item valid to read. The name is judged before
    // its value, so an unknown name is reported ahead of a value that is not empty.
    auto index = by_name(v.keys[0], v);
    if (!index) return index;
    const Value& inner = v.items[0];
    if (inner.kind == Kind::Table) {
      if (!inner.items.empty()) return std::unexpected(ReadError{"expected empty table", {}, inner.pos});
    } else if (inner.kind == Kind::Array) {
      if (!inner.items.empty()) return std::unexpected(ReadError{"expected empty array", {}, inner.pos});
    } else {
      return std::unexpected(ReadError{"expected table, found " + std::string(kind_name(inner.kind)), {}, inner.pos});
    }
    return index;
  }
  // Once the table form is allowed, other kinds get this fixed message and `opts.expected` goes
  // unused.
  if (opts.one_entry_table) {
    return std::unexpected(ReadError{"invalid type: unit variant, expected string only", {}, v.pos});
  }
  return std::unexpected(invalid_type(v, opts.expected));
}

Reader<std::string> string_reader(StringOptions opts) {
  // The options are captured by copy, so the reader may outlive this call.
  return [opts](const Value& v) { return read_string(v, opts); };
}

Reader<bool> bool_reader() { return read_bool; }

Reader<uint8_t> u8_reader() {
  return [](const Value& v) -> Read<uint8_t> {
    auto r = read_unsigned(v, std::numeric_limits<uint8_t>::max(), "u8");
    if (!r) return std::unexpected(r.error());
    // The limit passed above keeps the result within 0 to 255, so narrowing loses nothing.
    return static_cast<uint8_t>(*r);
  };
}

Reader<uint32_t> u32_reader() {
  return [](const Value& v) -> Read<uint32_t> {
    auto r = read_unsigned(v, std::numeric_limits<uint32_t>::max(), "u32");
    if (!r) return std::unexpected(r.error());
    return static_cast<uint32_t>(*r);
  };
}

Reader<uint64_t> u64_reader() {
  return [](const Value& v) { return read_unsigned(v, std::numeric_limits<uint64_t>::max(), "u64"); };
}

Reader<float> f32_reader() { return read_f32; }

Codec<std::string> string_codec(StringOptions opts) {
  return {string_reader(opts), [](const std::string& s) { return format_string(s); }};
}

Codec<bool> bool_codec() {
  return {bool_reader(), [](const bool& b) -> Result<std::string> { return std::string(b ? "true" : "false"); }};
}

Codec<uint32_t> u32_codec() {
  return {u32_reader(), [](const uint32_t& n) -> Result<std::string> { return std::to_string(n); }};
}

Codec<uint64_t> u64_codec() {
  return {u64_reader(), [](const uint64_t& n) -> Result<std::string> { return std::to_string(n); }};
}

Codec<float> f32_codec() {
  // Written with format_f32, not float_text, which only words error messages here.
  return {f32_reader(), [](const float& f) -> Result<std::string> { return format_f32(f); }};
}

}  // namespace vk::toml
