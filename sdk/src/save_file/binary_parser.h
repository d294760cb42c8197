// Reader of the save payload's tagged property stream: length-prefixed save
// strings, property lists ending in "None", typed values, and the object table
// that names each object's class and position. Every reader works on a byte
// buffer and an offset, never reads outside the buffer, and returns the value
// with the offset just after it, or a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "save_file/save_value.h"

namespace vk::save_file {

template <class T>
struct Read {
  T value;
  size_t next = 0;
};

template <class T>
using ReadResult = std::expected<Read<T>, std::string>;

// How deep property lists (objects and structs) may nest before the read fails.
inline constexpr int kMaxNesting = 64;

// A bound on the work of one read, proportional to the data: every string,
// record and element spends from it. Well-formed data never comes near it;
// data that makes the reader guess over and over (or object-table entries that
// point at the same bytes many times) fails once it is spent instead of taking
// unbounded time and memory.
class ReadBudget {
 public:
  explicit ReadBudget(size_t data_len);
  // False once spent; after that every reader sharing the budget fails.
  bool spend(size_t units);
  bool exhausted() const { return exhausted_; }

 private:
  size_t left_;
  bool exhausted_ = false;
};

inline constexpr std::string_view kBudgetMessage = "save data too complex to read";

ReadResult<std::string> read_fstring(std::string_view data, size_t offset);

// True for exactly the ten property type names.
bool is_property_type(std::string_view type_name);

// The list of properties from start up to its closing "None"; next is the
// offset after "None". Repeated names become arrays ordered by index.
ReadResult<SaveMap> read_property_list(std::string_view data, size_t start, ReadBudget* budget = nullptr);

// One value of the given property type at offset; size is the record's size field.
ReadResult<SaveValue> read_property_value(std::string_view data, size_t offset, std::string_view type_name,
                                          int32_t size, ReadBudget* budget = nullptr);

struct SaveObjectEntry {
  std::string class_name;
  uint32_t offset = 0;  // where the object's property list starts in the property block
  uint32_t extra = 0;   // kept, never interpreted
};

// The object table at offset in the decrypted payload.
std::expected<std::vector<SaveObjectEntry>, std::string> read_object_table(std::string_view payload, size_t offset,
                                                                           ReadBudget* budget = nullptr);

// One map per entry, read from the property block. A bad offset or a list that
// does not parse becomes an error map; only a spent budget fails the whole read.
std::expected<std::vector<SaveMap>, std::string> read_objects(const std::vector<SaveObjectEntry>& table,
                                                              std::string_view property_block,
                                                              ReadBudget* budget = nullptr);

}  // namespace vk::save_file
