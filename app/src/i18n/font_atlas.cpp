#include "i18n/font_atlas.h"

#include <imgui.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vk::i18n {
namespace {

// Latin with its punctuation, and the symbols the UI draws (arrows, ⌛, ⚙, ☁, ✔).
constexpr ImWchar kUiRanges[] = {0x0020, 0x017F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF, 0x2300, 0x23FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0xFFFD, 0xFFFD, 0};
constexpr ImWchar kArabicRanges[] = {0x0600, 0x06FF, 0x0750, 0x077F, 0x08A0, 0x08FF, 0xFB50, 0xFDFF, 0xFE70, 0xFEFF, 0};
constexpr ImWchar kHebrewRanges[] = {0x0590, 0x05FF, 0xFB1D, 0xFB4F, 0};
constexpr ImWchar kDevanagariRanges[] = {0x0900, 0x097F, 0xA8E0, 0xA8FF, 0};

const ImWchar* glyph_ranges(ImFontAtlas& atlas, const std::string& lang) {
  const std::string primary = lang.substr(0, lang.find('-'));
  if (primary.empty()) return kUiRanges;
  if (primary == "zh") return atlas.GetGlyphRangesChineseFull();
  if (primary == "ja") return atlas.GetGlyphRangesJapanese();
  if (primary == "ko") return atlas.GetGlyphRangesKorean();
  if (primary == "th") return atlas.GetGlyphRangesThai();
  if (primary == "ar" || primary == "fa" || primary == "ur") return kArabicRanges;
  if (primary == "he") return kHebrewRanges;
  if (primary == "hi" || primary == "mr" || primary == "ne") return kDevanagariRanges;
  return kUiRanges;
}

// The atlas stops the program on font data it cannot read, so a file that
// is not a font (or lacks the face) is refused here first.
bool is_readable_font(const std::string& bytes, int face_index) {
  if (bytes.size() < 12 || face_index < 0) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int offset = stbtt_GetFontOffsetForIndex(data, face_index);
  if (offset < 0 || static_cast<size_t>(offset) >= bytes.size()) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, data, offset) != 0;
}

// Symbols the UI's texts use that fonts may lack. The bundled face has no
// hourglass, and a missing glyph would show as a replacement box.
constexpr ImWchar kHourglass = 0x231B;

bool set_has_glyph(const FontSet& fonts, ImWchar codepoint) {
  for (const auto& [name, data] : fonts.font_data) {
    if (!data.bytes || !is_readable_font(*data.bytes, data.face_index)) continue;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.bytes->data());
    stbtt_fontinfo info;
    if (stbtt_InitFont(&info, bytes, stbtt_GetFontOffsetForIndex(bytes, data.face_index)) == 0) continue;
    if (stbtt_FindGlyphIndex(&info, codepoint) != 0) return true;
  }
  return false;
}

// A filled hourglass: a bar at top and bottom, two triangles meeting at the
// middle, edges anti-aliased by horizontal coverage.
void paint_hourglass(unsigned char* rgba, int stride, const ImFontAtlasCustomRect& r) {
  const float w = r.Width;
  const float h = r.Height;
  const float bar = std::max(1.0f, std::round(h * 0.1f));
  for (int y = 0; y < r.Height; ++y) {
    const float cy = y + 0.5f;
    float half;
    if (cy < bar || cy > h - bar) {
      half = w / 2;
    } else {
      const float t = std::abs(cy - h / 2) / (h / 2 - bar);
      half = std::max(1.0f, t * (w / 2 - 0.5f));
    }
    for (int x = 0; x < r.Width; ++x) {
      const float d = std::abs(x + 0.5f - w / 2);
      const float coverage = std::clamp(half - d + 0.5f, 0.0f, 1.0f);
      unsigned char* p = rgba + (static_cast<size_t>(r.Y + y) * stride + r.X + x) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<unsigned char>(std::lround(coverage * 255));
    }
  }
}

}  // namespace

void build_with_drawn_symbols(ImFontAtlas& atlas, const FontSet& fonts) {
  if (!set_has_glyph(fonts, kHourglass)) {
    // Sizes are known from the configurations until the atlas is built.
    for (const ImFontConfig& cfg : atlas.ConfigData) {
      if (cfg.MergeMode || cfg.DstFont == nullptr) continue;
      ImFont* font = cfg.DstFont;
      const float size = cfg.SizePixels;
      const int w = std::max(3, static_cast<int>(std::lround(size * 0.55f)));
      const int h = std::max(4, static_cast<int>(std::lround(size * 0.75f)));
      atlas.AddCustomRectFontGlyph(font, kHourglass, w, h, w + std::round(size * 0.2f),
                                   ImVec2(std::round(size * 0.1f), std::round(size * 0.15f)));
    }
  }
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  if (pixels == nullptr) return;
  for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
    if (r.Font != nullptr && r.GlyphID == kHourglass && r.X != 0xFFFF) paint_hourglass(pixels, width, r);
  }
}

ImFont* add_font_family(ImFontAtlas& atlas, const FontSet& fonts, FontFamily family, float size_pixels) {
  auto names = fonts.families.find(family);
  if (names == fonts.families.end()) return nullptr;
  ImFont* font = nullptr;
  for (const std::string& name : names->second) {
    auto data = fonts.font_data.find(name);
    if (data == fonts.font_data.end() || !data->second.bytes) continue;
    const std::string& bytes = *data->second.bytes;
    if (!is_readable_font(bytes, data->second.face_index)) continue;

    ImFontConfig cfg;
    cfg.FontNo = data->second.face_index;
    cfg.MergeMode = font != nullptr;
    std::strncpy(cfg.Name, name.c_str(), sizeof cfg.Name - 1);
    // The atlas frees the data with ImGui's allocator when it is cleared.
    void* copy = IM_ALLOC(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    ImFont* added = atlas.AddFontFromMemoryTTF(copy, static_cast<int>(bytes.size()), size_pixels, &cfg,
                                               glyph_ranges(atlas, data->second.lang));
    if (font == nullptr) font = added;
  }
  return font;
}

}  // namespace vk::i18n
