// A reader for INI files such as the legacy config.ini: "[section]" headers,
// "key = value" lines, ";" and "#" comment lines, quoted values and backslash
// escapes. Values are bytes as written once escapes and quotes are undone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace vk::config::ini {

struct Entry {
  std::string key;
  std::string value;
};

struct Section {
  std::string name;  // "" for the lines before the first header
  std::vector<Entry> entries;
};

struct Document {
  std::vector<Section> sections;  // in file order; a repeated header adds another

  // The value of the key in the named section; the last occurrence wins.
  const std::string* get(std::string_view section, std::string_view key) const;
  // Every entry of every section of that name, in file order.
  std::vector<const Entry*> entries_of(std::string_view section) const;
};

// Fails for a header without its closing bracket and for a quote left open
// at the end of its line. A line that is neither header nor comment and has
// no "=" is skipped. A UTF-8 byte-order mark at the start is skipped.
Result<Document> parse(std::string_view text);

Result<Document> load(const std::filesystem::path& path);

}  // namespace vk::config::ini
