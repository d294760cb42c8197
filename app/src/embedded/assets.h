// Files embedded into the program at build time (everything under assets/,
// plus the fonts named in app/CMakeLists.txt), looked up by their name
// relative to assets/, such as "locales/en/main.ftl".
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vk::assets {

struct Entry {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};

// The generated table, ended by an entry whose name is null.
const Entry* entries_begin();

// The bytes of one embedded file; none when no file has that name.
std::optional<std::string_view> find(std::string_view name);

// Names of the embedded files that start with the prefix, in build order.
std::vector<std::string_view> list(std::string_view prefix);

}  // namespace vk::assets
