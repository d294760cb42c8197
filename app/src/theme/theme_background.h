// A schema-2 theme's background image: found inside the themes folder, its
// size read from the header before anything is decoded, then decoded once to
// prove it readable. Only the encoded bytes are kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "theme/apply_theme.h"
#include "utils/error.h"

namespace vk::theme {

inline constexpr size_t kBackgroundMaxBytes = 8'388'608;
inline constexpr int kBackgroundMaxSide = 4096;

// `background` is the theme's value as written, relative to the themes folder.
Result<ThemeBackground> load_theme_background(const std::filesystem::path& themes_dir, const std::string& background);

// How many backgrounds were decoded in full so far (the same bytes twice in a
// row are decoded once).
uint64_t background_decode_count();

}  // namespace vk::theme
