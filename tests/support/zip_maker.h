// Builds small zip archives for tests, including entries a careful reader
// must refuse (names that climb out, symbolic links).
#pragma once

#include <string>
#include <vector>

namespace vk::test {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool symlink = false;  // stored with a Unix link mode; `bytes` is the link target
};

// The bytes of a zip archive holding the entries in order.
std::string make_zip(const std::vector<ZipEntry>& entries);

}  // namespace vk::test
