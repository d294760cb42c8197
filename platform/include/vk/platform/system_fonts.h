// Finding an installed font that can draw a language's script. Linux asks
// fontconfig; a font collection (".ttc") names the face to use by index.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vk::platform {

struct FontFile {
  std::filesystem::path path;
  int face_index = 0;  // the face within a collection; 0 for a single font
};

// A scalable TrueType or OpenType font whose coverage includes the language,
// named as fontconfig names languages ("zh-cn", "zh-tw", "ja", "he"); none
// when the system has no such font. Reads the font configuration afresh, so
// fonts installed while the program runs are found.
std::optional<FontFile> find_font_for_language(std::string_view fontconfig_lang);

}  // namespace vk::platform
