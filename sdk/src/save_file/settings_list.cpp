/*
 * Builds the settings list by decrypting the save, walking each settings object's raw property
 * bytes, and filling the gaps from the parsed summary. The walk comes first because it knows byte
 * offsets, so its rows can be editable. The summary pass then adds only (category, name) pairs
 * that the walk did not produce, all read-only. Both passes append to one vector of rows, and a
 * shared set of known pairs keeps the second from repeating the first. Raw gamepad rows are
 * dropped before the readable bindings are read, and sorting comes last so that it covers rows
 * from every source.
 */
#include "save_file/settings_list.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>

#include "save_file/binary_parser.h"
#include "save_file/file_io.h"
#include "save_file/input_bindings.h"
#include "save_file/setting_names.h"
#include "save_file/settings_records.h"
#include "save_file/summary.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::save_file {
namespace fs = std::filesystem;
namespace {

// Returns a bare std::unexpected rather than a result, so the same helper can be returned from
// functions with different SdkResult value types.
std::unexpected<SdkError> parse_error(std::string message) { return std::unexpected(SdkError::parse(std::move(message))); }

template <class T>
std::optional<T> read_le(std::string_view data, size_t at) {
  // The position is compared with the size first because the subtraction is unsigned: with 10
  // bytes and at = 12 it would wrap to a huge number and let the read through.
  if (at > data.size() || data.size() - at < sizeof(T)) return std::nullopt;
  T value{};
  std::memcpy(&value, data.data() + at, sizeof(T));  // the host is little-endian like the file
  return value;
}

// A number as the JSON writer prints it: shortest round-trip digits, ".0" on
// whole numbers, an exponent only for very large or very small magnitudes.
std::string json_float_text(double value) {
  // JSON has no spelling for NaN or infinity. Returning here also guarantees that the text below
  // contains an 'e' to split on.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // The magnitude is formatted without its sign, which is put back later from signbit, so negative
  // zero comes out as "-0.0".
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int len = static_cast<int>(digits.size());
  // The exponent text carries a sign, as in "+03", which atoi accepts. For 1500 the scientific
  // form is "1.5e+03", giving digits "15", len 2 and point 4.
  const int point = std::atoi(std::string(sci.substr(e_pos + 1)).c_str()) + 1;  // digits before the point

  std::string out = std::signbit(value) ? "-" : "";
  // Whole numbers are padded with zeros up to the point: digits "15" with point 4 give "1500.0".
  // Zero has digits "0" and point 1, so it becomes "0.0".
  if (point >= len && point <= 16) {
    out += digits;
    out.append(static_cast<size_t>(point - len), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The point falls inside the digits here: 12.5 has digits "125" and point 2, which splits into
    // "12" and "5".
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Small fractions get -point zeros after "0.": 0.00012 has digits "12" and point -3, giving
    // "0.00012". The smallest magnitude written this way is 0.00001; 0.000001 has point -5 and
    // becomes "1e-6".
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += fmt::format("e{}", point - 1);
  }
  return out;
}

std::string json_string_text(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative, pass the
    // test for control characters and be escaped. As unsigned values they are copied through,
    // which keeps UTF-8 text intact.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) out += fmt::format("\\u{:04x}", c);
        else out += ch;
    }
  }
  return out + '"';
}

// The JSON text of a value that is not an array or a map.
std::string json_scalar_text(const SaveValue& v) {
  if (const bool* b = v.as_bool()) return *b ? "true" : "false";
  if (const int64_t* i = v.as_i64()) return std::to_string(*i);
  if (const uint64_t* u = v.as_u64()) return std::to_string(*u);
  if (const double* d = v.as_f64()) return json_float_text(*d);
  if (const std::string* s = v.as_string()) return json_string_text(*s);
  return "null";
}

bool is_container(const SaveValue& v) { return v.as_array() != nullptr || v.as_map() != nullptr; }

