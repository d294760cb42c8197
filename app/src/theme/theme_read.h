// The record reading behind parse_theme_toml: a theme's value tree into a
// ThemeFile, types only, no value checks.
#pragma once

#include <optional>

#include "theme/theme_file.h"
#include "formats/toml_record.h"

namespace vk::theme {

// Reads the document over `out` (which holds the defaults); the first wrong
// value ends the reading with its message and key path.
std::optional<toml::ReadError> read_theme_file(const toml::Value& doc, ThemeFile& out);

}  // namespace vk::theme
