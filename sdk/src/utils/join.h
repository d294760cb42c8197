// Texts joined with a separator between neighbours; an empty list gives "".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

inline std::string join_with_separator(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace vk
