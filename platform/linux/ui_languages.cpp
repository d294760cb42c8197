/*
 * Builds language tags from the locale environment, most preferred first and without duplicates:
 * the entries of LANGUAGE, then the one locale in force for messages.
 */
#include "vk/platform/ui_languages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace vk::platform {
namespace {

// "fr_CA.UTF-8" and "de_DE@euro" become "fr-CA" and "de-DE"; none for the C locale.
std::string locale_to_tag(std::string_view name) {
  std::string tag(name.substr(0, name.find_first_of(".@")));
  std::replace(tag.begin(), tag.end(), '_', '-');
  if (tag == "C" || tag == "POSIX") return {};
  return tag;
}

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

}  // namespace

std::vector<std::string> preferred_ui_languages() {
  std::vector<std::string> out;
  auto add = [&](std::string_view name) {
    std::string tag = locale_to_tag(name);
    if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
  };
  if (const char* list = non_empty_env("LANGUAGE")) {
    std::string_view rest(list);
    // LANGUAGE=de_AT:de:C with LANG=en_GB.UTF-8 gives de-AT, de, en-GB; C and empty entries become
    // empty tags, which add drops.
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // The first non-empty variable ends the search, even if it is C and adds nothing.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = non_empty_env(name)) {
      add(v);
      break;
    }
  }
  return out;
}

}  // namespace vk::platform
