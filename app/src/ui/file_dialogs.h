// File pickers over the main window: what a picker's extension filter may
// hold.
#pragma once

#include <string>
#include <vector>

namespace vk::ui {

// Each text trimmed, its leading dots removed and its ASCII letters
// lower-cased; texts left empty are dropped. Order and duplicates are kept.
std::vector<std::string> normalize_extension_filters(const std::vector<std::string>& extensions);

}  // namespace vk::ui
