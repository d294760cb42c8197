/*
 * Turns value trees into TOML text. The formatting functions produce the text of one key or value,
 * and Writer joins such pieces into lines of one growing string, taking most values already
 * formatted. write_document drives both: write_section recurses through the tables with a shared
 * path of keys that names each section header, and the finished text is parsed once before it is
 * returned. Errors travel up through Result, so one string that is not UTF-8, however deep, fails
 * the whole document.
 */
#include "formats/toml_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "utils/text.h"

namespace vk::toml {

namespace {

// TOML tells a float from an integer by its point or exponent, and to_chars writes 3.0 as "3".
// Without the suffix the value would read back as an integer. So "3" becomes "3.0" and "-0"
// becomes "-0.0", while "1e+30" stays as it is.
std::string finish_number(std::string s) {
  if (s == "inf" || s == "-inf" || s == "nan" || s == "-nan") return s;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

bool is_bare_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// An empty key is not bare, so it goes through format_string and comes out as a pair of quotes.
Result<std::string> format_key(std::string_view key) {
  if (is_bare_key(key)) return std::string(key);
  return format_string(key);
}

Result<std::string> format_string(std::string_view s) {
  if (!text::is_valid_utf8(s)) return fail("text is not valid UTF-8 and cannot be written to TOML");
  std::string out = "\"";
  for (char ch : s) {
    // Where char is signed, the bytes of a multi-byte character are negative and would pass for
    // control characters in the test below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Uses the float overload of to_chars. Widened to double first, 0.1f would come out as
// 0.10000000149011612 instead of 0.1.
std::string format_f32(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return finish_number(std::string(buf, res.ptr));
}

std::string format_f64(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return finish_number(std::string(buf, res.ptr));
}

// The key is formatted before anything is appended, so a failure leaves the text without half a
// line. The value goes in unchecked and must already be valid TOML.
Result<void> Writer::value(std::string_view key, std::string_view formatted) {
  auto k = format_key(key);
  if (!k) return std::unexpected(k.error());
  out_ += *k;
  out_ += " = ";
  out_ += formatted;
  out_ += '\n';
  return {};
}

Result<void> Writer::string(std::string_view key, std::string_view text) {
  auto v = format_string(text);
  if (!v) return std::unexpected(v.error());
  return value(key, *v);
}

Result<void> Writer::boolean(std::string_view key, bool v) { return value(key, v ? "true" : "false"); }

Result<void> Writer::integer(std::string_view key, long long v) { return value(key, std::to_string(v)); }

Result<void> Writer::array(std::string_view key, const std::vector<std::string>& elements) {
  if (elements.size() < 2) return value(key, elements.empty() ? "[]" : "[" + elements[0] + "]");
  std::string body = "[\n";
  // TOML allows a comma after the last array element, so the last line needs no special case.
  for (const auto& e : elements) body += "    " + e + ",\n";
  body += "]";
  return value(key, body);
}

Result<void> Writer::table_header(const std::vector<std::string_view>& parts, bool array_of_tables) {
  // Built apart from the text so that a bad part adds nothing to it. Each part is quoted on its
  // own: "a" and "b c" give [a."b c"], and a dot inside a part does not split it.
  std::string header;
  for (size_t i = 0; i < parts.size(); ++i) {
    auto k = format_key(parts[i]);
    if (!k) return std::unexpected(k.error());
    if (i > 0) header += '.';
    header += *k;
  }
  if (!out_.empty()) out_ += '\n';
  out_ += array_of_tables ? "[[" + header + "]]\n" : "[" + header + "]\n";
  return {};
}

void Writer::blank_line() { out_ += '\n'; }

Result<std::string> format_inline(const Value& v) {
  switch (v.kind) {
    case Kind::String: return format_string(v.text);
    case Kind::Integer: return std::to_string(v.integer);
    case Kind::Float: return format_f64(v.floating);
    case Kind::Boolean: return std::string(v.boolean ? "true" : "false");
    case Kind::DateTime: return v.text;
    case Kind::Array: {
      std::string out = "[";
      for (size_t i = 0; i < v.items.size(); ++i) {
        auto e = format_inline(v.items[i]);
        if (!e) return e;
        out += (i ? ", " : "") + *e;
      }
      return out + "]";
    }
    // Unlike the array lines of Writer, the separator goes before each entry but the first, since
    // TOML 1.0 forbids a trailing comma in an inline table.
    case Kind::Table: {
      if (v.items.empty()) return std::string("{}");
      std::string out = "{ ";
      for (size_t i = 0; i < v.items.size(); ++i) {
        auto k = format_key(v.keys[i]);
        if (!k) return k;
        auto e = format_inline(v.items[i]);
        if (!e) return e;
        out += (i ? ", " : "") + *k + " = " + *e;
      }
      return out + " }";
    }
  }
  return fail("unknown TOML value");
}

namespace {

// The path holds views into the keys of the tree, which must stay unchanged during the walk. It is
// empty for the root, whose values therefore come first and without a header.
Result<void> write_section(Writer& w, const Value& table, std::vector<std::string_view>& path) {
  bool has_plain = false;
  bool has_sub = false;
  // The conditional picks which flag to set. An array of tables counts as plain, because it is
  // written as a value. With a = {b = {x = 1}}, only [a.b] is written, as a has no plain value.
  for (const Value& item : table.items) (item.is_table() ? has_sub : has_plain) = true;
  // A section with only sub-sections needs no header of its own; an empty one
  // does, or the table would vanish.
  if (!path.empty() && (has_plain || !has_sub)) {
    if (auto r = w.table_header(path); !r) return r;
  }
  // Plain values must come before any sub-table: after a header such as [a.b], a key would belong
  // to that table and not to this one.
  for (size_t i = 0; i < table.items.size(); ++i) {
    const Value& item = table.items[i];
    if (item.is_table()) continue;
    if (item.is_array() && !item.items.empty()) {
      std::vector<std::string> elements;
      for (const Value& e : item.items) {
        auto f = format_inline(e);
        if (!f) return std::unexpected(f.error());
        elements.push_back(std::move(*f));
      }
      if (auto r = w.array(table.keys[i], elements); !r) return r;
      continue;
    }
    auto f = format_inline(item);
    if (!f) return std::unexpected(f.error());
    if (auto r = w.value(table.keys[i], *f); !r) return r;
  }
  for (size_t i = 0; i < table.items.size(); ++i) {
    if (!table.items[i].is_table()) continue;
    path.push_back(table.keys[i]);
    auto r = write_section(w, table.items[i], path);
    // Popped before the result is looked at, so the path is restored on failure too.
    path.pop_back();
    if (!r) return r;
  }
  return {};
}

}  // namespace

Result<std::string> write_document(const Value& table) {
  if (!table.is_table()) return fail("a TOML document must be a table");
  Writer w;
  std::vector<std::string_view> path;
  if (auto r = write_section(w, table, path); !r) return std::unexpected(r.error());
  // Some documents that read write back in a form that does not (a deep
  // dotted key inside an array of tables becomes nested inline tables past
  // the reader's limit): such a text is never handed out to be saved.
  if (auto back = parse(w.text()); !back) return fail("the text would not read back: " + back.error().one_line());
  return w.text();
}

}  // namespace vk::toml