// The set insertion is both the test and the record, so the first value listed under a (category,
// name) pair wins. The object index is not part of the pair: a same-named value from another
// object in that category is dropped too.
void add_read_only_row(std::vector<SaveSetting>& rows, SettingKeys& known, size_t object_index,
                       std::string_view category, std::string_view name, std::string text) {
  if (!known.emplace(std::string(category), std::string(name)).second) return;
  push_save_setting(rows, object_index, category, std::string(name), std::move(text), SaveEditorKind::ReadOnly, 0);
}

// Hidden members ("__type", "__parse_error", ...) and the raw binding list,
// which the readable binding rows stand in for.
bool skip_member(std::string_view key) {
  if (key.size() >= 2 && key.starts_with("__")) return true;
  return text::icontains_ascii(key, "gamepadbinding");
}

// Works in mutual recursion with add_read_only_settings, which calls back here for nested maps. An
// empty name marks the top level, so "MaxFPS" is listed as "Max FPS" there and as "Parent / Max
// FPS" under "Parent".
void add_read_only_map(std::vector<SaveSetting>& rows, SettingKeys& known, size_t object_index,
                       std::string_view category, std::string_view name, const SaveMap& map) {
  for (const auto& entry : map) {
    if (skip_member(entry.key)) continue;
    std::string child = humanize_property_name(entry.key);
    if (!name.empty()) child = fmt::format("{} / {}", name, child);
    add_read_only_settings(rows, known, object_index, category, child, entry.value);
  }
}

// Holds what stays the same during one walk, so the recursion passes only the range, prefix and
// depth. It borrows the bytes, the category, the row vector and the budget, which must all outlive
// it.
struct Walker {
  std::string_view p;  // the property data; every bound is checked against all of it
  size_t object_index;
  std::string_view category;
  std::vector<SaveSetting>& rows;
  ReadBudget* budget;

  std::unexpected<SdkError> out_of_range(std::string_view kind, size_t at) const {
    return parse_error(fmt::format("{} out of range at {}", kind, at));
  }

  // Charges the budget for the bytes each string takes up, length prefix included. Once the budget
  // is exhausted every later string read fails before touching the data. A null budget turns the
  // accounting off.
  ReadResult<std::string> fstring(size_t at) const {
    if (budget && budget->exhausted()) return std::unexpected(std::string(kBudgetMessage));
    auto s = read_fstring(p, at);
    if (s && budget && !budget->spend(s->next - at)) return std::unexpected(std::string(kBudgetMessage));
    return s;
  }

  void push(std::string name, std::string value, SaveEditorKind kind, uint64_t offset) {
    push_save_setting(rows, object_index, category, std::move(name), std::move(value), kind, offset);
  }

  // The three float components of a Vector or Rotator at d.
  SdkResult<void> components(const std::string& full, size_t d, const std::string_view (&names)[3]) {
    // Each component becomes its own editable row with its own offset: for d = 100 they lie at
    // 100, 104 and 108. If the data ends partway, the rows already pushed remain.
    for (size_t i = 0; i < 3; ++i) {
      size_t at = d + 4 * i;
      auto f = read_le<float>(p, at);
      if (!f) return parse_error("unexpected end of save file");
      push(fmt::format("{} / {}", full, names[i]), save_float_text(*f), SaveEditorKind::Float, at);
    }
    return {};
  }

