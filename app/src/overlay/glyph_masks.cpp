/*
 * Turns glyphs into reusable coverage masks and blends runs of them into a pixel frame. A lookup
 * renders an unknown glyph through cairo, verifies that the shared blend arithmetic reproduces
 * cairo's colours, and stores the mask or the refusal. Painting clips each placed mask to the band
 * and frame, then blends it directly or adds it into a scratch buffer that is blended once. When
 * the store is full its masks are set aside, not freed, so pointers already handed out hold until
 * the caller releases them.
 */
#include "overlay/glyph_masks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vk::overlay {
namespace {

// The multiply cairo's pixel library uses: a * b / 255, rounded.
inline uint32_t mul_un8(uint32_t a, uint32_t b) {
  // Divides by 255 without a division: 128 * 128 gives t = 16512, then (16512 + 64) >> 8 = 64. 255
  // times 255 gives exactly 255, so full values lose nothing.
  const uint32_t t = a * b + 0x80;
  return (t + (t >> 8)) >> 8;
}

// A solid colour over one pixel through coverage m: the colour and its
// alpha scaled by m, the destination by what the scaled alpha leaves, the
// sum saturated per channel.
inline uint32_t over_at(uint32_t src, uint32_t m, uint32_t dst) {
  // An opaque source at m = 128 scales to alpha 128 and keeps 127/255 of the destination.
  const uint32_t keep = 255 - mul_un8(src >> 24, m);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t v = mul_un8((src >> shift) & 0xFF, m) + mul_un8((dst >> shift) & 0xFF, keep);
    out |= std::min<uint32_t>(v, 255) << shift;
  }
  return out;
}

// A row of n pixels under a row of coverage.
[[gnu::always_inline]] inline void over_row(uint32_t* __restrict dst, const uint8_t* __restrict cover, int n, uint32_t src) {
  // At full coverage an opaque colour keeps nothing of the destination, so the word can be stored
  // without blending.
  const bool opaque = src >> 24 == 255;
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(src)), zero);  // two pixels, 16-bit channels
  const __m128i sa = _mm_set1_epi16(static_cast<int16_t>(src >> 24));
  const __m128i round = _mm_set1_epi16(0x80), scale = _mm_set1_epi16(0x0101), full = _mm_set1_epi16(0xFF);
  // The same result as mul_un8: the high half of t * 0x0101 is (t + (t >> 8)) >> 8. t is at most
  // 65025 + 128 = 65153, which fits an unsigned 16-bit lane.
  auto mul = [&](__m128i a, __m128i b) { return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(a, b), round), scale); };
  auto blend = [&](__m128i d, __m128i m) {
    // For values of 0 to 255, flipping the low eight bits is 255 minus the value.
    const __m128i keep = _mm_xor_si128(mul(sa, m), full);
    return _mm_add_epi16(mul(s, m), mul(d, keep));  // at most 510: packing saturates
  };
  // Zero coverage needs no branch here: keep becomes 255 and the destination comes back unchanged.
  for (; i + 4 <= n; i += 4) {
    uint32_t m4;
    std::memcpy(&m4, cover + i, 4);
    __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(m4)), zero);
    // Doubles each coverage value (m0 m0 m1 m1 ...); the 32-bit unpacks below double it again,
    // giving one copy for each of a pixel's four channels.
    m = _mm_unpacklo_epi16(m, m);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = blend(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(m, m));
    const __m128i hi = blend(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(m, m));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {
    const uint32_t m = cover[i];
    if (m == 0) continue;
    if (m == 255 && opaque) {
      dst[i] = src;
      continue;
    }
    const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(dst[i])), zero);
    const __m128i out = blend(d, _mm_set1_epi16(static_cast<int16_t>(m)));
    dst[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(out, zero)));
  }
#endif
  // Does the whole row without SSE2; with it, the loops above have already brought i to n.
  for (; i < n; ++i) {
    const uint32_t m = cover[i];
    if (m == 0) continue;
    dst[i] = m == 255 && opaque ? src : over_at(src, m, dst[i]);
  }
}

