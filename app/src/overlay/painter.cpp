#include "overlay/painter.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "overlay/coverage.h"
#include "overlay/glyph_masks.h"
#include "overlay/overlay_image.h"
#include "overlay/text_face.h"

namespace vk::overlay {
namespace {

// GIF animations run on the time since the program started.
const auto kProcessStart = std::chrono::steady_clock::now();

uint64_t animation_clock_ms() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kProcessStart).count());
}

constexpr double kDegToRad = 0.017453292;

bool finite(std::initializer_list<float> values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// max(v, floor) that also turns NaN into the floor.
float at_least(float v, float floor) { return v > floor ? v : floor; }
float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// A decoded image with one cairo surface over each frame's pixels.
struct CachedImage {
  OverlayImage image;
  std::vector<cairo_surface_t*> surfaces;
  ~CachedImage() {
    for (auto* s : surfaces) cairo_surface_destroy(s);
  }
};

cairo_surface_t* wrap_pixels(const void* pixels, int width, int height) {
  // cairo only reads a source surface; its API has no const form.
  return cairo_image_surface_create_for_data(static_cast<unsigned char*>(const_cast<void*>(pixels)),
                                             CAIRO_FORMAT_ARGB32, width, height, width * 4);
}

void rect_path(cairo_t* cr, double x, double y, double w, double h, double r) {
  double x0 = std::min(x, x + w), y0 = std::min(y, y + h);
  double aw = std::abs(w), ah = std::abs(h);
  cairo_new_path(cr);
  if (r <= 0) {
    cairo_rectangle(cr, x0, y0, aw, ah);
    return;
  }
  r = std::min({r, aw / 2, ah / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x0 + aw - r, y0 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x0 + aw - r, y0 + ah - r, r, 0, M_PI / 2);
  cairo_arc(cr, x0 + r, y0 + ah - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void ellipse_path(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

// The pixels within `margin` of the box spanned by two corners, clipped to a
// frame; the whole frame when a value is not a number (the colour-key mode
// paints those at 0).
PixelBox box_around(double x0, double y0, double x1, double y1, double margin, int width, int height) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(margin)) {
    return PixelBox{0, 0, width, height};
  }
  auto span = [margin](double a, double b, int size, int& lo, int& hi) {
    if (a > b) std::swap(a, b);
    // Commands add their floats in float: far from the origin that rounds
    // by more than a pixel.
    double m = margin + (std::abs(a) + std::abs(b)) * 1e-6;
    lo = static_cast<int>(std::floor(std::clamp(a - m, 0.0, static_cast<double>(size))));
    hi = static_cast<int>(std::ceil(std::clamp(b + m, 0.0, static_cast<double>(size))));
  };
  PixelBox box;
  span(x0, x1, width, box.left, box.right);
  span(y0, y1, height, box.top, box.bottom);
  return box;
}

}  // namespace

int32_t overlay_whole_pixels(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

struct OverlayPainter::Impl {
  PaintMode mode;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoContext* pango = nullptr;
  // The surface the pango context was last matched to. Matching it again
  // changes the context's serial, which makes every cached layout itemise
  // and shape its text anew, so it is done only for a new surface.
  cairo_surface_t* pango_surface = nullptr;
  std::unordered_map<std::string, std::unique_ptr<CachedImage>> images;
  PixelMemory frame_memory;  // the surface's pixels
  PolygonRaster polygons;
  // The frame's shapes and texts in order, painted band by band (kBand rows)
  // as late as possible: when the frame is read, or before an image is drawn
  // over everything. A band is cleared first, then gets its jobs in one go.
  // Rows do not affect each other, so painting some rows of a shape early
  // keeps every pixel's order.
  static constexpr int kBand = 32;
  std::vector<ShapeJob> jobs;
  // A text is a job with no shape. One whose glyphs all have masks is
  // painted here band by band like a shape; any other is drawn by cairo over
  // all its rows at once, when every band under it has had the jobs before it.
  struct CachedLayout;
  struct TextJob {
    const CachedLayout* shaped;
    double left, y;
    Rgba color;
    std::optional<cmd::TextClip> clip;
    int first_band, last_band;
    bool drawn = false;
    bool own = false;  // painted from its glyph runs below
    uint32_t first_run = 0, end_run = 0;
  };
  std::vector<TextJob> texts;
  // The frame's own-painted texts: runs of placed glyphs.
  struct PlacedRun {
    uint32_t begin, end;  // into placed_glyphs
    bool summed;
    uint32_t source;
  };
  std::vector<PlacedGlyph> placed_glyphs;
  std::vector<PlacedRun> placed_runs;
  std::vector<uint8_t> summed_coverage;
  GlyphMasks glyph_masks;
  // Whether this painter's glyphs come out as cairo paints them (checked once).
  std::optional<bool> own_glyphs_match;
  std::vector<int32_t> text_of;  // per job: its text, or -1 for a shape
  struct Band {
    std::vector<uint32_t> jobs;  // the frame's jobs over the band's rows, in order
    uint32_t painted = 0;        // jobs[0, painted) are in the band
    bool cleared = false;
    // Columns of chunk_width pixels, one bit each: those the last frame may
    // have painted (the rest are still clear), and those this frame may paint.
    uint64_t stale = ~0ull;
    uint64_t touched = 0;
  };
  std::vector<Band> bands;
  int chunk_width = 1;
  bool wrote_directly = false;
  std::vector<PixelBox> boxes, previous_boxes;  // per command, this frame and the last
  PixelBox text_box;  // where the last text went

  explicit Impl(PaintMode m) : mode(m) {
    pango = pango_font_map_create_context(overlay_font_map());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    if (mode == PaintMode::smooth) {
      cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    } else {
      // Without antialiasing, hinted outlines keep small text legible.
      cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
      cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    }
    pango_cairo_context_set_font_options(pango, options);
    cairo_font_options_destroy(options);
    // Fractional advances in smooth mode, as measured; whole ones without antialiasing.
    pango_context_set_round_glyph_positions(pango, mode == PaintMode::color_key);
  }
  ~Impl() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    g_object_unref(pango);
  }

  bool smooth() const { return mode == PaintMode::smooth; }

  void make_context() {
    if (cr) cairo_destroy(cr);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, smooth() ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // A fresh context has the identity matrix and the surface's font
    // options, the same every frame while the surface stays.
    if (pango_surface != surface) {
      pango_cairo_update_context(cr, pango);
      pango_surface = surface;
    }
  }

  void set_color(Rgba c) {
    double a = smooth() ? c.a / 255.0 : 1.0;  // the colour-key window has no partial transparency
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, a);
  }

  void stroke(double width) {
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
  }

  // --- smooth mode: shapes through the coverage rasteriser ---

  CoverageTarget target() {
    cairo_surface_flush(surface);
    wrote_directly = true;
    return CoverageTarget{reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface)),
                          cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                          cairo_image_surface_get_stride(surface) / 4};
  }

  // Cairo draws at once, here over the rows [row_begin, row_end): the shapes
  // queued before it go first there, and cairo must learn of our own writes
  // before it draws over them.
  void before_cairo(int row_begin, int row_end) {
    bring_rows(row_begin, row_end);
    if (wrote_directly) cairo_surface_mark_dirty(surface);
    wrote_directly = false;
  }
  void before_cairo() { before_cairo(0, std::numeric_limits<int>::max()); }

  // Queues a shape; its job's index, or -1 when it shows nowhere.
  int32_t queue(ShapeJob job) {
    if (job.empty() || bands.empty()) return -1;
    const int first = std::max(job.top(), 0) / kBand;
    const int last = std::min(job.bottom() / kBand, static_cast<int>(bands.size()) - 1);
    if (first > last) return -1;  // above or below the frame
    const auto index = static_cast<uint32_t>(jobs.size());
    for (int b = first; b <= last; ++b) bands[b].jobs.push_back(index);
    jobs.push_back(std::move(job));
    text_of.push_back(-1);
    return static_cast<int32_t>(index);
  }

  // The polygons of the last frame in order, with their prepared cells: an
  // overlay that draws the same polygon again has them at once.
  struct KeptPolygon {
    std::vector<Point> points;
    Rgba color;
    ShapeJob job;
  };
  std::vector<KeptPolygon> kept_polygons;
  std::vector<int32_t> polygon_jobs;  // per polygon of this frame: its job, or -1

  static bool same_points(const std::vector<Point>& a, const std::vector<Point>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0;
  }

  // Takes the frame's polygon jobs back from the queue for the next frame;
  // polygons kept from before and not drawn again give their memory back.
  void keep_polygons(bool forget) {
    for (size_t k = polygon_jobs.size(); k < kept_polygons.size(); ++k) polygons.recycle(std::move(kept_polygons[k].job));
    kept_polygons.resize(forget ? 0 : polygon_jobs.size());
    for (size_t k = 0; k < kept_polygons.size(); ++k) {
      // One that showed nowhere shows nowhere again.
      kept_polygons[k].job = polygon_jobs[k] >= 0 ? std::exchange(jobs[polygon_jobs[k]], ShapeJob{}) : ShapeJob{};
    }
    polygon_jobs.clear();
  }

  void queue_text(TextJob text) {
    const auto index = static_cast<uint32_t>(jobs.size());
    for (int b = text.first_band; b <= text.last_band; ++b) bands[b].jobs.push_back(index);
    jobs.emplace_back();
    text_of.push_back(static_cast<int32_t>(texts.size()));
    texts.push_back(std::move(text));
  }

  // The chunks [left, right) of a band, as bits.
  uint64_t chunks(int left, int right) const {
    if (right <= left) return 0;
    const int lo = left / chunk_width, hi = (right - 1) / chunk_width;
    const uint64_t upto = hi >= 63 ? ~0ull : (2ull << hi) - 1;
    return upto & ~((1ull << lo) - 1);
  }

  // Remembers where a command may have painted, so the next frame clears it.
  void touch(const PixelBox& box) {
    if (bands.empty() || box.empty()) return;
    const uint64_t mask = chunks(box.left, box.right);
    const int last = std::min((box.bottom - 1) / kBand, static_cast<int>(bands.size()) - 1);
    for (int b = std::max(box.top, 0) / kBand; b <= last; ++b) bands[b].touched |= mask;
  }

  // Brings the bands over the rows up to date: cleared when still to be,
  // then the jobs they have not had yet, in order. A band is worked on
  // while it is in the processor's cache.
  void bring_rows(int row_begin, int row_end) {
    if (bands.empty()) return;
    const int first = std::max(row_begin, 0) / kBand;
    const int last = static_cast<int>(std::min<int64_t>((static_cast<int64_t>(row_end) + kBand - 1) / kBand,
                                                        static_cast<int64_t>(bands.size())));
    for (int b = first; b < last; ++b) bring_band(b, std::numeric_limits<uint32_t>::max());
  }

  // Brings a band up to the job `limit` (not included). A text on the way
  // first brings the other bands under it up to itself; a band already
  // being brought is there, so this goes at most one level per band deep.
  void bring_band(int b, uint32_t limit) {
    Band& band = bands[b];
    if (band.cleared && (band.painted == band.jobs.size() || band.jobs[band.painted] >= limit)) return;
    const int y0 = b * kBand;
    CoverageTarget t = target();
    const int y1 = std::min(y0 + kBand, t.height);
    if (!band.cleared) {
      clear(t, y0, y1, band.stale);
      band.cleared = true;
    }
    while (band.painted < band.jobs.size() && band.jobs[band.painted] < limit) {
      const uint32_t j = band.jobs[band.painted];
      if (text_of[j] < 0) {
        jobs[j].paint(t, y0, y1);
        ++band.painted;
        continue;
      }
      TextJob& text = texts[text_of[j]];
      if (text.own) {
        paint_own_text(text, t, y0, y1);
      } else if (!text.drawn) {
        for (int other = text.first_band; other <= text.last_band; ++other) {
          if (other != b) bring_band(other, j);
        }
        draw_text(text);
        text.drawn = true;
        t = target();
      }
      ++band.painted;
    }
  }

  // Clears the chunks of the rows [y0, y1); the whole rows in one go when
  // every chunk is to be cleared.
  void clear(const CoverageTarget& t, int y0, int y1, uint64_t mask) {
    const uint64_t all = chunks(0, t.width);
    mask &= all;
    if (mask == 0) return;
    uint32_t* rows = t.pixels + static_cast<size_t>(y0) * t.stride_words;
    if (mask == all && t.stride_words == t.width) {
      std::memset(rows, 0, static_cast<size_t>(y1 - y0) * t.width * 4);
      return;
    }
    while (mask) {
      const int lo = std::countr_zero(mask);
      const int hi = lo + std::countr_one(mask >> lo);  // the run of chunks [lo, hi)
      mask &= hi >= 64 ? 0 : ~0ull << hi;
      const int left = lo * chunk_width, right = std::min(hi * chunk_width, t.width);
      for (int y = y0; y < y1; ++y) {
        std::memset(t.pixels + static_cast<size_t>(y) * t.stride_words + left, 0, static_cast<size_t>(right - left) * 4);
      }
    }
  }

  void flush() { bring_rows(0, std::numeric_limits<int>::max()); }

  // Starts the bands of a new frame: still to be cleared in smooth mode,
  // where the last frame painted; everywhere when the image is new.
  void reset_bands(int width, int height, bool new_image) {
    keep_polygons(new_image);
    for (auto& job : jobs) polygons.recycle(std::move(job));
    jobs.clear();
    texts.clear();
    text_of.clear();
    placed_glyphs.clear();
    placed_runs.clear();
    glyph_masks.release_forgotten();  // no glyph placed before is painted now
    if (!smooth()) return;
    // 64 chunks span the width; a chunk is whole cache lines.
    chunk_width = std::max(16, ((width + 63) / 64 + 15) / 16 * 16);
    const size_t count = static_cast<size_t>((height + kBand - 1) / kBand);
    if (new_image) bands.assign(count, Band{});
    for (Band& band : bands) {
      band.jobs.clear();
      band.painted = 0;
      // A frame never read left its band as it was, stale chunks and all.
      band.stale = new_image ? ~0ull : band.touched | (band.cleared ? 0 : band.stale);
      band.touched = 0;
      band.cleared = false;
    }
  }

  void line(const cmd::Line& c) {
    if (!finite({c.x1, c.y1, c.x2, c.y2})) return;
    queue(ShapeJob::line(c.x1, c.y1, c.x2, c.y2, at_least(c.width, 1), c.color));
  }

  static double corner_radius(float w, float h, float radius) {
    return std::min({std::abs(w) / 2.0, std::abs(h) / 2.0, static_cast<double>(at_least(radius, 0))});
  }

  static ShapeFill solid(Rgba color) { return ShapeFill{color, false, color, 0, 0, 0, 0}; }

  static RoundRect round_rect(float x, float y, float w, float h, float radius) {
    return RoundRect{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h),
                     corner_radius(w, h, radius)};
  }

  void rect(const cmd::Rect& c) {
    if (!finite({c.x, c.y, c.w, c.h})) return;
    RoundRect shape = round_rect(c.x, c.y, c.w, c.h, c.radius);
    if (c.filled) queue(ShapeJob::round_rect(shape, 0, solid(c.color)));
    // An unfilled rectangle always has a border, at least 1 pixel wide.
    if (!c.filled || c.width > 0) queue(ShapeJob::round_rect(shape, at_least(c.width, 1), solid(c.border_color)));
  }

  void gradient(const cmd::Gradient& c) {
    if (!finite({c.x, c.y, c.w, c.h, c.angle})) return;
    double a = c.angle * kDegToRad, ca = std::cos(a), sa = std::sin(a);
    double cx = c.x + c.w / 2.0, cy = c.y + c.h / 2.0;
    double e = (std::abs(c.w * ca) + std::abs(c.h * sa)) / 2;
    ShapeFill fill{c.color, true, c.color2, cx - e * ca, cy - e * sa, cx + e * ca, cy + e * sa};
    queue(ShapeJob::round_rect(round_rect(c.x, c.y, c.w, c.h, c.radius), 0, fill));
  }

  void circle(const cmd::Circle& c) {
    if (!finite({c.x, c.y, c.r}) || !(c.r > 0)) return;
    RoundRect disc{c.x - c.r, c.y - c.r, c.x + static_cast<double>(c.r), c.y + static_cast<double>(c.r), c.r};
    queue(ShapeJob::round_rect(disc, c.filled ? 0 : at_least(c.width, 1), solid(c.color)));
  }

  // The layout's glyphs in runs of one font, placed as pango's cairo
  // renderer places them, so a frame shows them without the renderer's
  // per-run work; the same glyphs at the same positions give the same pixels.
  struct GlyphRun {
    cairo_scaled_font_t* font = nullptr;  // holds a reference
    int x = 0, y = 0;                     // the run's origin from the layout's corner, pango units
    struct Glyph {
      unsigned long index;
      int x, y;  // from the run's origin, pango units
      const GlyphMask* mask;  // from glyph_masks; null: cairo must draw the text
    };
    std::vector<Glyph> glyphs;
    // Past this distance outside the frame cairo leaves a glyph out (ten
    // times the font's largest scale; its height is at most that).
    double reach = 0;
  };
  // Shaped texts of the recent frames, so an overlay that draws the same
  // texts every frame does not shape them again.
  struct CachedLayout {
    PangoLayout* layout = nullptr;
    double width = 0;
    PangoRectangle ink{};  // from its top-left corner, in pango units
    uint64_t used = 0;  // the frame that last drew it
    bool direct = false;  // the runs below show it; otherwise pango draws it
    bool masked = false;  // every glyph of the runs has a mask
    uint64_t masks_generation = UINT64_MAX;  // glyph_masks' when the masks were found
    std::vector<GlyphRun> runs;

    CachedLayout() = default;
    CachedLayout(const CachedLayout&) = delete;
    CachedLayout& operator=(const CachedLayout&) = delete;
    ~CachedLayout() {
      for (auto& run : runs) cairo_scaled_font_destroy(run.font);
      if (layout) g_object_unref(layout);
    }
  };
  std::vector<cairo_glyph_t> glyph_scratch;

  // The runs of plain glyphs in fonts cairo can use; false for anything
  // else (a missing glyph's box, a shifted baseline), which pango then draws.
  static bool take_runs(CachedLayout& entry) {
    PangoLayoutIter* iter = pango_layout_get_iter(entry.layout);
    bool plain = true;
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      const int baseline = pango_layout_iter_get_baseline(iter);
      int x_off = 0;
      for (GSList* l = line->runs; l && plain; l = l->next) {
        const auto* run = static_cast<PangoGlyphItem*>(l->data);
        if (run->y_offset != 0 || run->start_x_offset != 0 || run->end_x_offset != 0 || run->item->analysis.extra_attrs ||
            (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_CENTERED_BASELINE)) {
          plain = false;
          break;
        }
        cairo_scaled_font_t* font = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
        if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
          plain = false;
          break;
        }
        GlyphRun out{cairo_scaled_font_reference(font), logical.x + x_off, baseline, {}, 0};
        cairo_matrix_t scale;
        cairo_scaled_font_get_scale_matrix(font, &scale);
        out.reach = 10 * std::abs(scale.yy);
        int x_position = 0;
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
          const PangoGlyphInfo& g = run->glyphs->glyphs[i];
          if (g.glyph != PANGO_GLYPH_EMPTY) {
            if (g.glyph & PANGO_GLYPH_UNKNOWN_FLAG || g.glyph == PANGO_GLYPH_INVALID_INPUT) plain = false;
            out.glyphs.push_back({g.glyph, x_position + g.geometry.x_offset, g.geometry.y_offset, nullptr});
          }
          x_position += g.geometry.width;
        }
        x_off += pango_glyph_string_get_width(run->glyphs);
        entry.runs.push_back(std::move(out));
      }
    } while (plain && pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return plain;
  }

  // Shows the layout with its top-left corner at the current point.
  void show(const CachedLayout& shaped) {
    if (!shaped.direct) return pango_cairo_show_layout(cr, shaped.layout);
    double ox, oy;
    cairo_get_current_point(cr, &ox, &oy);  // as pango reads it: rounded as cairo keeps it
    constexpr double kScale = PANGO_SCALE;
    for (const GlyphRun& run : shaped.runs) {
      if (run.glyphs.empty()) continue;
      const double base_x = ox + run.x / kScale, base_y = oy + run.y / kScale;
      glyph_scratch.clear();
      for (const auto& g : run.glyphs) {
        glyph_scratch.push_back({g.index, base_x + g.x / kScale, g.y == 0 ? base_y : base_y + g.y / kScale});
      }
      cairo_set_scaled_font(cr, run.font);
      cairo_show_glyphs(cr, glyph_scratch.data(), static_cast<int>(glyph_scratch.size()));
    }
  }
  std::unordered_map<std::string, CachedLayout> layouts;
  uint64_t frame_number = 0;
  static constexpr size_t kMaxLayouts = 1024;

  // Drops the layouts last drawn before the frame `oldest_kept`.
  void forget_layouts_before(uint64_t oldest_kept) {
    std::erase_if(layouts, [&](auto& entry) { return entry.second.used < oldest_kept; });
  }

  // At each frame: the layouts not drawn in the last frame go once there are many.
  void next_layout_frame() {
    ++frame_number;
    if (layouts.size() > kMaxLayouts / 2) forget_layouts_before(frame_number - 1);
  }

  CachedLayout& layout_for(const cmd::Text& c, float size, bool bold, PangoAlignment align) {
    std::string key;
    key.reserve(c.text.size() + 8);
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    key.push_back(static_cast<char>(bold));
    key.push_back(static_cast<char>(align));
    key.append(c.text);
    auto [it, made] = layouts.try_emplace(std::move(key));
    CachedLayout& entry = it->second;
    entry.used = frame_number;
    if (made) {
      entry.layout = pango_layout_new(pango);
      PangoFontDescription* desc = overlay_font(size, bold);
      pango_layout_set_font_description(entry.layout, desc);
      pango_font_description_free(desc);
      pango_layout_set_alignment(entry.layout, align);
      set_layout_text(entry.layout, c.text);
      PangoRectangle ink, logical;
      pango_layout_get_extents(entry.layout, &ink, &logical);
      entry.width = static_cast<double>(logical.width) / PANGO_SCALE;
      entry.ink = ink;
      entry.direct = take_runs(entry);
      if (!entry.direct) {
        for (auto& run : entry.runs) cairo_scaled_font_destroy(run.font);
        entry.runs.clear();
      }
      if (layouts.size() > kMaxLayouts) forget_layouts_before(frame_number);  // a frame of many texts
    }
    return entry;
  }

  void text(const cmd::Text& c) {
    if (!finite({c.x, c.y})) return;
    std::optional<cmd::TextClip> clip = smooth() ? c.clip : std::nullopt;
    // A clip of no width (or not a number) shows nothing.
    if (clip && !(finite({clip->clip_x, clip->clip_w}) && clip->clip_w > 0)) return;
    double x = smooth() ? c.x : overlay_whole_pixels(c.x);
    double y = smooth() ? c.y : overlay_whole_pixels(c.y);
    float size = smooth() ? c.size : static_cast<float>(std::max(overlay_whole_pixels(c.size), 6));
    // Checked before the layout is taken: checking makes layouts of its own.
    const bool own_glyphs = smooth() && !clip && glyphs_match_cairo();
    PangoAlignment align = c.halign == "right"    ? PANGO_ALIGN_RIGHT
                           : c.halign == "center" ? PANGO_ALIGN_CENTER
                                                  : PANGO_ALIGN_LEFT;
    CachedLayout& shaped = layout_for(c, size, smooth() && c.bold, align);
    double left = align == PANGO_ALIGN_RIGHT ? x - shaped.width : align == PANGO_ALIGN_CENTER ? x - shaped.width / 2 : x;
    if (!smooth()) left = std::floor(left);
    // Antialiased edges reach a pixel beyond the ink; a few spare.
    constexpr double kSpare = 4, kScale = PANGO_SCALE;
    text_box = box_around(left + shaped.ink.x / kScale, y + shaped.ink.y / kScale,
                          left + (shaped.ink.x + shaped.ink.width) / kScale,
                          y + (shaped.ink.y + shaped.ink.height) / kScale, kSpare,
                          cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    if (text_box.empty()) return;
    TextJob job{&shaped, left, y, c.color, clip, text_box.top / kBand, (text_box.bottom - 1) / kBand};
    if (bands.empty()) return draw_text(job);
    if (own_glyphs && find_masks(shaped)) {
      place_glyphs(job, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    }
    queue_text(std::move(job));
  }

  // Whether every glyph of the layout has a mask, finding them anew when
  // the masks were forgotten since. A frame whose texts have made the masks
  // be forgotten many times over leaves its further texts to cairo, so the
  // masks it holds stay few.
  bool find_masks(CachedLayout& layout) {
    if (!layout.direct) return false;
    if (layout.masks_generation == glyph_masks.generation()) return layout.masked;
    static constexpr size_t kMaxForgottenBytes = 16u << 20;
    if (glyph_masks.forgotten_bytes() > kMaxForgottenBytes) return false;
    layout.masks_generation = glyph_masks.generation();
    layout.masked = true;
    for (auto& run : layout.runs) {
      for (auto& g : run.glyphs) {
        g.mask = glyph_masks.find(run.font, g.index);
        layout.masked = layout.masked && g.mask;
      }
    }
    return layout.masked;
  }

  // Places the text's glyphs as cairo would for `show` on a frame of the
  // size, for painting them here; leaves the text to cairo where cairo would
  // leave some out.
  void place_glyphs(TextJob& text, double width, double height) {
    constexpr double kScale = PANGO_SCALE, kFar = 1e6;
    if (!(std::abs(text.left) < kFar && std::abs(text.y) < kFar)) return;
    // The point as cairo keeps it: in 1/256 pixels.
    const double ox = std::nearbyint(text.left * 256) / 256, oy = std::nearbyint(text.y * 256) / 256;
    const auto first_glyph = placed_glyphs.size();
    const auto first_run = static_cast<uint32_t>(placed_runs.size());
    const uint32_t source = cairo_solid_word(text.color);
    for (const GlyphRun& run : text.shaped->runs) {
      if (run.glyphs.empty()) continue;
      const double base_x = ox + run.x / kScale, base_y = oy + run.y / kScale;
      const auto begin = static_cast<uint32_t>(placed_glyphs.size());
      for (const auto& g : run.glyphs) {
        const double x = base_x + g.x / kScale, y = g.y == 0 ? base_y : base_y + g.y / kScale;
        if (x < -run.reach || y < -run.reach || x > width + run.reach || y > height + run.reach) {
          placed_glyphs.resize(first_glyph);
          placed_runs.resize(first_run);
          return;
        }
        placed_glyphs.push_back(PlacedGlyph{g.mask, static_cast<int>(cairo_glyph_pixel(x)),
                                            static_cast<int>(cairo_glyph_pixel(y))});
      }
      const auto end = static_cast<uint32_t>(placed_glyphs.size());
      const bool summed = glyph_boxes_overlap(std::span(placed_glyphs).subspan(begin, end - begin));
      placed_runs.push_back(PlacedRun{begin, end, summed, source});
    }
    text.own = true;
    text.first_run = first_run;
    text.end_run = static_cast<uint32_t>(placed_runs.size());
  }

  void paint_own_text(const TextJob& text, const CoverageTarget& t, int row_begin, int row_end) {
    for (uint32_t r = text.first_run; r < text.end_run; ++r) {
      const PlacedRun& run = placed_runs[r];
      paint_glyph_run(t, row_begin, row_end, std::span(placed_glyphs).subspan(run.begin, run.end - run.begin),
                      run.summed, run.source, summed_coverage);
    }
  }

  // Paints a few texts both ways over the same pixels, once: a cairo that
  // places or shades glyphs otherwise (a later version may) keeps drawing
  // every text itself.
  bool glyphs_match_cairo() {
    if (own_glyphs_match) return *own_glyphs_match;
    own_glyphs_match = false;
    constexpr int kW = 240, kH = 48;
    std::vector<uint32_t> ground(kW * kH);
    uint32_t seed = 99;
    for (uint32_t& p : ground) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t a = seed >> 24, v = (seed >> 8) & 0xFF;
      p = a << 24 | std::min(v, a) << 16 | std::min(v ^ 0x5A, a) << 8 | std::min(v ^ 0xA5, a);
    }
    std::vector<uint32_t> by_cairo = ground, by_masks = ground;
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(by_cairo.data()),
                                                             CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    struct Probe {
      const char* text;
      float size;
      bool bold;
      double x, y;
      Rgba color;
    };
    // Runs that cairo blends glyph by glyph and runs it blends through their
    // summed coverage, both with glyphs whose pixels meet; a negative start.
    const Probe probes[] = {{"tyy71 Wp7qWA,5jel6TqTP", 14.25f, false, 3.87, 0.61, Rgba{22, 17, 175, 255}},
                            {"Wrsr9 AV", 14.25f, false, 8.06, 22.71, Rgba{255, 255, 255, 255}},
                            {"e5y3lpylt!A", 9.25f, true, -1.14, 37.5, Rgba{40, 200, 90, 180}}};
    bool same = true;
    for (const Probe& p : probes) {
      cmd::Text c;
      c.text = p.text;
      c.size = p.size;
      c.bold = p.bold;
      CachedLayout& shaped = layout_for(c, p.size, p.bold, PANGO_ALIGN_LEFT);
      if (!find_masks(shaped)) {
        same = false;
        break;
      }
      cairo_t* probe_cr = cairo_create(s);
      cairo_set_source_rgba(probe_cr, p.color.r / 255.0, p.color.g / 255.0, p.color.b / 255.0, p.color.a / 255.0);
      cairo_move_to(probe_cr, p.x, p.y);
      pango_cairo_show_layout(probe_cr, shaped.layout);
      cairo_destroy(probe_cr);
      TextJob job{&shaped, p.x, p.y, p.color, std::nullopt, 0, 0};
      const auto first_glyph = placed_glyphs.size();
      const auto first_run = placed_runs.size();
      place_glyphs(job, kW, kH);
      if (!job.own) {
        same = false;
        break;
      }
      paint_own_text(job, CoverageTarget{by_masks.data(), kW, kH, kW}, 0, kH);
      placed_glyphs.resize(first_glyph);
      placed_runs.resize(first_run);
    }
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    own_glyphs_match = same && by_cairo == by_masks;
    if (!*own_glyphs_match) spdlog::debug("overlay text: glyphs are drawn by cairo");
    return *own_glyphs_match;
  }

  void draw_text(const TextJob& text) {
    if (wrote_directly) cairo_surface_mark_dirty(surface);
    wrote_directly = false;
    if (text.clip) {
      cairo_save(cr);
      cairo_new_path(cr);
      cairo_rectangle(cr, text.clip->clip_x, text.y - 2000, text.clip->clip_w, 4000);
      cairo_clip(cr);
    }
    set_color(text.color);
    cairo_move_to(cr, text.left, text.y);
    show(*text.shaped);
    if (text.clip) cairo_restore(cr);
    // A context that met an error stays broken; the next text gets a fresh one.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) make_context();
  }

  void polygon(const cmd::Polygon& c) {
    if (c.points.size() < 3) return;
    if (smooth()) {
      if (!std::all_of(c.points.begin(), c.points.end(), [](Point p) { return finite({p.x, p.y}); })) return;
      const size_t k = polygon_jobs.size();
      if (k == kept_polygons.size()) kept_polygons.emplace_back();
      KeptPolygon& kept = kept_polygons[k];
      ShapeJob job;
      if (kept.color == c.color && same_points(kept.points, c.points)) {
        job = std::exchange(kept.job, ShapeJob{});
      } else {
        polygons.recycle(std::move(kept.job));
        job = polygons.prepare(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
                               c.points, c.color);
        kept.points.assign(c.points.begin(), c.points.end());
        kept.color = c.color;
      }
      polygon_jobs.push_back(queue(std::move(job)));
      return;
    }
    cairo_new_path(cr);
    for (const Point& p : c.points) {
      cairo_line_to(cr, overlay_whole_pixels(p.x), overlay_whole_pixels(p.y));  // the first starts the figure
    }
    cairo_close_path(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    set_color(c.color);
    cairo_fill(cr);
  }

  // Draws a picture into a destination rectangle with an opacity, clipped
  // to the rectangle (rounded by `radius` in smooth mode).
  void blit(cairo_surface_t* picture, int pw, int ph, float x, float y, float w, float h, float opacity,
            float radius) {
    double dx, dy, dw, dh, alpha;
    if (smooth()) {
      if (!finite({x, y, w, h}) || w == 0 || h == 0) return;
      dx = x, dy = y, dw = w, dh = h;
      alpha = clamp01(opacity);
    } else {
      dx = overlay_whole_pixels(x), dy = overlay_whole_pixels(y);
      dw = overlay_whole_pixels(w), dh = overlay_whole_pixels(h);
      if (dw <= 0 || dh <= 0) return;
      alpha = static_cast<int>(clamp01(opacity) * 255) / 255.0;
      radius = 0;
    }
    cairo_save(cr);
    rect_path(cr, dx, dy, dw, dh, radius > 0 ? corner_radius(w, h, radius) : 0);
    cairo_clip(cr);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / pw, dh / ph);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_filter(source, smooth() ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
  }

  bool image(const cmd::Image& c) {
    auto it = images.find(c.path);
    if (it == images.end()) {
      auto loaded = load_overlay_image(std::filesystem::path(c.path));
      if (!loaded) return false;
      auto cached = std::make_unique<CachedImage>();
      cached->image = std::move(*loaded);
      for (const ImageFrame& f : cached->image.frames) {
        cairo_surface_t* s = wrap_pixels(f.pixels.data(), f.width, f.height);
        cached->surfaces.push_back(s);
        if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return false;
      }
      it = images.emplace(c.path, std::move(cached)).first;
    }
    const CachedImage& cached = *it->second;
    size_t index = overlay_image_frame_index(cached.image, animation_clock_ms());
    const ImageFrame& frame = cached.image.frames[index];
    blit(cached.surfaces[index], frame.width, frame.height, c.x, c.y, c.w, c.h, c.opacity, c.radius);
    return true;
  }

  void capture_image(const cmd::CaptureImage& c) {
    const CaptureFrame* f = c.frame.get();
    if (!f || f->width == 0 || f->height == 0 || f->width > 32767 || f->height > 32767) return;
    if (f->pixels.size() < static_cast<size_t>(f->width) * f->height * 4) return;
    int w = static_cast<int>(f->width), h = static_cast<int>(f->height);
    cairo_surface_t* s = wrap_pixels(f->pixels.data(), w, h);
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) blit(s, w, h, c.x, c.y, c.w, c.h, c.opacity, 0);
    cairo_surface_destroy(s);
  }

  // --- colour-key mode: whole pixels ---

  void key_line(const cmd::Line& c) {
    // Pixel centres, so a 1-pixel line covers exactly one row or column.
    cairo_new_path(cr);
    cairo_move_to(cr, overlay_whole_pixels(c.x1) + 0.5, overlay_whole_pixels(c.y1) + 0.5);
    cairo_line_to(cr, overlay_whole_pixels(c.x2) + 0.5, overlay_whole_pixels(c.y2) + 0.5);
    set_color(c.color);
    stroke(std::max(overlay_whole_pixels(c.width), 1));
  }

  // A box of whole pixels [l, r) x [t, b): filled inside, its outline on
  // the outermost pixels.
  void key_box(double l, double t, double r, double b, std::optional<Rgba> fill, std::optional<Rgba> pen,
               int pen_width, double radius, bool ellipse) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (r - l < 1 || b - t < 1) return;
    auto path = [&](double inset) {
      if (ellipse) {
        ellipse_path(cr, (l + r) / 2, (t + b) / 2, (r - l) / 2 - inset, (b - t) / 2 - inset);
      } else {
        rect_path(cr, l + inset, t + inset, r - l - 2 * inset, b - t - 2 * inset, radius);
      }
    };
    if (fill) {
      path(0);
      set_color(*fill);
      cairo_fill(cr);
    }
    if (pen) {
      path(0.5);
      set_color(*pen);
      stroke(pen_width);
    }
  }

  void key_rect(float x, float y, float w, float h, Rgba color, Rgba border, float width, float radius, bool filled) {
    int pen = overlay_whole_pixels(width);
    std::optional<Rgba> pen_color;
    if (pen >= 1 || !filled) pen_color = border;
    // Each value is made whole on its own, so a NaN corner counts as 0.
    double l = overlay_whole_pixels(x), t = overlay_whole_pixels(y);
    double r = l + overlay_whole_pixels(w), b = t + overlay_whole_pixels(h);
    double corner = 0;
    if (overlay_whole_pixels(radius) >= 1) {
      double d = std::min({std::abs(b - t), std::abs(r - l), 2.0 * overlay_whole_pixels(radius)});
      corner = d / 2;
    }
    key_box(l, t, r, b, filled ? std::optional(color) : std::nullopt, pen_color, std::max(pen, 1), corner, false);
  }

  void key_circle(const cmd::Circle& c) {
    double x = overlay_whole_pixels(c.x), y = overlay_whole_pixels(c.y), r = overlay_whole_pixels(c.r);
    key_box(x - r, y - r, x + r, y + r, c.filled ? std::optional(c.color) : std::nullopt, c.color,
            std::max(overlay_whole_pixels(c.width), 1), 0, true);
  }

  bool paint(const OverlayDrawCommand& command) {
    bool ready = true;
    // Images are drawn at once, over everything before them; texts wait
    // with the shapes.
    if (smooth() && (std::holds_alternative<cmd::Image>(command) || std::holds_alternative<cmd::CaptureImage>(command))) {
      before_cairo();
    }
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, cmd::Line>) {
            smooth() ? line(c) : key_line(c);
          } else if constexpr (std::is_same_v<T, cmd::Rect>) {
            smooth() ? rect(c) : key_rect(c.x, c.y, c.w, c.h, c.color, c.border_color, c.width, c.radius, c.filled);
          } else if constexpr (std::is_same_v<T, cmd::Gradient>) {
            smooth() ? gradient(c) : key_rect(c.x, c.y, c.w, c.h, c.color, c.color, 0, c.radius, true);
          } else if constexpr (std::is_same_v<T, cmd::Circle>) {
            smooth() ? circle(c) : key_circle(c);
          } else if constexpr (std::is_same_v<T, cmd::Text>) {
            text(c);
          } else if constexpr (std::is_same_v<T, cmd::Polygon>) {
            polygon(c);
          } else if constexpr (std::is_same_v<T, cmd::Image>) {
            ready = image(c);
          } else {
            capture_image(c);
          }
        },
        command);
    boxes.push_back(box_of(command));
    touch(boxes.back());
    // A cairo context that met an error stays broken; the next command gets a
    // fresh one over the same image.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) make_context();
    return ready;
  }

  // Where a command just painted may have touched, generously: a stroke's
  // half width and the antialiased edge besides.
  PixelBox box_of(const OverlayDrawCommand& command) {
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    constexpr double kEdge = 2;
    return std::visit(
        [&](const auto& c) -> PixelBox {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, cmd::Line>) {
            return box_around(c.x1, c.y1, c.x2, c.y2, at_least(c.width, 1) / 2.0 + kEdge, w, h);
          } else if constexpr (std::is_same_v<T, cmd::Rect>) {
            return box_around(c.x, c.y, static_cast<double>(c.x) + c.w, static_cast<double>(c.y) + c.h,
                              at_least(c.width, 1) / 2.0 + kEdge, w, h);
          } else if constexpr (std::is_same_v<T, cmd::Circle>) {
            double r = c.r;
            return box_around(c.x - r, c.y - r, c.x + r, c.y + r, at_least(c.width, 1) / 2.0 + kEdge, w, h);
          } else if constexpr (std::is_same_v<T, cmd::Text>) {
            return std::exchange(text_box, PixelBox{});
          } else if constexpr (std::is_same_v<T, cmd::Polygon>) {
            if (c.points.size() < 3) return PixelBox{};
            double l = c.points[0].x, t = c.points[0].y, r = l, b = t;
            for (const Point& p : c.points) {
              l = std::min<double>(l, p.x), r = std::max<double>(r, p.x);
              t = std::min<double>(t, p.y), b = std::max<double>(b, p.y);
              if (!finite({p.x, p.y})) return PixelBox{0, 0, w, h};
            }
            return box_around(l, t, r, b, kEdge, w, h);
          } else {  // Gradient, Image, CaptureImage: painted inside their rectangle
            return box_around(c.x, c.y, static_cast<double>(c.x) + c.w, static_cast<double>(c.y) + c.h, kEdge, w, h);
          }
        },
        command);
  }
};