  // Reads properties laid out as name, type, 32-bit size, 32-bit index and value, until a property
  // named "None" or the end of the range. Both endings count as success. Every branch must leave o
  // at the start of the next property, since one wrong step makes the following bytes read as a
  // name.
  SdkResult<void> walk(size_t start, size_t end, std::string_view prefix, int depth) {
    if (depth > kMaxNesting)
      return parse_error(fmt::format("property lists nested deeper than {} at {}", kMaxNesting, start));
    size_t o = start;
    while (o < end) {
      auto name = fstring(o);
      if (!name) return parse_error(name.error());
      if (name->value == "None") return {};
      auto type = fstring(name->next);
      if (!type) return parse_error(type.error());
      // The last branch below takes whatever type no earlier branch handles, so it relies on this
      // check. A type newly accepted by is_property_type would be skipped by its size until it
      // gets a branch of its own.
      if (!is_property_type(type->value)) return parse_error(fmt::format("unsupported nested property {}", name->value));
      const size_t t = type->next;
      auto size = read_le<int32_t>(p, t);
      if (!size) return out_of_range("i32", t);
      auto index = read_le<int32_t>(p, t + 4);
      if (!index) return out_of_range("i32", t + 4);
      // The size is later cast to size_t, where a negative number would turn into an enormous
      // skip.
      if (*size < 0) return parse_error("negative property length");
      const size_t v = t + 8;

      std::string full = humanize_property_name(name->value);
      // Index 0 adds no suffix, so a property "Foo" with index 2 under the prefix "Bar" is listed
      // as "Bar / Foo [2]".
      if (*index != 0) full = fmt::format("{} [{}]", full, *index);
      if (!prefix.empty()) full = fmt::format("{} / {}", prefix, full);

      const std::string& ty = type->value;
      if (ty == "IntProperty") {
        auto i = read_le<int32_t>(p, v);
        if (!i) return out_of_range("i32", v);
        push(full, std::to_string(*i), SaveEditorKind::Integer, v);
        o = v + 4;
      } else if (ty == "BoolProperty") {
        // A boolean's value is the single byte right after the header. The stored size plays no
        // part in stepping over it.
        if (v >= p.size()) return parse_error("unexpected end of save file");
        push(full, p[v] != 0 ? "true" : "false", SaveEditorKind::Boolean, v);
        o = v + 1;
      } else if (ty == "FloatProperty") {
        auto f = read_le<float>(p, v);
        if (!f) return parse_error("unexpected end of save file");
        push(full, save_float_text(*f), SaveEditorKind::Float, v);
        o = v + 4;
      } else if (ty == "ByteProperty") {
        auto enum_name = fstring(v);
        if (!enum_name) return parse_error(enum_name.error());
        const size_t a = enum_name->next;
        // An enum name of "None" means a plain number in one byte, which can be edited in place.
        // With any other name the value is a second string, and it is listed read-only.
        if (enum_name->value == "None") {
          if (a >= p.size()) return parse_error("unexpected end of save file");
          push(full, std::to_string(static_cast<unsigned char>(p[a])), SaveEditorKind::Byte, a);
          o = a + 1;
        } else {
          auto value = fstring(a);
          if (!value) return parse_error(value.error());
          push(full, std::move(value->value), SaveEditorKind::ReadOnly, v);
          o = value->next;
        }
      } else if (ty == "StrProperty" || ty == "NameProperty") {
        auto value = fstring(v);
        if (!value) return parse_error(value.error());
        push(full, std::move(value->value), SaveEditorKind::ReadOnly, v);
        o = value->next;
      } else if (ty == "QWordProperty") {
        auto q = read_le<uint64_t>(p, v);
        if (!q) return out_of_range("u64", v);
        push(full, std::to_string(*q), SaveEditorKind::ReadOnly, v);
        o = v + 8;
      } else if (ty == "ObjectProperty") {
        auto i = read_le<int32_t>(p, v);
        if (!i) return out_of_range("i32", v);
        push(full, std::to_string(*i), SaveEditorKind::ReadOnly, v);
        o = v + 4;
      } else if (ty == "StructProperty") {
        auto struct_name = fstring(v);
        if (!struct_name) return parse_error(struct_name.error());
        const size_t d = struct_name->next;
        static constexpr std::string_view kVector[3] = {"X", "Y", "Z"};
        static constexpr std::string_view kRotator[3] = {"Pitch", "Yaw", "Roll"};
        if (struct_name->value == "Vector") {
          if (auto r = components(full, d, kVector); !r) return r;
        } else if (struct_name->value == "Rotator") {
          if (auto r = components(full, d, kRotator); !r) return r;
        } else {
          // Here e is the struct's end, counted from v where its name begins. The comparison
          // catches wrap-around where size_t is 32 bits wide.
          const size_t e = v + static_cast<size_t>(*size);
          if (e < v) return parse_error("struct length overflow");
          // A struct with no bytes after its name, or one that claims to run past the enclosing
          // range, gets no rows of its own but is still stepped over by its size.
          if (d < e && e <= end) {
            if (auto r = walk(d, e, full, depth + 1); !r) return r;
          }
        }
        // The size counts the struct's name too, so this skips the whole struct.
        o = v + static_cast<size_t>(*size);
      } else {  // ArrayProperty: its elements have no fixed layout to edit in place
        o = v + static_cast<size_t>(*size);
      }
    }
    return {};
  }
};

}  // namespace

