/*
 * Both lookups walk the generated table from its start to the null-name entry, so a miss compares
 * every name, and the views they return point at the embedded data without copying it.
 */
#include "embedded/assets.h"

namespace vk::assets {

std::optional<std::string_view> find(std::string_view name) {
  for (const Entry* e = entries_begin(); e->name != nullptr; ++e) {
    if (name == e->name) {
      return std::string_view(reinterpret_cast<const char*>(e->begin), static_cast<size_t>(e->end - e->begin));
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> list(std::string_view prefix) {
  std::vector<std::string_view> out;
  for (const Entry* e = entries_begin(); e->name != nullptr; ++e) {
    std::string_view name(e->name);
    if (name.starts_with(prefix)) out.push_back(name);
  }
  return out;
}

}  // namespace vk::assets
