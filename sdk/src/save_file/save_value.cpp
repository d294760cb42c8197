/*
 * Keeps an ordered map as a vector of entries plus an optional hash index from key to vector
 * position, and writes value trees as text. Lookup, insert and remove all go through position(),
 * which uses the index once it exists and scans the vector before that. Changes to the vector must
 * be mirrored in the index, because position() does not check one against the other. Removing
 * entries never drops the index.
 */
#include "save_file/save_value.h"

#include <fmt/format.h>

namespace vk::save_file {

namespace {
// insert tests this after appending, so the ninth entry triggers the index.
constexpr size_t kIndexThreshold = 8;
}

SaveMap::SaveMap() = default;
SaveMap::SaveMap(const SaveMap& other) : entries_(other.entries_) {
  // The index holds positions, not pointers, so a plain copy of it fits the copied entries.
  if (other.index_) index_ = std::make_unique<std::unordered_map<std::string, size_t>>(*other.index_);
}
SaveMap::SaveMap(SaveMap&& other) noexcept = default;
SaveMap& SaveMap::operator=(const SaveMap& other) {
  if (this != &other) {
    // Copying first leaves this map unchanged if the copy throws, and allows other to be a map
    // nested inside this one.
    SaveMap copy(other);
    *this = std::move(copy);
  }
  return *this;
}
SaveMap& SaveMap::operator=(SaveMap&& other) noexcept = default;
SaveMap::~SaveMap() = default;

// Throws std::out_of_range for a position past the end.
const SaveMapEntry& SaveMap::entry(size_t i) const { return entries_.at(i); }
std::vector<SaveMapEntry>::const_iterator SaveMap::begin() const { return entries_.begin(); }
std::vector<SaveMapEntry>::const_iterator SaveMap::end() const { return entries_.end(); }

std::optional<size_t> SaveMap::position(std::string_view key) const {
  if (index_) {
    auto it = index_->find(std::string(key));
    if (it == index_->end()) return std::nullopt;
    return it->second;
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key == key) return i;
  }
  return std::nullopt;
}

void SaveMap::rebuild_index() {
  index_ = std::make_unique<std::unordered_map<std::string, size_t>>();
  index_->reserve(entries_.size() * 2);
  for (size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].key, i);
}

// The pointer refers into the vector, so a later insert or remove can make it dangle.
const SaveValue* SaveMap::find(std::string_view key) const {
  auto pos = position(key);
  return pos ? &entries_[*pos].value : nullptr;
}

void SaveMap::insert(std::string key, SaveValue value) {
  if (auto pos = position(key)) {
    entries_[*pos].value = std::move(value);
    return;
  }
  // Runs before the push: the key is still intact, and the current size is the position the new
  // entry will get.
  if (index_) index_->emplace(key, entries_.size());
  entries_.push_back(SaveMapEntry{std::move(key), std::move(value)});
  if (!index_ && entries_.size() > kIndexThreshold) rebuild_index();
}

std::optional<SaveValue> SaveMap::remove(std::string_view key) {
  auto pos = position(key);
  if (!pos) return std::nullopt;
  SaveValue removed = std::move(entries_[*pos].value);
  // The index entry must go while the slot still holds the removed key.
  if (index_) index_->erase(entries_[*pos].key);
  size_t last = entries_.size() - 1;
  // Removing b from a, b, c, d leaves a, d, c. When the last entry itself is removed, the check
  // avoids a self-move and putting the erased key back into the index.
  if (*pos != last) {
    entries_[*pos] = std::move(entries_[last]);
    if (index_) (*index_)[entries_[*pos].key] = *pos;
  }
  entries_.pop_back();
  return removed;
}

// Order counts: the same pairs in another order are unequal. The index is not compared.
bool operator==(const SaveMap& a, const SaveMap& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (size_t i = 0; i < a.entries_.size(); ++i) {
    if (a.entries_[i].key != b.entries_[i].key || !(a.entries_[i].value == b.entries_[i].value)) return false;
  }
  return true;
}

const SaveValue* SaveValue::member(std::string_view key) const {
  const SaveMap* m = as_map();
  return m ? m->find(key) : nullptr;
}

namespace {

// Escapes only quotes and backslashes; control characters such as line breaks pass through
// unchanged.
void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void append_debug(std::string& out, const SaveValue& v) {
  struct Visitor {
    std::string& out;
    void operator()(std::monostate) { out += "null"; }
    void operator()(bool b) { out += b ? "true" : "false"; }
    void operator()(int64_t i) { out += fmt::format("{}", i); }
    void operator()(uint64_t u) { out += fmt::format("{}u", u); }
    void operator()(double d) { out += fmt::format("{}f", d); }
    void operator()(const std::string& s) { append_quoted(out, s); }
    void operator()(const SaveArray& a) {
      out += '[';
      for (size_t i = 0; i < a.size(); ++i) {
        if (i) out += ", ";
        append_debug(out, a[i]);
      }
      out += ']';
    }
    void operator()(const SaveMap& m) {
      out += '{';
      bool first = true;
      for (const auto& e : m) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, e.key);
        out += ": ";
        append_debug(out, e.value);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, v.data);
}

}  // namespace

std::string to_debug_string(const SaveValue& value) {
  std::string out;
  append_debug(out, value);
  return out;
}

}  // namespace vk::save_file
