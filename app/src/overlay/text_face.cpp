/*
 * Builds one fontconfig configuration for the whole process from font bytes carried in the
 * program, and on each thread that asks lays a pango font map over it. Measuring borrows that
 * thread's map, the shared size clamp and the shared text repair, then asks a throwaway layout for
 * its width. The configuration, maps and measuring contexts are made on first use and then reused.
 */
#include "overlay/text_face.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <spdlog/spdlog.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "embedded/assets.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::overlay {
namespace {

constexpr const char* kFamily = "DejaVu Sans";

// Fontconfig reads fonts from paths: each embedded face goes into an
// anonymous memory file, named through /proc/self/fd, kept open for the run.
bool add_embedded_face(FcConfig* config, std::string_view name) {
  auto bytes = assets::find(name);
  if (!bytes) return false;
  int fd = ::memfd_create("vk-overlay-font", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (!files::write_fully(fd, bytes->data(), bytes->size())) {
    ::close(fd);
    return false;
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  return FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
}

// Shared by every thread's font map; fontconfig's configurations are thread-safe.
FcConfig* overlay_font_config() {
  static FcConfig* config = [] {
    FcConfig* c = FcConfigCreate();
    // Both faces must load. If the second fails after the first went in, the half-filled
    // configuration is destroyed below, so regular and bold come from the same source.
    bool ok = c && add_embedded_face(c, "fonts/DejaVuSans.ttf") && add_embedded_face(c, "fonts/DejaVuSans-Bold.ttf");
    if (!ok) {
      spdlog::warn("overlay text: the embedded font could not be loaded; using the system's fonts");
      if (c) FcConfigDestroy(c);
      c = FcInitLoadConfigAndFonts();
    }
    return c;
  }();
  return config;
}

struct FontMapHolder {
  PangoFontMap* map = nullptr;
  ~FontMapHolder() {
    if (map) g_object_unref(map);
  }
};

// The context holds its own reference to the font map, so at thread exit either holder may be
// destroyed first.
struct MeasureContext {
  PangoContext* context = nullptr;
  ~MeasureContext() {
    if (context) g_object_unref(context);
  }
};

}  // namespace

PangoFontMap* overlay_font_map() {
  thread_local FontMapHolder holder;
  if (!holder.map) {
    // The FreeType backend is asked for by name because the cast below needs a fontconfig-based
    // map. The configuration is set before the map is handed out, so no font is looked up without
    // it.
    holder.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(holder.map), overlay_font_config());
  }
  return holder.map;
}

PangoFontDescription* overlay_font(float size_px, bool bold) {
  // NaN and anything below 6 become 6; a giant size would overflow pango's units.
  float size = size_px >= 6.f ? std::min(size_px, 4096.f) : 6.f;
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family_static(desc, kFamily);
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // Absolute size counts device pixels, not points, so no DPI scaling is applied: 12 px becomes 12
  // * 1024 = 12288 units.
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  return desc;
}

void set_layout_text(PangoLayout* layout, std::string_view text) {
  // Lua strings are bytes; pango wants well-formed UTF-8.
  if (text::is_valid_utf8(text)) {
    // The length is passed because a string_view need not end in a NUL.
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  } else {
    std::string fixed = text::utf8_lossy(text);
    pango_layout_set_text(layout, fixed.data(), static_cast<int>(fixed.size()));
  }
}

float measure_text_width(std::string_view text, float size_px, bool bold) {
  if (text.empty()) return 0.f;
  thread_local MeasureContext measure;
  if (!measure.context) {
    measure.context = pango_font_map_create_context(overlay_font_map());
    // Unhinted metrics: widths scale with the size, as painted text does.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(measure.context, options);
    cairo_font_options_destroy(options);
    // Without this each glyph advance would snap to a whole pixel, and the error would add up
    // along the line.
    pango_context_set_round_glyph_positions(measure.context, FALSE);
  }
  PangoLayout* layout = pango_layout_new(measure.context);
  PangoFontDescription* desc = overlay_font(size_px, bold);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  set_layout_text(layout, text);
  PangoRectangle logical;
  // The logical rectangle counts glyph advances; the ink rectangle, passed as null, would leave
  // out trailing spaces.
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return static_cast<float>(logical.width) / PANGO_SCALE;
}

}  // namespace vk::overlay