// The file starts with a 32-bit payload length, then four bytes not examined here, then the
// payload at offset 8. The length is validated before the key is fetched, so a malformed file is
// reported as such even when no key is available.
SdkResult<SaveBlock> read_save_block(const fs::path& save_path) {
  auto file = files::read_bytes(save_path);
  if (!file) return std::unexpected(SdkError::io(file.error()));
  auto len = read_le<uint32_t>(*file, 0);
  if (!len) return parse_error("u32 out of range at 0");
  // The sum is done in 64 bits because a length of 0xFFFFFFFF plus 8 would wrap to 7 in 32 bits
  // and pass for almost any file.
  if (file->size() < uint64_t{*len} + 8) return parse_error("unexpected end of save file");
  if (*len == 0 || *len % 16 != 0) return parse_error("invalid encrypted payload");
  auto key = configured_save_key();
  if (!key) return std::unexpected(key.error());
  std::string payload = decrypt_save_payload(std::string_view(*file).substr(8, *len), *key);
  // The file's bytes may be moved only now: the decryption above reads them through a view.
  return SaveBlock{std::move(*file), std::move(payload)};
}

SdkResult<void> walk_setting_properties(std::string_view property_data, size_t start, size_t end, size_t object_index,
                                        std::string_view category, std::string_view prefix,
                                        std::vector<SaveSetting>& rows, ReadBudget* budget) {
  Walker walker{property_data, object_index, category, rows, budget};
  return walker.walk(start, end, prefix, 0);
}

// The id is derived from the offset, so rows listed with offset 0 share one id per object, such as
// "3:0", and cannot be told apart by it.
void push_save_setting(std::vector<SaveSetting>& rows, size_t object_index, std::string_view category,
                       std::string name, std::string value, SaveEditorKind kind, uint64_t byte_offset) {
  rows.push_back(SaveSetting{fmt::format("{}:{}", object_index, byte_offset), std::string(category), std::move(name),
                             std::move(value), byte_offset, kind});
}

SettingKeys collect_setting_keys(const std::vector<SaveSetting>& rows) {
  SettingKeys keys;
  for (const auto& row : rows) keys.emplace(row.category, row.name);
  return keys;
}

// A null adds no row, while an empty array adds one with empty text. A string standing alone is
// shown as it is, but strings inside an array are quoted as in JSON.
void add_read_only_settings(std::vector<SaveSetting>& rows, SettingKeys& known, size_t object_index,
                            std::string_view category, std::string_view name, const SaveValue& value) {
  if (value.is_null()) return;
  if (const SaveMap* map = value.as_map()) {
    add_read_only_map(rows, known, object_index, category, name, *map);
    return;
  }
  if (const SaveArray* array = value.as_array()) {
    // One map or array among the elements is enough to list each element separately. Names then
    // count from 1, unlike the stored property index in the walk, where "[1]" follows an
    // unnumbered first element.
    if (std::any_of(array->begin(), array->end(), is_container)) {
      for (size_t i = 0; i < array->size(); ++i)
        add_read_only_settings(rows, known, object_index, category, fmt::format("{} [{}]", name, i + 1), (*array)[i]);
      return;
    }
    std::string joined;
    for (size_t i = 0; i < array->size(); ++i) {
      if (i > 0) joined += ", ";
      joined += json_scalar_text((*array)[i]);
    }
    add_read_only_row(rows, known, object_index, category, name, std::move(joined));
    return;
  }
  const std::string* s = value.as_string();
  add_read_only_row(rows, known, object_index, category, name, s ? *s : json_scalar_text(value));
}

