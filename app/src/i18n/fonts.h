// The UI's font set and the extra font that a UI language written in another
// script needs (Chinese, Japanese, Korean, Arabic script, Hebrew, Thai,
// Devanagari), appended to the families as their last fallback.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vk::i18n {

struct FontData {
  std::shared_ptr<const std::string> bytes;  // the whole font file
  int face_index = 0;                        // the face within a collection
  std::string lang;  // the language the font is there for; empty for the UI's own fonts
};

enum class FontFamily { proportional, monospace };

// Font files by name, and for each family its fonts in order: the first is
// the primary font, the later ones fill in glyphs it lacks.
struct FontSet {
  std::map<std::string, FontData> font_data;
  std::map<FontFamily, std::vector<std::string>> families;
};

// The program's own fonts, embedded at build time: "ui-sans" for the
// proportional family and "ui-mono" for the monospace one.
FontSet default_font_set();

// Adds the system font for the active UI language as "i18n-fallback-{code}"
// to the end of both families, when the language needs one; logs a warning
// when it needs one and none is found.
void find_system_font_for_language(FontSet& fonts);

// The same for a given language code.
void add_system_font_for_language(FontSet& fonts, std::string_view lang);

}  // namespace vk::i18n