// The fixed-point value (1/256) cairo keeps a coordinate as: nearest, halves to even.
int32_t fixed_of(double v) { return static_cast<int32_t>(std::nearbyint(v * 256.0)); }

// Glyphs larger than this are left to cairo.
constexpr int kMaxSide = 512;
// The masks kept, at most; past it they are made anew as texts need them.
constexpr size_t kMaxBytes = 4u << 20;

// The glyph's coverage as cairo paints it alone: drawn into an 8-bit image,
// then checked against a colour image of it, which must show exactly the
// colour blended through that coverage.
std::unique_ptr<const GlyphMask> make_mask(cairo_scaled_font_t* font, unsigned long index) {
  cairo_glyph_t glyph{index, 0, 0};
  cairo_text_extents_t e;
  cairo_scaled_font_glyph_extents(font, &glyph, 1, &e);
  if (cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Refused before the conversions to int below, which are undefined for values that do not fit,
  // and before image sizes are derived from them.
  if (!std::isfinite(e.x_bearing) || !std::isfinite(e.y_bearing) || !std::isfinite(e.width) ||
      !std::isfinite(e.height) || e.width > kMaxSide || e.height > kMaxSide || std::abs(e.x_bearing) > kMaxSide ||
      std::abs(e.y_bearing) > kMaxSide) {
    return nullptr;
  }
  auto mask = std::make_unique<GlyphMask>();
  mask->box[0] = fixed_of(e.x_bearing);
  mask->box[1] = fixed_of(e.y_bearing);
  mask->box[2] = fixed_of(e.x_bearing + e.width);
  mask->box[3] = fixed_of(e.y_bearing + e.height);
  // A margin past the outline's box; coverage on its outer ring means the
  // image reaches further than the box says.
  constexpr int kMargin = 3;
  // With a bearing of 0.6 and a width of 7.1, left is 0 - 3 = -3 and the image is 8 + 3 + 3 = 14
  // pixels wide.
  const int left = static_cast<int>(std::floor(e.x_bearing)) - kMargin;
  const int top = static_cast<int>(std::floor(e.y_bearing)) - kMargin;
  const int width = static_cast<int>(std::ceil(e.x_bearing + e.width)) + kMargin - left;
  const int height = static_cast<int>(std::ceil(e.y_bearing + e.height)) + kMargin - top;
  // Puts the origin on a whole pixel of the image, so adding left and top to an image position
  // gives the offset from the origin.
  glyph.x = -left;
  glyph.y = -top;

  auto draw = [&](cairo_format_t format, double r, double g, double b, double a) {
    cairo_surface_t* s = cairo_image_surface_create(format, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_scaled_font(cr, font);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_show_glyphs(cr, &glyph, 1);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Pending drawing must reach the image's memory before its bytes are read directly. The caller
    // destroys the surface it gets.
    cairo_surface_flush(s);
    if (!ok || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return static_cast<cairo_surface_t*>(nullptr);
    }
    return s;
  };
  cairo_surface_t* alpha = draw(CAIRO_FORMAT_A8, 0, 0, 0, 1);
  if (!alpha) return nullptr;
  cairo_surface_t* colour = draw(CAIRO_FORMAT_ARGB32, 0.2, 0.6, 1.0, 0.8);
  if (!colour) {
    cairo_surface_destroy(alpha);
    return nullptr;
  }
  const unsigned char* a = cairo_image_surface_get_data(alpha);
  const unsigned char* c = cairo_image_surface_get_data(colour);
  const int a_stride = cairo_image_surface_get_stride(alpha), c_stride = cairo_image_surface_get_stride(colour);
  // The same colour as the second drawing: 51, 153, 255 and 204 over 255 are 0.2, 0.6, 1.0 and
  // 0.8.
  const uint32_t probe = cairo_solid_word(Rgba{51, 153, 255, 204});
  bool usable = true;
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height && usable; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t m = a[y * a_stride + x];
      uint32_t painted;
      std::memcpy(&painted, c + y * c_stride + x * 4, 4);
      // The image starts clear, hence the destination of 0. Pixels without coverage are compared
      // too, so colour painted outside the coverage also rules the glyph out.
      if (painted != over_at(probe, m, 0)) usable = false;
      if (m == 0) continue;
      if (x == 0 || y == 0 || x == width - 1 || y == height - 1) usable = false;
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  // A glyph without ink, such as a space, leaves x1 at -1: it gets a mask of zero size that still
  // carries its box, not null.
  if (usable && x1 >= 0) {
    mask->left = left + x0;
    mask->top = top + y0;
    mask->width = x1 - x0 + 1;
    mask->height = y1 - y0 + 1;
    mask->coverage.resize(static_cast<size_t>(mask->width) * mask->height);
    // Copied row by row, as the surface's stride may exceed its width while the mask is packed.
    for (int y = 0; y < mask->height; ++y) {
      std::memcpy(mask->coverage.data() + static_cast<size_t>(y) * mask->width, a + (y0 + y) * a_stride + x0,
                  mask->width);
    }
  }
  cairo_surface_destroy(alpha);
  cairo_surface_destroy(colour);
  if (!usable) return nullptr;
  return mask;
}

}  // namespace

// -2.5 becomes -2, where std::round would give -3.
int64_t cairo_glyph_pixel(double v) { return static_cast<int64_t>(std::floor(v + 0.5)); }

uint32_t cairo_solid_word(Rgba c) {
  // Cairo keeps premultiplied 16-bit channels; its pixel library takes their high bytes.
  const double a = c.a / 255.0;
  // Truncating the 16-bit value matters: 0.16 gives 10486 >> 8 = 40, while rounding straight to
  // eight bits would give 41.
  auto channel = [](double v) { return static_cast<uint32_t>(v * 65535.0 + 0.5) >> 8; };
  return channel(a) << 24 | channel(c.r / 255.0 * a) << 16 | channel(c.g / 255.0 * a) << 8 | channel(c.b / 255.0 * a);
}

GlyphMasks::~GlyphMasks() {
  free_fonts(fonts_);
  release_forgotten();
}

// Gives back the reference find() took on each font; the masks go with the map.
void GlyphMasks::free_fonts(Fonts& fonts) {
  for (auto& [key, font] : fonts) cairo_scaled_font_destroy(font.font);
  fonts.clear();
}

void GlyphMasks::forget() {
  // Moving the map leaves each mask at its heap address, so pointers from find() stay good.
  forgotten_.push_back(std::move(fonts_));
  fonts_.clear();
  forgotten_bytes_ += bytes_;
  bytes_ = 0;
  ++generation_;
}

void GlyphMasks::release_forgotten() {
  for (Fonts& fonts : forgotten_) free_fonts(fonts);
  forgotten_.clear();
  forgotten_bytes_ = 0;
}

const GlyphMask* GlyphMasks::find(cairo_scaled_font_t* font, unsigned long glyph) {
  auto it = fonts_.find(font);
  if (it != fonts_.end()) {
    auto found = it->second.glyphs.find(glyph);
    // May be null: a refused glyph is remembered as well, so it is not rendered again on each
    // lookup.
    if (found != it->second.glyphs.end()) return found->second.get();
  }
  std::unique_ptr<const GlyphMask> mask = make_mask(font, glyph);
  const size_t size = sizeof(GlyphMask) + (mask ? mask->coverage.size() : 0);
  // Counts only the live masks; forgotten ones come on top until they are released.
  if (bytes_ + size > kMaxBytes) {
    forget();  // the masks found so far stay until released
    // The old iterator belongs to the map just set aside, so the font needs a new entry.
    it = fonts_.end();
  }
  if (it == fonts_.end()) it = fonts_.emplace(font, Font{cairo_scaled_font_reference(font), {}}).first;
  // Taken before the move; the mask itself does not move with its unique_ptr.
  const GlyphMask* found = mask.get();
  it->second.glyphs.emplace(glyph, std::move(mask));
  bytes_ += size;
  return found;
}

bool glyph_boxes_overlap(std::span<const PlacedGlyph> glyphs) {
  // Inverted extremes, so the first glyph can overlap nothing.
  int64_t u_left = INT64_MAX, u_top = INT64_MAX, u_right = INT64_MIN, u_bottom = INT64_MIN;
  for (const PlacedGlyph& g : glyphs) {
    const int64_t x = int64_t{g.x} * 256, y = int64_t{g.y} * 256;
    const int64_t left = g.mask->box[0] + x, top = g.mask->box[1] + y;
    const int64_t right = g.mask->box[2] + x, bottom = g.mask->box[3] + y;
    // Strict comparisons: boxes that share only an edge do not overlap. An empty box never does,
    // yet it still widens the union below, and a glyph in a gap inside that union counts as
    // overlapping.
    if (left != right && top != bottom && right > u_left && left < u_right && bottom > u_top && top < u_bottom) {
      return true;
    }
    u_left = std::min(u_left, left), u_top = std::min(u_top, top);
    u_right = std::max(u_right, right), u_bottom = std::max(u_bottom, bottom);
  }
  return false;
}

void paint_glyph_run(const CoverageTarget& t, int row_begin, int row_end, std::span<const PlacedGlyph> glyphs,
                     bool summed, uint32_t source, std::vector<uint8_t>& scratch) {
  row_begin = std::max(row_begin, 0);
  row_end = std::min(row_end, t.height);
  // The part of a glyph's mask inside the rows and the frame.
  struct Part {
    int x0, y0, x1, y1;
  };
  auto part = [&](const PlacedGlyph& g) {
    const GlyphMask& m = *g.mask;
    // Half-open ranges; a glyph outside the band or frame, or a mask of zero size, ends up with x0
    // >= x1 or y0 >= y1 and is skipped.
    return Part{std::max(g.x + m.left, 0), std::max(g.y + m.top, row_begin), std::min(g.x + m.left + m.width, t.width),
                std::min(g.y + m.top + m.height, row_end)};
  };
  // Each glyph's rows inside the rows and the frame: f(y, x, coverage, n).
  auto glyph_rows = [&](auto&& f) {
    for (const PlacedGlyph& g : glyphs) {
      const Part p = part(g);
      if (p.x0 >= p.x1 || p.y0 >= p.y1) continue;
      const GlyphMask& m = *g.mask;
      for (int y = p.y0; y < p.y1; ++y) {
        // For a glyph at y 20 with top -9 and a band starting at 16, the first row read is 16 - 20
        // + 9 = 5.
        f(y, p.x0, m.coverage.data() + static_cast<size_t>(y - g.y - m.top) * m.width + (p.x0 - g.x - m.left),
          p.x1 - p.x0);
      }
    }
  };
  if (!summed) {
    glyph_rows([&](int y, int x, const uint8_t* cover, int n) {
      over_row(t.pixels + static_cast<size_t>(y) * t.stride_words + x, cover, n, source);
    });
    return;
  }
  // Coverage added up, saturating, over the run's box; then blended once.
  Part box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const PlacedGlyph& g : glyphs) {
    const Part p = part(g);
    if (p.x0 >= p.x1 || p.y0 >= p.y1) continue;
    box = Part{std::min(box.x0, p.x0), std::min(box.y0, p.y0), std::max(box.x1, p.x1), std::max(box.y1, p.y1)};
  }
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
  const int w = box.x1 - box.x0;
  // Zeroed on each call, since the sums start from what is there; the vector's capacity is reused.
  // A row's sums depend only on the glyphs crossing it, so painting in bands gives the same pixels
  // as painting at once.
  scratch.assign(static_cast<size_t>(w) * (box.y1 - box.y0), 0);
  glyph_rows([&](int y, int x, const uint8_t* cover, int n) {
    uint8_t* sum = scratch.data() + static_cast<size_t>(y - box.y0) * w + (x - box.x0);
    // Added as int, so 200 + 100 is capped at 255 and does not wrap to 44.
    for (int i = 0; i < n; ++i) sum[i] = static_cast<uint8_t>(std::min(sum[i] + cover[i], 255));
  });
  for (int y = box.y0; y < box.y1; ++y) {
    over_row(t.pixels + static_cast<size_t>(y) * t.stride_words + box.x0,
             scratch.data() + static_cast<size_t>(y - box.y0) * w, w, source);
  }
}

}  // namespace vk::overlay
