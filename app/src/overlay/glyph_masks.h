// Text painted straight into the frame, pixel for pixel as cairo's image
// backend paints it: each glyph's 8-bit coverage is taken from cairo once,
// then a run of glyphs is blended with the same arithmetic, from the same
// whole-pixel positions, one glyph after another or, where cairo would,
// through the run's summed coverage. This spares cairo's per-call work and
// lets a text be painted a band of rows at a time like the shapes.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "overlay/coverage.h"
#include "overlay/draw_command.h"

namespace vk::overlay {

// A glyph's coverage: its non-zero pixels, from the glyph's origin.
struct GlyphMask {
  int left = 0, top = 0, width = 0, height = 0;
  // The outline's box from the origin in 1/256 pixels (left, top, right,
  // bottom): cairo tests a run's glyphs for overlap with these.
  int32_t box[4] = {};
  std::vector<uint8_t> coverage;  // width x height
};

// The masks of the glyphs of cairo's fonts, each made once, kept up to a
// bound and then forgotten together. A glyph that cannot be shown this way
// (a colour glyph, a very large one, one cairo paints other than by its
// coverage) has none, and cairo draws its text.
class GlyphMasks {
 public:
  GlyphMasks() = default;
  ~GlyphMasks();
  GlyphMasks(const GlyphMasks&) = delete;
  GlyphMasks& operator=(const GlyphMasks&) = delete;

  // The glyph's mask, or null. It stays valid until release_forgotten()
  // follows a change of generation().
  const GlyphMask* find(cairo_scaled_font_t* font, unsigned long glyph);
  // Changes whenever the masks are forgotten: masks found before must be
  // found again once the forgotten ones are released.
  uint64_t generation() const { return generation_; }
  // The bytes of masks forgotten and not yet released.
  size_t forgotten_bytes() const { return forgotten_bytes_; }
  // Frees the forgotten masks: nothing may use them any more.
  void release_forgotten();

 private:
  struct Font {
    cairo_scaled_font_t* font = nullptr;  // a reference, so the key is not reused while kept
    std::unordered_map<unsigned long, std::unique_ptr<const GlyphMask>> glyphs;  // null: none
  };
  using Fonts = std::unordered_map<cairo_scaled_font_t*, Font>;
  Fonts fonts_;
  std::vector<Fonts> forgotten_;
  size_t bytes_ = 0, forgotten_bytes_ = 0;
  uint64_t generation_ = 0;
  void forget();
  static void free_fonts(Fonts& fonts);
};

// A glyph where a text puts it: its origin rounded to whole pixels, as
// cairo rounds it.
struct PlacedGlyph {
  const GlyphMask* mask;
  int x, y;
};

// The whole pixel cairo places a glyph at (halves round up).
int64_t cairo_glyph_pixel(double v);

// The premultiplied word cairo paints a straight-alpha colour as.
uint32_t cairo_solid_word(Rgba c);

// Whether cairo paints the run through its summed coverage: when a glyph's
// box meets the box around the glyphs before it.
bool glyph_boxes_overlap(std::span<const PlacedGlyph> glyphs);

// Paints a run of glyphs in the premultiplied colour over the rows
// [row_begin, row_end) of the target; `summed` as glyph_boxes_overlap says.
void paint_glyph_run(const CoverageTarget& target, int row_begin, int row_end, std::span<const PlacedGlyph> glyphs,
                     bool summed, uint32_t source, std::vector<uint8_t>& scratch);

}  // namespace vk::overlay
