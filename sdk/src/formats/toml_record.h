// Strict readers that turn TOML values into the program's records: a missing
// key keeps the record's default, an unknown key is skipped (or refused), a
// record may be written as an array of its fields, and a value of the wrong
// type rejects the whole document with a message naming what was found, what
// was expected and where. A record whose fields also know how to write
// themselves is written back by the same spec, so each key is named once.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/toml_value.h"
#include "formats/toml_writer.h"
#include "utils/error.h"

namespace vk::toml {

struct ReadError {
  std::string message;  // "invalid type: floating point `6.0`, expected u8"
  std::string path;     // dotted key path of the offending value; empty at the top
  Position pos;

  // The message, then "in `path`" on a line of its own, ending with a line break.
  std::string describe() const;
  // One line for logs: the message, the path and the position.
  std::string one_line() const;
};

template <class T>
using Read = std::expected<T, ReadError>;

// How a value is named when it is not what was expected: "floating point `6.0`",
// "integer `1`", "string \"x\"", "boolean `true`", "sequence", "map"; a
// date-time is named as the string of its TOML text.
std::string describe_found(const Value& v);

ReadError invalid_type(const Value& v, std::string_view expected);
ReadError invalid_value(const Value& v, std::string_view expected);

// Names in backticks as the messages list them: "`a`", "`a` or `b`",
// "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);

// Puts a key in front of an error's path.
ReadError with_key(ReadError e, std::string_view key);

// ---- values ----

template <class T>
using Reader = std::function<Read<T>(const Value&)>;

struct StringOptions {
  bool accept_datetime = false;  // a date-time is taken as its text
};
Read<std::string> read_string(const Value& v, StringOptions opts = {});
Read<bool> read_bool(const Value& v);
// An integer from 0 to max; `expected` names the width ("u8", "u32", "u64").
Read<uint64_t> read_unsigned(const Value& v, uint64_t max, std::string_view expected);
Read<int64_t> read_i64(const Value& v);
// A float or an integer, as the nearest single-precision value.
Read<float> read_f32(const Value& v);
Read<double> read_f64(const Value& v);

struct EnumOptions {
  std::string_view expected;  // used in wrong-type messages, such as "enum ToastPos"
  // Also accept a table of one entry whose key is the name and whose value is
  // an empty table or array; any other value is then named "string only".
  bool one_entry_table = false;
};
// The index of the name the value holds (exact, case-sensitive).
Read<size_t> read_enum(const Value& v, std::span<const std::string_view> names, const EnumOptions& opts);

// Reader factories for the field tables below.
Reader<std::string> string_reader(StringOptions opts = {});
Reader<bool> bool_reader();
Reader<uint8_t> u8_reader();
Reader<uint32_t> u32_reader();
Reader<uint64_t> u64_reader();  // a TOML integer that is not negative
Reader<float> f32_reader();

template <class E>
Reader<E> enum_reader(std::span<const std::string_view> names, EnumOptions opts) {
  return [names, opts](const Value& v) -> Read<E> {
    auto i = read_enum(v, names, opts);
    if (!i) return std::unexpected(i.error());
    return static_cast<E>(*i);
  };
}

// An array whose every element the element reader takes.
template <class T>
Reader<std::vector<T>> list_reader(Reader<T> element) {
  return [element](const Value& v) -> Read<std::vector<T>> {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.items.size());
    for (const Value& item : v.items) {
      auto r = element(item);
      if (!r) {
        // An error inside an array names only the keys down to the array.
        ReadError e = r.error();
        e.path.clear();
        return std::unexpected(std::move(e));
      }
      out.push_back(std::move(*r));
    }
    return out;
  };
}

