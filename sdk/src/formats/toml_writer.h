// Pieces for writing TOML text in a layout of our own choosing (the TOML
// library would sort keys and pick its own layout).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"
#include "formats/toml_value.h"

namespace vk::toml {

// True for keys written without quotes: [A-Za-z0-9_-]+.
bool is_bare_key(std::string_view key);

// A key as written: bare when it may be, else quoted.
Result<std::string> format_key(std::string_view key);

// A basic string with escapes; fails for text that is not UTF-8.
Result<std::string> format_string(std::string_view text);

// The shortest decimal that reads back to the same float, with ".0" for whole numbers.
std::string format_f32(float value);
std::string format_f64(double value);

// A value as written after "key = ": arrays on one line, tables as inline
// tables, date-times in their TOML form. Fails for text that is not UTF-8.
Result<std::string> format_inline(const Value& v);

// Collects lines in the layout rules of the program's files.
class Writer {
 public:
  // "key = value" with the value already formatted.
  Result<void> value(std::string_view key, std::string_view formatted);
  Result<void> string(std::string_view key, std::string_view text);
  Result<void> boolean(std::string_view key, bool v);
  Result<void> integer(std::string_view key, long long v);
  // Fewer than two elements on one line; else one element a line, indented
  // by four spaces and followed by a comma, and the bracket on its own line.
  Result<void> array(std::string_view key, const std::vector<std::string>& formatted_elements);
  // "[a.b]" or "[[a.b]]" from the parts of a dotted key, with a blank line before it
  // unless it is the first line.
  Result<void> table_header(const std::vector<std::string_view>& parts, bool array_of_tables = false);
  void blank_line();

  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

// A whole table as a document: its plain values first, keys in byte order,
// then each sub-table as its own section ("[a]", "[a.b]"), again in key
// order. Arrays, also arrays of tables, are written as values. Reads back to
// the same values; comments and the original layout are not kept. Fails when
// the text would not read back (values nested too deep for the reader).
Result<std::string> write_document(const Value& table);

}  // namespace vk::toml
