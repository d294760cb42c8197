#include "ui/file_dialogs.h"

#include "utils/text.h"

namespace vk::ui {

std::vector<std::string> normalize_extension_filters(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const std::string& raw : extensions) {
    std::string_view ext = text::trim(raw);
    while (ext.starts_with('.')) ext.remove_prefix(1);
    if (!ext.empty()) out.push_back(text::ascii_lower(ext));
  }
  return out;
}

}  // namespace vk::ui
