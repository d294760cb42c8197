/*
 * Turns the tagged bytes of a save payload into SaveMap and SaveValue trees. One recursive Parser
 * does the work: list reads a name and a type, value_of picks a reader by type, and structs and
 * guessed array elements lead back into list for nested data. Readers take an offset and return
 * the one just after what they read, so a guess can be dropped by simply going on from an earlier
 * offset. Failures travel as Fail, whose hard flag tells a wrong guess from a read that must stop;
 * the public functions pass on only its message. The state that changes across calls is the
 * ReadBudget, which a caller may share between several reads.
 */
#include "save_file/binary_parser.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "utils/text.h"

namespace vk::save_file {

namespace {

// A 1000-byte buffer gets 4096 + 4 * 1000 = 8096 units. The base keeps very small buffers from
// running out at once.
constexpr size_t kBudgetPerByte = 4;
constexpr size_t kBudgetBase = 4096;
// Strings cost one unit per this many bytes on top of their one, so the text
// a read may copy stays proportional to the budget.
constexpr size_t kBytesPerUnit = 32;

// A failure inside the reader. Hard failures (nesting too deep, budget spent)
// pass through the array element guesses that otherwise swallow failures.
struct Fail {
  std::string message;
  bool hard = false;
};

template <class T>
using R = std::expected<Read<T>, Fail>;

std::unexpected<Fail> soft(std::string message) { return std::unexpected(Fail{std::move(message), false}); }
std::unexpected<Fail> hard(std::string message) { return std::unexpected(Fail{std::move(message), true}); }

// Subtracts only once offset is known to be inside the data, so a huge offset or n cannot wrap
// around and pass. An offset equal to the size passes only for n = 0.
bool has(std::string_view data, size_t offset, size_t n) { return offset <= data.size() && data.size() - offset >= n; }

// Has no bounds check: the caller must have checked four bytes with has. The bytes 01 02 00 00
// give 0x0201 = 513. The cast to uint8_t keeps a char of 0x80 or more from spreading its sign bit
// over the higher bytes.
uint32_t le32(std::string_view data, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data[offset + static_cast<size_t>(i)]);
  return v;
}

uint64_t le64(std::string_view data, size_t offset) {
  return uint64_t{le32(data, offset)} | (uint64_t{le32(data, offset + 4)} << 32);
}

std::optional<int32_t> get_i32(std::string_view data, size_t offset) {
  if (!has(data, offset, 4)) return std::nullopt;
  return static_cast<int32_t>(le32(data, offset));
}

std::optional<uint32_t> get_u32(std::string_view data, size_t offset) {
  if (!has(data, offset, 4)) return std::nullopt;
  return le32(data, offset);
}

std::optional<float> get_f32(std::string_view data, size_t offset) {
  if (!has(data, offset, 4)) return std::nullopt;
  return std::bit_cast<float>(le32(data, offset));
}

// The game stores floats as f32; six decimals keep what the settings mean
// without the binary noise (0.1f reads as 0.1).
SaveValue rounded_float(float f) {
  double v = std::round(static_cast<double>(f) * 1e6) / 1e6;
  // NaN and infinities come through the rounding unchanged and are stored as null instead of a
  // number.
  if (!std::isfinite(v)) return SaveValue(nullptr);
  return SaveValue(v);
}

// Each of the four words is read little-endian, so the bytes 01 00 00 00 print as 00000001. The
// caller must have checked that 16 bytes are there.
std::string guid_text(std::string_view data, size_t q) {
  return fmt::format("{:08X}-{:08X}-{:08X}-{:08X}", le32(data, q), le32(data, q + 4), le32(data, q + 8),
                     le32(data, q + 12));
}

// A Latin-1 byte is its own code point and takes at most two bytes in UTF-8, hence the doubled
// reserve.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) text::append_utf8(out, static_cast<uint8_t>(c));
  return out;
}

class Parser {
 public:
  Parser(std::string_view data, ReadBudget& budget) : data_(data), budget_(budget) {}

  // Returns the failure to pass on, or nothing when the read may continue. The failure is hard, so
  // the guesses in element cannot take a spent budget for a wrong guess.
  std::optional<Fail> spend(size_t units) {
    if (budget_.spend(units)) return std::nullopt;
    return Fail{std::string(kBudgetMessage), true};
  }

