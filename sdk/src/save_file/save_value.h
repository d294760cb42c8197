// The value tree of a parsed save: null, boolean, signed or unsigned integer,
// float, text, array and an insertion-ordered map whose key order is what
// readers and plugins see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vk::save_file {

class SaveValue;
struct SaveMapEntry;

// Ordered map from text keys to values. A new key is appended; an existing key
// keeps its position and takes the new value. Removal moves the last entry into
// the freed position (the merge of repeated property names relies on this).
class SaveMap {
 public:
  SaveMap();
  SaveMap(const SaveMap& other);
  SaveMap(SaveMap&& other) noexcept;
  SaveMap& operator=(const SaveMap& other);
  SaveMap& operator=(SaveMap&& other) noexcept;
  ~SaveMap();

  size_t size() const;
  bool empty() const;
  const SaveMapEntry& entry(size_t i) const;
  std::vector<SaveMapEntry>::const_iterator begin() const;
  std::vector<SaveMapEntry>::const_iterator end() const;

  const SaveValue* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void insert(std::string key, SaveValue value);
  // Removes the key and returns its value; the last entry takes its place.
  std::optional<SaveValue> remove(std::string_view key);

  friend bool operator==(const SaveMap& a, const SaveMap& b);

 private:
  std::optional<size_t> position(std::string_view key) const;
  void rebuild_index();

  std::vector<SaveMapEntry> entries_;
  // Built once a map grows past a handful of keys, so a property list with
  // many distinct names stays linear to read.
  std::unique_ptr<std::unordered_map<std::string, size_t>> index_;
};

using SaveArray = std::vector<SaveValue>;

class SaveValue {
 public:
  using Data = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, SaveArray, SaveMap>;

  SaveValue() = default;
  SaveValue(std::nullptr_t) {}
  SaveValue(bool b) : data(b) {}
  SaveValue(int32_t i) : data(int64_t{i}) {}
  SaveValue(int64_t i) : data(i) {}
  SaveValue(uint8_t u) : data(uint64_t{u}) {}
  SaveValue(uint64_t u) : data(u) {}
  SaveValue(double d) : data(d) {}
  SaveValue(std::string s) : data(std::move(s)) {}
  SaveValue(const char* s) : data(std::string(s)) {}
  SaveValue(SaveArray a) : data(std::move(a)) {}
  SaveValue(SaveMap m) : data(std::move(m)) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(data); }
  const bool* as_bool() const { return std::get_if<bool>(&data); }
  const int64_t* as_i64() const { return std::get_if<int64_t>(&data); }
  const uint64_t* as_u64() const { return std::get_if<uint64_t>(&data); }
  const double* as_f64() const { return std::get_if<double>(&data); }
  const std::string* as_string() const { return std::get_if<std::string>(&data); }
  const SaveArray* as_array() const { return std::get_if<SaveArray>(&data); }
  const SaveMap* as_map() const { return std::get_if<SaveMap>(&data); }
  SaveMap* as_map() { return std::get_if<SaveMap>(&data); }

  // A member of a map value; none for a missing key or a value that is not a map.
  const SaveValue* member(std::string_view key) const;

  friend bool operator==(const SaveValue& a, const SaveValue& b) { return a.data == b.data; }

  Data data;
};

struct SaveMapEntry {
  std::string key;
  SaveValue value;
};

// Defined here, where SaveMapEntry is complete: clang instantiates the
// vector's members at the point of use.
inline size_t SaveMap::size() const { return entries_.size(); }
inline bool SaveMap::empty() const { return entries_.empty(); }

// A short readable form for messages and test failures (JSON-like).
std::string to_debug_string(const SaveValue& value);

}  // namespace vk::save_file