void drop_gamepad_binding_rows(std::vector<SaveSetting>& rows) {
  std::erase_if(rows, [](const SaveSetting& row) {
    return row.category == "Controller" && row.name.starts_with("Gamepad Bindings");
  });
}

SdkResult<std::vector<SaveSetting>> list_save_settings(const fs::path& save_path) {
  auto block = read_save_block(save_path);
  if (!block) return std::unexpected(block.error());
  const std::string_view d = block->payload;

  auto n_word = read_le<int32_t>(d, 20);
  if (!n_word) return parse_error("i32 out of range at 20");
  // Also rejects negative lengths, so the cast and the n - 4 below cannot wrap.
  if (*n_word < 4) return parse_error("invalid save data length");
  const size_t n = static_cast<size_t>(*n_word);
  // Guarantees that the property data is present in full. With n = 104 it fills bytes 24 to 123 of
  // the payload, the object count is at 124 and the table starts at 128.
  if (d.size() < n + 20) return parse_error("unexpected end of save file");
  const std::string_view p = d.substr(24, n - 4);
  auto count = read_le<uint32_t>(d, n + 20);
  if (!count) return parse_error(fmt::format("i32 out of range at {}", n + 20));
  if (*count > kMaxSettingsObjects) return parse_error("invalid object table");

  struct Entry {
    std::string class_name;
    uint32_t offset;
  };
  std::vector<Entry> entries;  // grows only as entries are actually read
  size_t pos = n + 24;
  for (uint32_t k = 0; k < *count; ++k) {
    auto class_name = read_fstring(d, pos);
    if (!class_name) return parse_error(class_name.error());
    auto offset = read_le<uint32_t>(d, class_name->next);
    if (!offset) return parse_error(fmt::format("u32 out of range at {}", class_name->next));
    entries.push_back(Entry{std::move(class_name->value), *offset});
    pos = class_name->next + 8;  // the word after the offset is not used here
  }

  std::vector<SaveSetting> rows;
  // One budget covers all objects, because table offsets come from the file and ranges of
  // different objects may overlap.
  ReadBudget budget(p.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    auto category = save_settings_category(entries[k].class_name);
    if (!category) continue;
    const uint64_t data_end = n - 4;
    // An object ends 4 bytes before the next table entry's offset, and the last one ends with the
    // property data. The subtraction is signed and clamped, so a next offset of 3 gives 0 rather
    // than wrapping.
    const uint64_t end =
        k + 1 < entries.size() ? static_cast<uint64_t>(std::max<int64_t>(int64_t{entries[k + 1].offset} - 4, 0)) : data_end;
    // Offsets that are out of range or out of order cost only this object its walk: 500 followed
    // by 200 gives an end of 196 and is skipped.
    if (end > data_end || entries[k].offset >= end) continue;
    auto walked = walk_setting_properties(p, entries[k].offset, end, k, *category, "", rows, &budget);
    // A failed walk does not fail the listing. Its rows so far are kept, and the summary pass can
    // still supply the values it did not reach.
    if (!walked) spdlog::debug("settings walk of object {} stopped: {}", k, walked.error().message);
  }

  // Must run after all walks and before the summary pass, or read-only copies of editable rows
  // would be added. If the summary cannot be read, the list goes on with the walked rows alone.
  SettingKeys known = collect_setting_keys(rows);
  if (auto summary = read_save_summary(save_path, false)) {
    auto views = save_object_views(*summary);
    for (size_t l = 0; l < views.size(); ++l) {
      auto category = save_settings_category(views[l].type_name);
      if (category) add_read_only_map(rows, known, l, *category, "", views[l].properties);
    }
  }

  drop_gamepad_binding_rows(rows);
  read_ta_input_bindings(save_path, rows);
  // Walked rows are not checked for duplicates, so equal pairs can occur. The stable sort keeps
  // those in the order they were appended.
  std::stable_sort(rows.begin(), rows.end(), [](const SaveSetting& a, const SaveSetting& b) {
    return std::tie(a.category, a.name) < std::tie(b.category, b.name);
  });
  return rows;
}

}  // namespace vk::save_file
