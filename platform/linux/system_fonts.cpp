/*
 * Fontconfig ranks the installed fonts by fit for a language, and the first one with a usable
 * outline format that covers it supplies the file and face index. The ranking does not exclude
 * misfits, so format and coverage are checked font by font. Strings and language sets read from a
 * font belong to its pattern, so the path is copied into the result while the owning pointers
 * still live.
 */
#include "vk/platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

namespace vk::platform {
namespace {

template <class T, void (*Destroy)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p != nullptr) Destroy(p);
  }
};
using ConfigPtr = std::unique_ptr<FcConfig, Deleter<FcConfig, FcConfigDestroy>>;
using PatternPtr = std::unique_ptr<FcPattern, Deleter<FcPattern, FcPatternDestroy>>;
using FontSetPtr = std::unique_ptr<FcFontSet, Deleter<FcFontSet, FcFontSetDestroy>>;
using LangSetPtr = std::unique_ptr<FcLangSet, Deleter<FcLangSet, FcLangSetDestroy>>;

const FcChar8* fc_text(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

// The UI rasteriser reads TrueType and OpenType (CFF) outlines only.
bool usable_format(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  std::string f(reinterpret_cast<const char*>(format));
  return f == "TrueType" || f == "CFF";
}

}  // namespace

std::optional<FontFile> find_font_for_language(std::string_view fontconfig_lang) {
  const std::string lang(fontconfig_lang);
  // Loaded anew on each call and released at the end, which costs time but shares no configuration
  // with other code.
  ConfigPtr config(FcInitLoadConfigAndFonts());
  if (!config) return std::nullopt;

  PatternPtr pattern(FcPatternCreate());
  LangSetPtr wanted(FcLangSetCreate());
  if (!pattern || !wanted) return std::nullopt;
  FcLangSetAdd(wanted.get(), fc_text(lang));
  FcPatternAddLangSet(pattern.get(), FC_LANG, wanted.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // Both substitutions must come before the sort, which expects the configured rules and defaults
  // to be filled into the pattern.
  FcConfigSubstitute(config.get(), pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());

  FcResult result = FcResultNoMatch;
  // FcFalse turns trimming off: otherwise a font that adds no characters to those before it would
  // be dropped, even if it is the one we want.
  FontSetPtr sorted(FcFontSort(config.get(), pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return std::nullopt;

  // The best font that lists the language itself; failing that, one that
  // lists it for another territory (a zh-tw font for zh-cn).
  FcPattern* exact = nullptr;
  FcPattern* near = nullptr;
  for (int i = 0; i < sorted->nfont && exact == nullptr; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcLangSet* langs = nullptr;
    if (!usable_format(font) || FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch) continue;
    FcLangResult has = FcLangSetHasLang(langs, fc_text(lang));
    if (has == FcLangEqual) {
      exact = font;
    } else if (has == FcLangDifferentTerritory && near == nullptr) {
      near = font;
    }
  }
  FcPattern* chosen = exact != nullptr ? exact : near;
  if (chosen == nullptr) return std::nullopt;

  FcChar8* file = nullptr;
  if (FcPatternGetString(chosen, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  // Stays 0, the first face, if the pattern has no index. An index of 0x20001 is returned as face
  // 1.
  int index = 0;
  FcPatternGetInteger(chosen, FC_INDEX, 0, &index);
  // The high bits name an instance of a variable font; the face is the low half.
  return FontFile{std::filesystem::path(reinterpret_cast<const char*>(file)), index & 0xFFFF};
}

}  // namespace vk::platform