// A table whose every value the reader takes, keyed by text.
template <class T>
Reader<std::map<std::string, T>> map_reader(Reader<T> element) {
  return [element](const Value& v) -> Read<std::map<std::string, T>> {
    if (!v.is_table()) return std::unexpected(invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (size_t i = 0; i < v.items.size(); ++i) {
      auto r = element(v.items[i]);
      if (!r) return std::unexpected(with_key(r.error(), v.keys[i]));
      out.emplace(v.keys[i], std::move(*r));
    }
    return out;
  };
}

template <class T>
Reader<std::optional<T>> optional_reader(Reader<T> inner) {
  return [inner](const Value& v) -> Read<std::optional<T>> {
    auto r = inner(v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
  };
}

// ---- values read and written ----

// A value as written after "key = ".
template <class T>
using Formatter = std::function<Result<std::string>(const T&)>;

// Both directions of one kind of value.
template <class T>
struct Codec {
  Reader<T> read;
  Formatter<T> format;
};

Codec<std::string> string_codec(StringOptions opts = {});
Codec<bool> bool_codec();
Codec<uint32_t> u32_codec();
Codec<uint64_t> u64_codec();
Codec<float> f32_codec();  // the shortest text that reads back to the same float

// An enumeration written as its name.
template <class E>
Codec<E> enum_codec(std::span<const std::string_view> names, EnumOptions opts) {
  return {enum_reader<E>(names, opts),
          [names](const E& e) -> Result<std::string> { return format_string(names[static_cast<size_t>(e)]); }};
}

// ---- records ----

struct RecordOptions {
  // Keys the record does not list fail with "unknown field `{}`, expected {}".
  bool refuse_unknown = false;
  // In the array form, fewer elements than fields fail with
  // "invalid length {n}, expected {record} with {k} elements".
  bool refuse_short_array = false;
  // In the array form, more elements than fields fail with
  // "invalid length {n}, expected fewer elements in array".
  bool refuse_long_array = false;
};

// The dotted key of the table being written.
using TablePath = std::vector<std::string_view>;

template <class R>
struct Field {
  std::string_view name;
  std::function<std::optional<ReadError>(R&, const Value&)> read;
  bool required = false;        // a missing key fails with "missing field `{}`"
  std::string_view alias = {};  // an older spelling; both at once is a duplicate
  // Writing, in two passes since TOML wants a table's plain keys before its
  // sub-tables: `write_value` adds "name = ..." lines (or none), `write_table`
  // adds the field's own sections below `path` (or none). Read-only fields leave both empty.
  std::function<Result<void>(const R&, Writer&)> write_value = {};
  std::function<Result<void>(const R&, Writer&, const TablePath& path)> write_table = {};
};

template <class R>
struct RecordSpec {
  std::string_view expected;  // "struct WindowCfg"
  std::vector<Field<R>> fields;
  RecordOptions options = {};
};

// Binds a field to a member through a value reader.
template <class R, class T>
Field<R> field(std::string_view name, T R::*member, Reader<T> reader) {
  return Field<R>{name, [member, reader](R& out, const Value& v) -> std::optional<ReadError> {
                    auto r = reader(v);
                    if (!r) return r.error();
                    out.*member = std::move(*r);
                    return std::nullopt;
                  }};
}

// Binds a field to a member through a codec: read as `field` does, written as "name = value".
template <class R, class T>
Field<R> field(std::string_view name, T R::*member, Codec<T> codec) {
  Field<R> f = field(name, member, codec.read);
  f.write_value = [name, member, format = codec.format](const R& in, Writer& w) -> Result<void> {
    auto text = format(in.*member);
    if (!text) return std::unexpected(text.error());
    return w.value(name, *text);
  };
  return f;
}

// A value that may be absent: written only when present.
template <class R, class T>
Field<R> optional_field(std::string_view name, std::optional<T> R::*member, Codec<T> codec) {
  Field<R> f = field(name, member, optional_reader<T>(codec.read));
  f.write_value = [name, member, format = codec.format](const R& in, Writer& w) -> Result<void> {
    if (!(in.*member)) return {};
    auto text = format(*(in.*member));
    if (!text) return std::unexpected(text.error());
    return w.value(name, *text);
  };
  return f;
}

// A list of plain values, written as one array.
template <class R, class T>
Field<R> list_field(std::string_view name, std::vector<T> R::*member, Codec<T> element) {
  Field<R> f = field(name, member, list_reader<T>(element.read));
  f.write_value = [name, member, format = element.format](const R& in, Writer& w) -> Result<void> {
    std::vector<std::string> elements;
    for (const T& e : in.*member) {
      auto text = format(e);
      if (!text) return std::unexpected(text.error());
      elements.push_back(std::move(*text));
    }
    return w.array(name, elements);
  };
  return f;
}

// A table of values keyed by text, written as its own section (also when empty).
template <class R, class T>
Field<R> map_field(std::string_view name, std::map<std::string, T> R::*member, Codec<T> element) {
  Field<R> f = field(name, member, map_reader<T>(element.read));
  f.write_table = [name, member, format = element.format](const R& in, Writer& w,
                                                          const TablePath& path) -> Result<void> {
    TablePath here = path;
    here.push_back(name);
    if (auto r = w.table_header(here); !r) return r;
    for (const auto& [key, value] : in.*member) {
      auto text = format(value);
      if (!text) return std::unexpected(text.error());
      if (auto r = w.value(key, *text); !r) return r;
    }
    return {};
  };
  return f;
}

template <class R>
Field<R> required(Field<R> f) {
  f.required = true;
  return f;
}

template <class R>
Field<R> aliased(Field<R> f, std::string_view alias) {
  f.alias = alias;
  return f;
}

namespace detail {
ReadError missing_field(const Value& record, std::string_view name);
ReadError duplicate_field(const Value& at, std::string_view name);
ReadError unknown_field(const Value& at, std::string_view key, std::span<const std::string_view> names);
ReadError invalid_length(const Value& at, size_t found, std::string_view expected);
}  // namespace detail

// Reads a table (or the array form) into `out`, which holds the record's
// defaults on entry: keys that are absent keep them. `present`, when given,
// tells which fields the value named.
template <class R>
std::optional<ReadError> read_record(const RecordSpec<R>& spec, const Value& v, R& out,
                                     std::vector<bool>* present = nullptr) {
  std::vector<bool> seen(spec.fields.size(), false);
  if (v.is_table()) {
    for (size_t k = 0; k < v.items.size(); ++k) {
      const std::string& key = v.keys[k];
      size_t index = spec.fields.size();
      for (size_t f = 0; f < spec.fields.size(); ++f) {
        if (spec.fields[f].name == key || (!spec.fields[f].alias.empty() && spec.fields[f].alias == key)) {
          index = f;
          break;
        }
      }
      if (index == spec.fields.size()) {
        if (spec.options.refuse_unknown) {
          std::vector<std::string_view> names;
          for (const auto& f : spec.fields) names.push_back(f.name);
          return detail::unknown_field(v, key, names);
        }
        continue;
      }
      const Field<R>& f = spec.fields[index];
      if (seen[index]) return detail::duplicate_field(v.items[k], f.name);
      seen[index] = true;
      if (auto err = f.read(out, v.items[k])) return with_key(std::move(*err), key);
    }
  } else if (v.is_array()) {
    // Elements are read in order before the length is judged, so a bad
    // element is reported ahead of an array that is too short or too long.
    const size_t n = v.items.size();
    for (size_t i = 0; i < n && i < spec.fields.size(); ++i) {
      seen[i] = true;
      if (auto err = spec.fields[i].read(out, v.items[i])) {
        // Inside the array form only the path down to the array is named.
        err->path.clear();
        return err;
      }
    }
    if (n < spec.fields.size() && spec.options.refuse_short_array) {
      return detail::invalid_length(
          v, n, std::string(spec.expected) + " with " + std::to_string(spec.fields.size()) + " elements");
    }
    if (n > spec.fields.size() && spec.options.refuse_long_array) {
      return detail::invalid_length(v, n, "fewer elements in array");
    }
  } else {
    return invalid_type(v, spec.expected);
  }
  for (size_t f = 0; f < spec.fields.size(); ++f) {
    if (spec.fields[f].required && !seen[f]) {
      if (v.is_array()) {
        return detail::invalid_length(
            v, v.items.size(),
            std::string(spec.expected) + " with " + std::to_string(spec.fields.size()) + " elements");
      }
      return detail::missing_field(v, spec.fields[f].name);
    }
  }
  if (present != nullptr) *present = std::move(seen);
  return std::nullopt;
}

// Writes a record's keys below `path`: its plain values first, then its
// sections, each pass in the order of the spec's fields.
template <class R>
Result<void> write_record(const RecordSpec<R>& spec, const R& in, Writer& w, const TablePath& path = {}) {
  for (const Field<R>& f : spec.fields) {
    if (!f.write_value) continue;
    if (auto r = f.write_value(in, w); !r) return r;
  }
  for (const Field<R>& f : spec.fields) {
    if (!f.write_table) continue;
    if (auto r = f.write_table(in, w, path); !r) return r;
  }
  return {};
}

// A record as a reader: starts from `initial` and reads the value over it.
template <class R>
Reader<R> record_reader(const RecordSpec<R>* spec, std::function<R()> initial) {
  return [spec, initial](const Value& v) -> Read<R> {
    R out = initial();
    if (auto err = read_record(*spec, v, out)) return std::unexpected(std::move(*err));
    return out;
  };
}

// A record field read in place over the member's current value, and written
// as its own section (also when it has no keys).
template <class R, class T>
Field<R> record_field(std::string_view name, T R::*member, const RecordSpec<T>* spec) {
  Field<R> f{name, [member, spec](R& out, const Value& v) { return read_record(*spec, v, out.*member); }};
  f.write_table = [name, member, spec](const R& in, Writer& w, const TablePath& path) -> Result<void> {
    TablePath here = path;
    here.push_back(name);
    if (auto r = w.table_header(here); !r) return r;
    return write_record(*spec, in.*member, w, here);
  };
  return f;
}

// A list of records, each element read over a fresh `initial` and written as
// an array of tables; an empty list has no table to write, so it is written
// as an empty array among the plain values.
template <class R, class T>
Field<R> record_list_field(std::string_view name, std::vector<T> R::*member, const RecordSpec<T>* spec,
                           std::function<T()> initial) {
  Field<R> f = field(name, member, list_reader<T>(record_reader<T>(spec, std::move(initial))));
  f.write_value = [name, member](const R& in, Writer& w) -> Result<void> {
    if (!(in.*member).empty()) return {};
    return w.value(name, "[]");
  };
  f.write_table = [name, member, spec](const R& in, Writer& w, const TablePath& path) -> Result<void> {
    TablePath here = path;
    here.push_back(name);
    for (const T& element : in.*member) {
      if (auto r = w.table_header(here, true); !r) return r;
      if (auto r = write_record(*spec, element, w, here); !r) return r;
    }
    return {};
  };
  return f;
}

}  // namespace vk::toml