  // The sign of the length picks the encoding: above zero it counts bytes including the
  // terminator, below zero it counts UTF-16 units, and zero is an empty string with no body. The
  // length 5 followed by "None" and a zero byte gives "None" and next = offset + 9.
  R<std::string> fstring(size_t offset) {
    auto n = get_i32(data_, offset);
    if (!n) return soft(fmt::format("i32 out of range at {}", offset));
    size_t body = offset + 4;
    if (*n == 0) {
      if (auto f = spend(1)) return std::unexpected(*f);
      return Read<std::string>{std::string(), body};
    }
    if (*n > 0) {
      size_t len = static_cast<size_t>(*n);
      if (!has(data_, body, len)) return soft(fmt::format("narrow string out of range at {}", body));
      // The terminator check also serves element, which relies on this reader to refuse bytes that
      // are not a string. len is at least 1 here, so the index is valid.
      if (data_[body + len - 1] != '\0') return soft(fmt::format("unterminated narrow string at {}", body));
      // Paid before the text is copied; a 320-byte string costs 1 + 320 / 32 = 11 units.
      if (auto f = spend(1 + len / kBytesPerUnit)) return std::unexpected(*f);
      std::string_view bytes = data_.substr(body, len - 1);
      // Bytes that are not valid UTF-8 are taken as Latin-1, so a lone E9 becomes C3 A9.
      std::string textv = text::is_valid_utf8(bytes) ? std::string(bytes) : latin1_to_utf8(bytes);
      return Read<std::string>{std::move(textv), body + len};
    }
    // Widened before negating, because the negative of -2147483648 does not fit in 32 bits.
    size_t units = static_cast<size_t>(-static_cast<int64_t>(*n));
    if (!has(data_, body, units * 2)) return soft(fmt::format("utf16 string out of range at {}", body));
    if (auto f = spend(1 + units * 2 / kBytesPerUnit)) return std::unexpected(*f);
    size_t end = body + units * 2;
    size_t count = units;
    auto unit = [&](size_t i) {
      return static_cast<uint16_t>(static_cast<uint8_t>(data_[body + 2 * i]) |
                                   (static_cast<uint8_t>(data_[body + 2 * i + 1]) << 8));
    };
    // Unlike the narrow form, a UTF-16 string may lack its terminator. Only count shrinks; end
    // still follows the stored length, so the next read starts in the right place.
    if (unit(count - 1) == 0) --count;
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      uint16_t u = unit(i);
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra ++i below steps over the second half.
        char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{unit(i + 1)} - 0xDC00);
        text::append_utf8(out, cp);
        ++i;
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        return soft("utf16 decode: invalid utf-16: lone surrogate found");
      } else {
        text::append_utf8(out, u);
      }
    }
    return Read<std::string>{std::move(out), end};
  }

  R<int32_t> i32(size_t offset) {
    auto v = get_i32(data_, offset);
    if (!v) return soft(fmt::format("i32 out of range at {}", offset));
    return Read<int32_t>{*v, offset + 4};
  }

  // Reads records of name, type, size, index and value until the name "None". A name seen once
  // with index 0 is stored directly; repeated names and nonzero indexes are collected in groups
  // and turned into arrays at the end. Depth grows by one for each list inside another, and the
  // failure for too much of it is hard so that no guess can retry it.
  R<SaveMap> list(size_t start, int depth) {
    if (depth > kMaxNesting) return hard(fmt::format("property lists nested deeper than {} at {}", kMaxNesting, start));
    struct Group {
      std::string name;
      // Ordered by index, so the finished array is ascending whatever the order of the records.
      std::map<int32_t, SaveValue> values;
    };
    SaveMap result;
    std::vector<Group> groups;
    // Holds positions rather than pointers, since groups may move its elements when it grows.
    std::unordered_map<std::string, size_t> group_of;
    auto group = [&](const std::string& name) -> Group& {
      auto [it, added] = group_of.emplace(name, groups.size());
      if (added) groups.push_back(Group{name, {}});
      return groups[it->second];
    };

    size_t pos = start;
    for (;;) {
      if (auto f = spend(1)) return std::unexpected(*f);
      auto name = fstring(pos);
      if (!name) return std::unexpected(name.error());
      // The closing "None" has no type after it, so it must be tested before the next string is
      // read.
      if (name->value == "None") {
        pos = name->next;
        break;
      }
      auto type = fstring(name->next);
      if (!type) return std::unexpected(type.error());
      int32_t index = 0;
      SaveValue value;
      if (is_property_type(type->value)) {
        auto size = i32(type->next);
        if (!size) return std::unexpected(size.error());
        auto idx = i32(size->next);
        if (!idx) return std::unexpected(idx.error());
        // The size matters only to arrays. The other types find their own end, and the position
        // moves on by v->next, not by size.
        auto v = value_of(idx->next, type->value, size->value, depth);
        if (!v) return std::unexpected(v.error());
        index = idx->value;
        value = std::move(v->value);
        pos = v->next;
      } else {
        // Not a property type: the name starts an object whose list follows it
        // directly, so the string just read was that list's first name.
        auto nested = list(name->next, depth + 1);
        if (!nested) return std::unexpected(nested.error());
        nested->value.insert("__type", SaveValue(name->value));
        value = SaveValue(std::move(nested->value));
        pos = nested->next;
      }
      std::string& key = name->value;
      // Say A comes with index 0, then 1, then 3. The first goes into result, the others into the
      // group for A. If index 1 came first, the later index 0 would join the group because
      // group_of already knows the name.
      if (index != 0) {
        group(key).values.insert_or_assign(index, std::move(value));
      } else if (!group_of.contains(key) && !result.contains(key)) {
        result.insert(std::move(key), std::move(value));
      } else {
        group(key).values.insert_or_assign(0, std::move(value));
      }
    }

    for (auto& g : groups) {
      // Moves the value stored directly back into slot 0, replacing one the group may hold there.
      // Values 5, 7 and 9 at indexes 0, 1 and 3 become [5, 7, 9]: gaps close up, so array
      // positions need not equal the stored indexes.
      if (auto first = result.remove(g.name)) g.values.insert_or_assign(0, std::move(*first));
      SaveArray items;
      items.reserve(g.values.size());
      for (auto& [idx, v] : g.values) items.push_back(std::move(v));
      result.insert(std::move(g.name), SaveValue(std::move(items)));
    }
    return Read<SaveMap>{std::move(result), pos};
  }

  // Expects p just past the record's size and index. Only array_value uses size, and only structs
  // and arrays pass depth on, unchanged; it is raised where a new list begins.
  R<SaveValue> value_of(size_t p, std::string_view type, int32_t size, int depth) {
    if (type == "IntProperty" || type == "ObjectProperty") {
      auto v = i32(p);
      if (!v) return std::unexpected(v.error());
      return Read<SaveValue>{SaveValue(v->value), v->next};
    }
    if (type == "StrProperty" || type == "NameProperty") {
      auto s = fstring(p);
      if (!s) return std::unexpected(s.error());
      return Read<SaveValue>{SaveValue(std::move(s->value)), s->next};
    }
    if (type == "BoolProperty") {
      if (!has(data_, p, 1)) return soft(fmt::format("bool out of range at {}", p));
      return Read<SaveValue>{SaveValue(data_[p] != '\0'), p + 1};
    }
    // The value starts with an enum name. "None" there means a single raw byte follows; with
    // another name the value is a second string, and the enum name itself is not kept.
    if (type == "ByteProperty") {
      auto enum_name = fstring(p);
      if (!enum_name) return std::unexpected(enum_name.error());
      size_t a = enum_name->next;
      if (enum_name->value == "None") {
        if (!has(data_, a, 1)) return soft(fmt::format("byte out of range at {}", a));
        return Read<SaveValue>{SaveValue(static_cast<uint8_t>(data_[a])), a + 1};
      }
      auto s = fstring(a);
      if (!s) return std::unexpected(s.error());
      return Read<SaveValue>{SaveValue(std::move(s->value)), s->next};
    }
    if (type == "QWordProperty") {
      if (!has(data_, p, 8)) return soft(fmt::format("u64 out of range at {}", p));
      return Read<SaveValue>{SaveValue(le64(data_, p)), p + 8};
    }
    if (type == "FloatProperty") {
      auto f = get_f32(data_, p);
      if (!f) return soft(fmt::format("f32 out of range at {}", p));
      return Read<SaveValue>{rounded_float(*f), p + 4};
    }
    if (type == "StructProperty") return struct_value(p, depth);
    if (type == "ArrayProperty") return array_value(p, size, depth);
    // list tests the type with is_property_type first, so an unknown type gets here only through
    // read_property_value.
    return soft(fmt::format("Unknown tag {} at offset {}", text::debug_quoted(type), p));
  }

  R<SaveValue> three_floats(size_t q, std::array<const char*, 3> names, const char* type_name) {
    SaveMap m;
    for (size_t i = 0; i < 3; ++i) {
      auto f = get_f32(data_, q + 4 * i);
      if (!f) return soft(fmt::format("f32 out of range at {}", q + 4 * i));
      m.insert(names[i], rounded_float(*f));
    }
    m.insert("__type", SaveValue(type_name));
    return Read<SaveValue>{SaveValue(std::move(m)), q + 12};
  }

  // Vector, Rotator and Guid are stored as bare words of 12, 12 and 16 bytes with no names or
  // "None". Every other struct is read as a property list and keeps its name under "__type".
  R<SaveValue> struct_value(size_t p, int depth) {
    auto name = fstring(p);
    if (!name) return std::unexpected(name.error());
    size_t q = name->next;
    if (name->value == "Vector") return three_floats(q, {"x", "y", "z"}, "Vector");
    if (name->value == "Rotator") return three_floats(q, {"pitch", "yaw", "roll"}, "Rotator");
    if (name->value == "Guid") {
      for (size_t i = 0; i < 4; ++i) {
        if (!has(data_, q + 4 * i, 4)) return soft(fmt::format("u32 out of range at {}", q + 4 * i));
      }
      return Read<SaveValue>{SaveValue(guid_text(data_, q)), q + 16};
    }
    auto marker = get_u32(data_, q);
    if (!marker) return soft(fmt::format("u32 out of range at {}", q));
    // A word of 0xFFFFFFFF before the list is a marker to step over. With any other value the word
    // is already the length of the first name, so the list starts at q itself.
    auto nested = list(*marker == 0xFFFFFFFFu ? q + 4 : q, depth + 1);
    if (!nested) return std::unexpected(nested.error());
    nested->value.insert("__type", SaveValue(std::move(name->value)));
    return Read<SaveValue>{SaveValue(std::move(nested->value)), nested->next};
  }

  // Works out the element width from the record size, which includes the 4-byte count: size 44
  // with 10 elements gives (44 - 4) / 10 = 4, read as i32. Widths 1 and 8 are read as bytes and
  // u64; for the rest each element is guessed from its own bytes.
  R<SaveValue> array_value(size_t p, int32_t size, int depth) {
    auto count = i32(p);
    if (!count) return std::unexpected(count.error());
    size_t e = p + 4;
    if (count->value <= 0) return Read<SaveValue>{SaveValue(SaveArray{}), e};
    uint32_t n = static_cast<uint32_t>(count->value);
    uint32_t width = size <= 4 ? 0 : (static_cast<uint32_t>(size) - 4) / n;
    // Never reserve more elements than the remaining bytes could hold.
    size_t room = e <= data_.size() ? data_.size() - e : 0;
    // A guessed element takes at least 4 bytes, a string length or an integer. With 100 bytes
    // left, a count of two billion therefore reserves 25 places.
    size_t per = (width == 1 || width == 4 || width == 8) ? width : 4;
    SaveArray items;
    items.reserve(std::min<size_t>(n, room / per));
    for (uint32_t k = 0; k < n; ++k) {
      if (auto f = spend(1)) return std::unexpected(*f);
      if (width == 1) {
        if (!has(data_, e, 1)) return soft(fmt::format("byte array out of range at {}", e));
        items.emplace_back(static_cast<uint8_t>(data_[e]));
        e += 1;
      } else if (width == 4) {
        auto v = i32(e);
        if (!v) return std::unexpected(v.error());
        items.emplace_back(v->value);
        e = v->next;
      } else if (width == 8) {
        if (!has(data_, e, 8)) return soft(fmt::format("u64 out of range at {}", e));
        items.emplace_back(le64(data_, e));
        e += 8;
      } else {
        auto el = element(e, depth);
        if (!el) return std::unexpected(el.error());
        items.push_back(std::move(el->value));
        e = el->next;
      }
    }
    return Read<SaveValue>{SaveValue(std::move(items)), e};
  }

  // Array elements carry no type, so the reader guesses from the bytes:
  // strings first, then the shapes of nested lists, falling back to the text.
  R<SaveValue> element(size_t e, int depth) {
    auto s = fstring(e);
    // Bytes that do not form a string are read as a 4-byte integer. Hard failures are passed on at
    // each guess in this method, since trying again would only spend more.
    if (!s) {
      if (s.error().hard) return std::unexpected(s.error());
      auto v = i32(e);
      if (!v) return std::unexpected(v.error());
      return Read<SaveValue>{SaveValue(v->value), v->next};
    }
    size_t a = s->next;
    // Resumes right after the first string, whatever was tried beyond it, so an abandoned guess
    // does not move the position.
    auto as_text = [&]() { return Read<SaveValue>{SaveValue(s->value), a}; };
    auto tagged = [&](Read<SaveMap>&& m) {
      m.value.insert("__type", SaveValue(s->value));
      return Read<SaveValue>{SaveValue(std::move(m.value)), m.next};
    };

    // After "None", a readable string means this element was an empty list and the string belongs
    // to what follows, so it is not consumed. Otherwise one raw byte follows, as in a
    // ByteProperty.
    if (s->value == "None") {
      auto t = fstring(a);
      if (!t) {
        if (t.error().hard) return std::unexpected(t.error());
        if (!has(data_, a, 1)) return soft(fmt::format("byte out of range at {}", a));
        return Read<SaveValue>{SaveValue(static_cast<uint8_t>(data_[a])), a + 1};
      }
      return Read<SaveValue>{SaveValue(SaveMap{}), a};
    }
    if (s->value.empty()) return as_text();
    // The marker settles that a list follows, so a failure inside it is returned instead of
    // falling back to the text.
    if (auto marker = get_u32(data_, a); marker && *marker == 0xFFFFFFFFu) {
      auto nested = list(a + 4, depth + 1);
      if (!nested) return std::unexpected(nested.error());
      return tagged(std::move(*nested));
    }
    auto t = fstring(a);
    if (!t) {
      if (t.error().hard) return std::unexpected(t.error());
      return as_text();
    }
    size_t b = t->next;
    // A guessed list that fails falls back to the text; hard failures do not.
    auto attempt = [&](size_t at, bool tag) -> R<SaveValue> {
      auto nested = list(at, depth + 1);
      if (!nested) {
        if (nested.error().hard) return std::unexpected(nested.error());
        return as_text();
      }
      if (tag) return tagged(std::move(*nested));
      return Read<SaveValue>{SaveValue(std::move(nested->value)), nested->next};
    };
    if (t->value == "StructProperty") {
      // Skips the 8 bytes that a record's size and index fill, and 4 more if the marker comes
      // next.
      size_t r = b + 8;
      if (has(data_, b + 8, 4) && le32(data_, b + 8) == 0xFFFFFFFFu) r = b + 12;
      return attempt(r, true);
    }
    // The first two strings are a property's name and type, so the element is a list with no name
    // of its own. It is read again from e, because the first string belongs to that list.
    if (is_property_type(t->value)) return attempt(e, false);
    auto u = fstring(b);
    if (!u) {
      if (u.error().hard) return std::unexpected(u.error());
      return as_text();
    }
    // Handles an object name followed directly by its list, such as "Pkg.Thing", "Count",
    // "IntProperty". The dot and the known type in third place are both required; otherwise three
    // plain strings in a row could be taken for an object.
    if (s->value.find('.') != std::string::npos && is_property_type(u->value)) return attempt(a, true);
    return as_text();
  }

 private:
  std::string_view data_;
  ReadBudget& budget_;
};

