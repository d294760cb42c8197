/*
 * Builds the set of font files that the glyph atlas is filled from, and extends it with one system
 * font when the UI language's script calls for it. A language code is lower-cased and cut to its
 * primary subtag, which selects a table row. The row leads to a file in the Windows fonts folder
 * or, where no such folder is known, to the platform's font lookup. The font found is appended to
 * both families, so the embedded fonts have to be in the set first to stay primary.
 */
#include "i18n/fonts.h"

#include <spdlog/spdlog.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <span>

#include "embedded/assets.h"
#include "i18n/lookup.h"
#include "utils/files.h"
#include "utils/text.h"
#include "vk/platform/system_fonts.h"

namespace vk::i18n {
namespace fs = std::filesystem;

namespace {

struct ScriptFonts {
  std::string_view primary;
  std::array<std::string_view, 3> windows_files;  // empty entries end the list
};

// The languages that need a font of their script, with the Windows files
// that carry it, in the order they are tried.
constexpr std::array<ScriptFonts, 11> kScriptFonts = {{
    {"ja", {"YuGothR.ttc", "meiryo.ttc", "msgothic.ttc"}},
    {"ko", {"malgun.ttf", "batang.ttc", ""}},
    {"ar", {"segoeui.ttf", "arial.ttf", ""}},
    {"fa", {"segoeui.ttf", "arial.ttf", ""}},
    {"ur", {"segoeui.ttf", "arial.ttf", ""}},
    {"he", {"segoeui.ttf", "arial.ttf", ""}},
    {"th", {"leelawui.ttf", "tahoma.ttf", ""}},
    {"hi", {"Nirmala.ttc", "mangal.ttf", ""}},
    {"mr", {"Nirmala.ttc", "mangal.ttf", ""}},
    {"ne", {"Nirmala.ttc", "mangal.ttf", ""}},
    {"zh", {"msyh.ttc", "msjh.ttc", "simsun.ttc"}},
}};
constexpr std::array<std::string_view, 3> kTraditionalChineseFiles = {"msjh.ttc", "msyh.ttc", "simsun.ttc"};

// Expects a lower-case tag: "zh-hant", "zh-tw" and "zh-hk" qualify, plain "zh" and "zh-cn" do not.
bool is_traditional_chinese(std::string_view lower) {
  return lower.find("hant") != std::string_view::npos ||
         (lower.size() >= 3 && (lower.ends_with("-tw") || lower.ends_with("-hk")));
}

struct Found {
  std::string bytes;
  int face_index = 0;
};

// Where WINDIR or SystemRoot is set, the Windows fonts folder is used as is.
std::optional<fs::path> windows_fonts_folder() {
  for (const char* name : {"WINDIR", "SystemRoot"}) {
    if (const char* v = std::getenv(name)) return fs::path(v) / "Fonts";
  }
  return std::nullopt;
}

// The first file that can be read wins; whether it holds a font is not checked here. Face 0 is
// used, which in a .ttc collection is its first face.
std::optional<Found> read_first(const fs::path& folder, std::span<const std::string_view> files) {
  for (std::string_view file : files) {
    if (file.empty()) break;
    if (auto bytes = files::read_all(folder / file)) return Found{std::move(*bytes), 0};
  }
  return std::nullopt;
}

std::optional<Found> find_font(std::string_view lower, const ScriptFonts& row) {
  const bool traditional = row.primary == "zh" && is_traditional_chinese(lower);
  // Once a Windows folder is known its answer is final: if no listed file can be read, the
  // platform lookup below is not tried.
  if (auto folder = windows_fonts_folder()) {
    return read_first(*folder, traditional ? std::span<const std::string_view>(kTraditionalChineseFiles)
                                           : std::span<const std::string_view>(row.windows_files));
  }
  std::string fc_lang(row.primary);
  if (row.primary == "zh") fc_lang = traditional ? "zh-tw" : "zh-cn";
  auto file = platform::find_font_for_language(fc_lang);
  if (!file) return std::nullopt;
  auto bytes = files::read_all(file->path);
  if (!bytes) return std::nullopt;
  return Found{std::move(*bytes), file->face_index};
}

FontData embedded_font(std::string_view asset) {
  // An asset that is not found gives empty bytes, not a null pointer; the atlas code then skips
  // the entry as too short to be a font.
  return FontData{std::make_shared<const std::string>(assets::find(asset).value_or("")), 0, {}};
}

}  // namespace

FontSet default_font_set() {
  FontSet fonts;
  fonts.font_data.emplace("ui-sans", embedded_font("fonts/DejaVuSans.ttf"));
  fonts.font_data.emplace("ui-mono", embedded_font("fonts/DejaVuSansMono.ttf"));
  fonts.families[FontFamily::proportional] = {"ui-sans"};
  fonts.families[FontFamily::monospace] = {"ui-mono"};
  return fonts;
}

void add_system_font_for_language(FontSet& fonts, std::string_view lang) {
  const std::string lower = text::ascii_lower(lang);
  const std::string_view primary = std::string_view(lower).substr(0, lower.find('-'));
  // The keys of the table all have two letters, so a longer or empty primary subtag cannot match.
  if (primary.size() != 2) return;
  const ScriptFonts* row = nullptr;
  for (const auto& r : kScriptFonts) {
    if (r.primary == primary) row = &r;
  }
  if (row == nullptr) return;

  auto found = find_font(lower, *row);
  if (!found) {
    spdlog::warn("i18n: no system font found for `{}`, glyphs may be missing", lang);
    return;
  }
  // The name keeps the code as passed, while the stored language is the lower-case form that
  // glyph_ranges compares with: "zh-TW" gives the name "i18n-fallback-zh-TW" and the language
  // "zh-tw".
  const std::string name = "i18n-fallback-" + std::string(lang);
  fonts.font_data.insert_or_assign(
      name, FontData{std::make_shared<const std::string>(std::move(found->bytes)), found->face_index, lower});
  fonts.families[FontFamily::proportional].push_back(name);
  fonts.families[FontFamily::monospace].push_back(name);
}

void find_system_font_for_language(FontSet& fonts) { add_system_font_for_language(fonts, i18n_current_language()); }

}  // namespace vk::i18n