OverlayPainter::OverlayPainter(PaintMode mode) : impl_(std::make_unique<Impl>(mode)) {}
OverlayPainter::~OverlayPainter() = default;

PaintMode OverlayPainter::mode() const { return impl_->mode; }

void OverlayPainter::begin_frame(int width, int height) {
  width = std::clamp(width, 1, 32767);
  height = std::clamp(height, 1, 32767);
  Impl& m = *impl_;
  const bool new_image = !m.surface || cairo_image_surface_get_width(m.surface) != width ||
                         cairo_image_surface_get_height(m.surface) != height;
  if (new_image) {
    if (m.cr) cairo_destroy(m.cr);
    m.cr = nullptr;
    if (m.surface) cairo_surface_destroy(m.surface);
    m.pango_surface = nullptr;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    m.frame_memory = PixelMemory(static_cast<size_t>(stride) * height);
    m.surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(m.frame_memory.data()),
                                                    CAIRO_FORMAT_ARGB32, width, height, stride);
  }
  m.next_layout_frame();
  m.reset_bands(width, height, new_image);
  std::swap(m.boxes, m.previous_boxes);
  m.boxes.clear();
  if (m.wrote_directly) cairo_surface_mark_dirty(m.surface);
  m.wrote_directly = false;
  m.make_context();
  if (m.smooth()) return;  // cleared band by band
  cairo_set_operator(m.cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(m.cr, 0, 0, 0, 1);
  cairo_paint(m.cr);
  cairo_set_operator(m.cr, CAIRO_OPERATOR_OVER);
}

bool OverlayPainter::paint(const OverlayDrawCommand& command) {
  if (!impl_->cr) begin_frame(1, 1);
  return impl_->paint(command);
}

const uint8_t* OverlayPainter::pixels() {
  if (!impl_->surface) return nullptr;
  impl_->flush();
  cairo_surface_flush(impl_->surface);
  return cairo_image_surface_get_data(impl_->surface);
}

int OverlayPainter::width() const { return impl_->surface ? cairo_image_surface_get_width(impl_->surface) : 0; }
int OverlayPainter::height() const { return impl_->surface ? cairo_image_surface_get_height(impl_->surface) : 0; }
const std::vector<PixelBox>& OverlayPainter::command_boxes() const { return impl_->boxes; }
const std::vector<PixelBox>& OverlayPainter::previous_command_boxes() const { return impl_->previous_boxes; }

bool OverlayPainter::blends_glyphs() {
  if (!impl_->smooth()) return false;
  if (!impl_->cr) begin_frame(1, 1);
  return impl_->glyphs_match_cairo();
}

int OverlayPainter::stride() const { return impl_->surface ? cairo_image_surface_get_stride(impl_->surface) : 0; }

}  // namespace vk::overlay