constexpr char kHex[] = "0123456789abcdef";

std::string hex_lower(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

SaveMap error_map(const std::string& class_name) {
  SaveMap m;
  m.insert("__type", SaveValue(class_name));
  m.insert("__error", SaveValue("out of range"));
  return m;
}

}  // namespace

ReadBudget::ReadBudget(size_t data_len) : left_(kBudgetBase + kBudgetPerByte * data_len) {}

// A request that does not fit empties the budget for good. With 3 units left, asking for 5 fails,
// and so does asking for 1 afterwards, which makes every reader sharing it stop.
bool ReadBudget::spend(size_t units) {
  if (exhausted_ || units > left_) {
    exhausted_ = true;
    left_ = 0;
    return false;
  }
  left_ -= units;
  return true;
}

// list uses this to tell a property record from a nested object, and hands whatever passes to
// value_of. A name added here therefore needs a branch there too.
bool is_property_type(std::string_view t) {
  static constexpr std::array<std::string_view, 10> kTypes = {
      "IntProperty",  "StrProperty",   "NameProperty",  "BoolProperty",   "ByteProperty",
      "QWordProperty", "FloatProperty", "ArrayProperty", "ObjectProperty", "StructProperty"};
  for (auto k : kTypes) {
    if (t == k) return true;
  }
  return false;
}

namespace {

template <class T>
ReadResult<T> public_result(std::expected<Read<T>, Fail>&& r) {
  if (!r) return std::unexpected(std::move(r.error().message));
  return std::move(*r);
}

}  // namespace

ReadResult<std::string> read_fstring(std::string_view data, size_t offset) {
  ReadBudget budget(data.size());
  return public_result(Parser(data, budget).fstring(offset));
}

ReadResult<SaveMap> read_property_list(std::string_view data, size_t start, ReadBudget* budget) {
  ReadBudget own(data.size());
  return public_result(Parser(data, budget ? *budget : own).list(start, 0));
}

ReadResult<SaveValue> read_property_value(std::string_view data, size_t offset, std::string_view type_name,
                                          int32_t size, ReadBudget* budget) {
  ReadBudget own(data.size());
  return public_result(Parser(data, budget ? *budget : own).value_of(offset, type_name, size, 0));
}

// Entries have no fixed length, so each one starts where the last ended. A bad entry leaves the
// position of the rest unknown and fails the whole table.
std::expected<std::vector<SaveObjectEntry>, std::string> read_object_table(std::string_view payload, size_t offset,
                                                                           ReadBudget* budget) {
  ReadBudget own(payload.size());
  Parser parser(payload, budget ? *budget : own);
  auto count = get_i32(payload, offset);
  if (!count) return std::unexpected(fmt::format("i32 out of range at {}", offset));
  std::vector<SaveObjectEntry> table;
  if (*count <= 0) return table;
  size_t pos = offset + 4;
  // An entry takes at least 12 bytes: reserve no more than the rest could hold.
  size_t room = pos <= payload.size() ? payload.size() - pos : 0;
  table.reserve(std::min<size_t>(static_cast<size_t>(*count), room / 12));
  for (int32_t k = 0; k < *count; ++k) {
    auto name = parser.fstring(pos);
    if (!name) return std::unexpected(std::move(name.error().message));
    size_t at = name->next;
    auto off = get_u32(payload, at);
    if (!off) return std::unexpected(fmt::format("u32 out of range at {}", at));
    auto extra = get_u32(payload, at + 4);
    if (!extra) return std::unexpected(fmt::format("u32 out of range at {}", at + 4));
    table.push_back(SaveObjectEntry{std::move(name->value), *off, *extra});
    pos = at + 8;
  }
  return table;
}

// Gives each object its own slice of the block, ending 4 bytes before the next entry's offset or
// at the end of the block. With offsets 4 and 104 in a block of 200 bytes, the slices are 4 to 100
// and 104 to 200. Offsets in parse messages count from the start of the slice.
std::expected<std::vector<SaveMap>, std::string> read_objects(const std::vector<SaveObjectEntry>& table,
                                                              std::string_view block, ReadBudget* budget) {
  ReadBudget own(block.size());
  ReadBudget& b = budget ? *budget : own;
  std::vector<SaveMap> objects;
  objects.reserve(table.size());
  const size_t p_len = block.size();
  for (size_t k = 0; k < table.size(); ++k) {
    const SaveObjectEntry& entry = table[k];
    size_t o = entry.offset;
    if (o < 4 || o - 4 >= p_len) {
      objects.push_back(error_map(entry.class_name));
      continue;
    }
    size_t end = p_len;
    // Raising the next offset to at least 4 keeps the subtraction from wrapping. If that offset
    // lies before this one, start is pulled back to end below and the empty slice becomes a parse
    // error entry.
    if (k + 1 < table.size()) end = std::min(p_len, std::max<size_t>(table[k + 1].offset, 4) - 4);
    size_t start = std::min(o, end);
    std::string_view slice = block.substr(start, end - start);
    Parser parser(slice, b);
    auto parsed = parser.list(0, 0);
    // Tested before the result, because a spent budget must end the read rather than be recorded
    // as damage to this object. Nesting that is too deep is also a hard failure but stays with its
    // own object.
    if (b.exhausted()) return std::unexpected(std::string(kBudgetMessage));
    if (parsed) {
      parsed->value.insert("__type", SaveValue(entry.class_name));
      objects.push_back(std::move(parsed->value));
      continue;
    }
    // The hex copy of a damaged object is paid for like the strings are.
    if (!b.spend(1 + slice.size() / kBytesPerUnit)) return std::unexpected(std::string(kBudgetMessage));
    SaveMap m;
    m.insert("__type", SaveValue(entry.class_name));
    m.insert("__parse_error", SaveValue(std::move(parsed.error().message)));
    m.insert("__raw_hex", SaveValue(hex_lower(slice)));
    objects.push_back(std::move(m));
  }
  return objects;
}

}  // namespace vk::save_file
