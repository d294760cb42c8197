#include "overlay/coverage.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <optional>
#include <utility>

namespace vk::overlay {

PixelMemory::PixelMemory(size_t bytes) {
  constexpr size_t kLargePage = 2u << 20;
  size_ = (std::max<size_t>(bytes, 1) + kLargePage - 1) / kLargePage * kLargePage;
  void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  ::madvise(p, size_, MADV_HUGEPAGE);  // a hint: without large pages it is plain memory
  data_ = p;
}

PixelMemory::~PixelMemory() {
  if (data_) ::munmap(data_, size_);
}

PixelMemory::PixelMemory(PixelMemory&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

PixelMemory& PixelMemory::operator=(PixelMemory&& o) noexcept {
  if (this != &o) {
    if (data_) ::munmap(data_, size_);
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

namespace {

// Whole numbers of values already clamped to the frame (the library's
// floor and ceil are calls on the baseline instruction set).
inline int ifloor(double v) {
  int i = static_cast<int>(v);
  return i - (v < i);
}
inline int iceil(double v) {
  int i = static_cast<int>(v);
  return i + (v > i);
}
inline double clamp_to(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float coverage(double v) { return static_cast<float>(v <= 0 ? 0 : (v >= 1 ? 1 : v)); }

// Source-over of a premultiplied word onto another: the destination scaled
// by 255 - source alpha, two channels per multiply.
inline uint32_t over(uint32_t src, uint32_t dst) {
  uint32_t keep = 255 - (src >> 24);
  uint32_t rb = (dst & 0x00FF00FFu) * keep;
  uint32_t ag = ((dst >> 8) & 0x00FF00FFu) * keep;
  rb = ((rb + 0x00800080u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  ag = (ag + 0x00800080u + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return src + (rb | ag);
}

// One colour over a run of pixels.
void over_run(uint32_t* __restrict row, int n, uint32_t src) {
  int i = 0;
#if defined(__SSE2__)
  // Four pixels at a time, a channel in each 16-bit lane: the same sums as
  // `over`, which never carry out of a channel.
  const __m128i zero = _mm_setzero_si128(), k128 = _mm_set1_epi16(128);
  const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(src)), zero);
  const __m128i keep = _mm_set1_epi16(static_cast<short>(255 - (src >> 24)));
  auto two = [&](__m128i dst) {
    __m128i t = _mm_mullo_epi16(dst, keep);
    t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, k128), _mm_srli_epi16(t, 8)), 8);
    return _mm_add_epi16(colour, t);
  };
  for (; i + 4 <= n; i += 4) {
    __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    __m128i lo = two(_mm_unpacklo_epi8(dst, zero)), hi = two(_mm_unpackhi_epi8(dst, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) {  // the last few one at a time, in the same lanes
    __m128i one = two(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(row[i])), zero));
    row[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(one, zero)));
  }
#endif
  for (; i < n; ++i) row[i] = over(src, row[i]);
}

// One opaque colour over a run of pixels.
void fill_run(uint32_t* row, int n, uint32_t src) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i colour = _mm_set1_epi32(static_cast<int>(src));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), colour);
#endif
  for (; i < n; ++i) row[i] = src;
}

// A straight colour (channels 0..1) at a coverage, premultiplied.
inline uint32_t premultiplied(float r, float g, float b, float a, float cover) {
  float sa = a * cover * 255;
  auto ch = [sa](float c) { return static_cast<uint32_t>(c * sa + 0.5f); };
  return (static_cast<uint32_t>(sa + 0.5f) << 24) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
}

// A premultiplied word scaled by k/256 (k in 0..256).
inline uint32_t scaled(uint32_t word, uint32_t k) {
  uint32_t rb = (((word & 0x00FF00FFu) * k) >> 8) & 0x00FF00FFu;
  uint32_t ag = (((word >> 8) & 0x00FF00FFu) * k) & 0xFF00FF00u;
  return rb | ag;
}

#if !defined(__SSE2__)
// A coverage (0..1) as the 0..256 scale of a colour; below 1/512 it is 0,
// which leaves a pixel as it is.
inline uint32_t cover_scale(float cover) { return static_cast<uint32_t>(static_cast<int32_t>(cover * 256 + 0.5f)); }
#endif

#if defined(__SSE2__)
// One colour blended over pixels at 0..256 scales of it, a channel in each
// 16-bit lane: the same sums as `scaled` and `over`, which never carry out of
// a channel. A scale of 0 leaves a pixel exactly as it is.
class ScaledOver {
 public:
  explicit ScaledOver(uint32_t word) : colour_(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(word)), zero())) {}
  // Four pixels, each at the scale in its 32-bit lane of k.
  [[gnu::always_inline]] void four(uint32_t* p, __m128i k) const {
    __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i lo = two(_mm_unpacklo_epi8(dst, zero()), k), hi = two(_mm_unpackhi_epi8(dst, zero()), _mm_srli_si128(k, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
  }
  // One pixel at the scale k.
  [[gnu::always_inline]] void one(uint32_t* p, uint32_t k) const {
    const __m128i dst = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(*p)), zero());
    const __m128i v = two(dst, _mm_cvtsi32_si128(static_cast<int>(k)));
    *p = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, zero())));
  }
  // n pixels, scales(j) giving the scales of pixels j to j + 3: four at a
  // time, the last few one at a time in the same lanes.
  template <class Scales>
  [[gnu::always_inline]] void pixels(uint32_t* p, int n, Scales scales) const {
    int i = 0;
    for (; i + 4 <= n; i += 4) four(p + i, scales(i));
    if (i < n) {
      alignas(16) uint32_t k[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(k), scales(i));
      for (int j = 0; i < n; ++i, ++j) one(p + i, k[j]);
    }
  }

 private:
  static __m128i zero() { return _mm_setzero_si128(); }
  // Two pixels (a channel a lane) at the scales in 32-bit lanes 0 and 1 of k.
  [[gnu::always_inline]] __m128i two(__m128i dst, __m128i k) const {
    k = _mm_unpacklo_epi32(k, k);
    k = _mm_shufflehi_epi16(_mm_shufflelo_epi16(k, 0), 0);
    __m128i src = _mm_srli_epi16(_mm_mullo_epi16(colour_, k), 8);
    __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflehi_epi16(_mm_shufflelo_epi16(src, 0xFF), 0xFF));
    __m128i t = _mm_mullo_epi16(dst, keep);
    t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(128)), _mm_srli_epi16(t, 8)), 8);
    return _mm_add_epi16(src, t);
  }
  __m128i colour_;
};

// Four coverages (0..1) as 0..256 scales of a colour; below 1/512 a scale
// is 0, which leaves a pixel as it is.
inline __m128i cover_scales(__m128 cover) {
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(cover, _mm_set1_ps(256)), _mm_set1_ps(0.5f)));
}
#endif

}  // namespace

Shader::Shader(const ShapeFill& fill) : gradient_(fill.gradient) {
  auto straight = [](Rgba c, float out[4]) {
    out[0] = c.r / 255.f, out[1] = c.g / 255.f, out[2] = c.b / 255.f, out[3] = c.a / 255.f;
  };
  float from[4];
  straight(fill.color, from);
  full_ = premultiplied(from[0], from[1], from[2], from[3], 1);
  if (!gradient_) return;
  float to[4];
  straight(fill.color2, to);
  ramp_.resize(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) {
    float t = static_cast<float>(i) / kSteps;
    ramp_[i] = premultiplied(from[0] + (to[0] - from[0]) * t, from[1] + (to[1] - from[1]) * t,
                             from[2] + (to[2] - from[2]) * t, from[3] + (to[3] - from[3]) * t, 1);
  }
  vx_ = fill.ex - fill.sx, vy_ = fill.ey - fill.sy, sx_ = fill.sx, sy_ = fill.sy;
  double len2 = vx_ * vx_ + vy_ * vy_;
  if (len2 > 0) vx_ /= len2, vy_ /= len2;
}

[[gnu::always_inline]] inline int Shader::step_at(int x, int y) const {
  double t = ((x + 0.5 - sx_) * vx_ + (y + 0.5 - sy_) * vy_) * kSteps;
  return static_cast<int>(clamp_to(t, 0, kSteps) + 0.5);
}

[[gnu::always_inline]] inline void Shader::pixel(uint32_t* row, int x, int y, float cover) const {
  if (cover < 1.f / 512) return;
  uint32_t src = gradient_ ? ramp_[step_at(x, y)] : full_;
  if (cover < 1) src = scaled(src, static_cast<uint32_t>(cover * 256 + 0.5f));
  row[x] = over(src, row[x]);
}

void Shader::run(uint32_t* row, int y, int x0, int x1, float cover) const {
  if (cover >= 0.999f) return span(row, y, x0, x1);
  if (cover < 1.f / 512 || x0 > x1) return;
  const uint32_t k = static_cast<uint32_t>(cover * 256 + 0.5f);
  if (gradient_) {
    for (int x = x0; x <= x1; ++x) row[x] = over(scaled(ramp_[step_at(x, y)], k), row[x]);
    return;
  }
  over_run(row + x0, x1 - x0 + 1, scaled(full_, k));
}

void Shader::span(uint32_t* row, int y, int x0, int x1) const {
  if (x0 > x1) return;
  if (gradient_) {
    // Steps along the ramp in 16.16 fixed point, clamped at its ends.
    const double t = ((x0 + 0.5 - sx_) * vx_ + (y + 0.5 - sy_) * vy_) * kSteps + 0.5;
    const double dt = vx_ * kSteps;
    const double last = t + dt * (x1 - x0);
    if (std::abs(t) > 1e6 || std::abs(last) > 1e6) {  // far beyond the ends: no fixed point
      for (int x = x0; x <= x1; ++x) row[x] = over(ramp_[step_at(x, y)], row[x]);
      return;
    }
    int64_t ti = static_cast<int64_t>(t * 65536), dti = static_cast<int64_t>(dt * 65536);
    const uint32_t* ramp = ramp_.data();
    for (int x = x0; x <= x1; ++x, ti += dti) {
      int64_t i = std::clamp<int64_t>(ti >> 16, 0, kSteps);
      uint32_t src = ramp[i];
      row[x] = src >> 24 == 255 ? src : over(src, row[x]);
    }
  } else if (full_ >> 24 == 255) {
    fill_run(row + x0, x1 - x0 + 1, full_);
  } else {
    over_run(row + x0, x1 - x0 + 1, full_);
  }
}

namespace {

// The rounded rectangle as a distance field: negative inside, in pixels.
// Without rounding the distance is the larger of the two axis distances, so
// grown outlines keep square corners.
struct RoundRectField {
  double cx, cy, hx, hy, r;

  double distance(double px, double py) const {
    double qx = std::abs(px - cx) - (hx - r), qy = std::abs(py - cy) - (hy - r);
    if (r <= 0) return std::max(qx, qy);
    double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - r;
  }

  // Where the shape grown by g (shrunk for g < 0) crosses the line at height
  // py; false when it does not.
  bool extent(double g, double py, double& left, double& right) const {
    double ex = hx + g, ey = hy + g;
    if (ex <= 0 || ey <= 0) return false;
    double dy = std::abs(py - cy);
    if (dy > ey) return false;
    double rg = r > 0 ? std::min(std::max(r + g, 0.0), std::min(ex, ey)) : 0;
    double half = ex, k = dy - (ey - rg);
    if (k > 0) half = (ex - rg) + std::sqrt(std::max(rg * rg - k * k, 0.0));
    left = cx - half;
    right = cx + half;
    return true;
  }
};

// The pixels whose centres lie in [left, right], within the frame.
inline bool pixel_range(double left, double right, int width, int& first, int& last) {
  first = iceil(clamp_to(left - 0.5, -1, width));
  last = ifloor(clamp_to(right - 0.5, -1, width));
  first = std::max(first, 0);
  last = std::min(last, width - 1);
  return first <= last;
}


RoundRectField field_of(const RoundRectShape& s) { return RoundRectField{s.cx, s.cy, s.hx, s.hy, s.r}; }

inline double overlap(double a0, double a1, double b0, double b1) {
  double v = std::min(a1, b1) - std::max(a0, b0);
  return v > 0 ? v : 0;
}

// A row through the straight part of a rectangle (all of it without
// rounding): the coverage is exact, the area of the pixel inside the outer
// box less the area inside the inner one (an outline's hole), and it only
// changes at the pixels holding a vertical edge. The runs between those are
// painted in one go. Rows with the same vertical overlaps (all but the top
// and bottom ones) share their runs, worked out once.
class StraightRows {
 public:
  StraightRows(const RoundRectShape& s, int width) : s_(s) {
    const double hw = s.stroke / 2;
    ol_ = s.cx - s.hx - hw, or_ = s.cx + s.hx + hw;
    il_ = s.cx - s.hx + hw, ir_ = s.cx + s.hx - hw;
    top_ = s.cy - s.hy - hw, bottom_ = s.cy + s.hy + hw;
    inner_top_ = s.cy - s.hy + hw, inner_bottom_ = s.cy + s.hy - hw;
    hole_ = s.stroke > 0 && s.hx > hw && s.hy > hw;
    const double w = width;
    first_ = std::max(0, ifloor(clamp_to(ol_, -1, w)));
    last_ = std::min(width - 1, iceil(clamp_to(or_, -1, w)) - 1);
    marks_[0] = ifloor(clamp_to(ol_, -1, w)), marks_[1] = ifloor(clamp_to(or_, -1, w));
    marks_[2] = ifloor(clamp_to(il_, -1, w)), marks_[3] = ifloor(clamp_to(ir_, -1, w));
  }

  void paint(uint32_t* row, int py) {
    const double oy = overlap(py, py + 1, top_, bottom_);
    if (oy <= 0) return;
    const double iy = hole_ ? overlap(py, py + 1, inner_top_, inner_bottom_) : 0;
    if (oy != oy_ || iy != iy_) plan(oy, iy);
    for (int i = 0; i < count_; ++i) {
      const Run& r = runs_[i];
      if (!s_.shader.solid()) {
        if (r.x0 == r.x1) {
          s_.shader.pixel(row, r.x0, py, r.cover);
        } else {
          s_.shader.run(row, py, r.x0, r.x1, r.cover);
        }
      } else if (r.x0 == r.x1) {
        row[r.x0] = over(r.word, row[r.x0]);
      } else if (r.word >> 24 == 255) {
        fill_run(row + r.x0, r.x1 - r.x0 + 1, r.word);
      } else {
        over_run(row + r.x0, r.x1 - r.x0 + 1, r.word);
      }
    }
  }

 private:
  struct Run {
    int x0, x1;
    float cover;
    uint32_t word;  // one colour at the cover, as the shader would blend it
  };

  void plan(double oy, double iy) {
    oy_ = oy, iy_ = iy, count_ = 0;
    auto cover_at = [&](int px) {
      double c = overlap(px, px + 1, ol_, or_) * oy;
      if (iy > 0) c -= overlap(px, px + 1, il_, ir_) * iy;
      return static_cast<float>(c);
    };
    int marks[4] = {marks_[0], marks_[1], INT32_MAX, INT32_MAX};
    if (iy > 0) marks[2] = marks_[2], marks[3] = marks_[3];
    auto order = [&](int i, int j) {
      if (marks[j] < marks[i]) std::swap(marks[i], marks[j]);
    };
    order(0, 1), order(2, 3), order(0, 2), order(1, 3), order(1, 2);
    auto add = [&](int x0, int x1, float cover) {
      // Runs too faint to show are left out, as the shader would.
      if (cover < 1.f / 512) return;
      const uint32_t full = s_.shader.color_word();
      const bool whole = cover >= (x0 == x1 ? 1.f : 0.999f);
      runs_[count_++] = Run{x0, x1, cover, whole ? full : scaled(full, static_cast<uint32_t>(cover * 256 + 0.5f))};
    };
    int px = first_;
    for (int m : marks) {
      if (m > last_) break;
      if (m < px) continue;
      if (px < m) add(px, m - 1, cover_at(px));
      add(m, m, cover_at(m));
      px = m + 1;
    }
    if (px <= last_) add(px, last_, cover_at(px));
  }

  const RoundRectShape& s_;
  double ol_, or_, il_, ir_, top_, bottom_, inner_top_, inner_bottom_;
  bool hole_;
  int first_, last_, marks_[4];
  double oy_ = -1, iy_ = -1;  // the overlaps the runs were planned for
  Run runs_[9];
  int count_ = 0;
};

void paint_rows(const RoundRectShape& s, const CoverageTarget& target, int row_begin, int row_end) {
  const RoundRectField field = field_of(s);
  const double hw = s.stroke / 2;
  const double reach = hw + 0.5;  // beyond it a pixel centre sees nothing
  // Rows clear of the rounded corners (every row without rounding).
  const double straight_top = s.cy - s.hy + s.r, straight_bottom = s.cy + s.hy - s.r;
  std::optional<StraightRows> straight;
#if defined(__SSE2__)
  const ScaledOver colour(s.shader.color_word());
  const bool outline = s.stroke > 0;
  const __m128d sign = _mm_set1_pd(-0.0), zero = _mm_setzero_pd(), one = _mm_set1_pd(1), half = _mm_set1_pd(0.5);
  const __m128d cx = _mm_set1_pd(field.cx), inner_x = _mm_set1_pd(field.hx - field.r), radius = _mm_set1_pd(field.r);
  const __m128d reachv = _mm_set1_pd(reach);
  // Distances within a few thousand pixels of a corner's centre keep a
  // small fraction of a pixel's precision in floats; a huge radius needs
  // doubles.
  const bool in_floats = field.r + reach <= 2048;
  const __m128 radius_f = _mm_set1_ps(static_cast<float>(field.r)), reach_f = _mm_set1_ps(static_cast<float>(reach));
#endif
  for (int py = row_begin; py < row_end; ++py) {
    if (s.r <= 0 || (py >= straight_top && py + 1 <= straight_bottom)) {
      if (!straight) straight.emplace(s, target.width);
      straight->paint(target.pixels + static_cast<size_t>(py) * target.stride_words, py);
      continue;
    }
    const double yc = py + 0.5;
    double ol, orr;
    int first, last;
    if (!field.extent(reach, yc, ol, orr) || !pixel_range(ol, orr, target.width, first, last)) continue;
    uint32_t* row = target.pixels + static_cast<size_t>(py) * target.stride_words;
    // Inside the shape shrunk by `reach` a filled shape covers pixels fully
    // and an outline not at all.
    double il, ir;
    int inner_first = last + 1, inner_last = last;
    if (field.extent(-reach, yc, il, ir) && pixel_range(il, ir, target.width, inner_first, inner_last)) {
      inner_first = std::max(inner_first, first);
      inner_last = std::min(inner_last, last);
    }
    auto cover_at = [&](int px) {
      double d = field.distance(px + 0.5, yc);
      return coverage(s.stroke > 0 ? reach - std::abs(d) : 0.5 - d);
    };
    // The pixels [a, b]: in one colour, worked out and blended four at a
    // time; a gradient's one at a time.
    auto pixels = [&](int a, int b) {
#if defined(__SSE2__)
      if (s.shader.solid()) {
        const double qy = std::abs(yc - field.cy) - (field.hy - field.r), oy = std::max(qy, 0.0);
        if (in_floats) {
          // Four at a time in floats. The horizontal distance steps by a
          // pixel from its values at a, worked out in double, so it is exact
          // near an edge wherever the shape lies; the rest stays within the
          // radius.
          const double inner = field.hx - field.r;
          const __m128 right = _mm_set1_ps(static_cast<float>((a + 0.5 - field.cx) - inner));
          const __m128 left = _mm_set1_ps(static_cast<float>((field.cx - a - 0.5) - inner));
          const __m128 qyv = _mm_set1_ps(static_cast<float>(qy)), oy2 = _mm_set1_ps(static_cast<float>(oy * oy));
          colour.pixels(row + a, b - a + 1, [&](int j) {
            const __m128 i = _mm_add_ps(_mm_set1_ps(static_cast<float>(j)), _mm_set_ps(3, 2, 1, 0));
            const __m128 qx = _mm_max_ps(_mm_add_ps(right, i), _mm_sub_ps(left, i));
            const __m128 ox = _mm_max_ps(qx, _mm_setzero_ps());
            const __m128 d = _mm_sub_ps(_mm_add_ps(_mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(ox, ox), oy2)),
                                                   _mm_min_ps(_mm_max_ps(qx, qyv), _mm_setzero_ps())),
                                        radius_f);
            __m128 c = outline ? _mm_sub_ps(reach_f, _mm_andnot_ps(_mm_set1_ps(-0.f), d)) : _mm_sub_ps(_mm_set1_ps(0.5f), d);
            return cover_scales(_mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1)));
          });
          return;
        }
        // Two at a time in the same double sums as `cover_at` (the min and
        // max differ from its own only in the sign of a zero, which gives
        // the same coverage), turned into scales by `cover_scales`.
        const __m128d qyv = _mm_set1_pd(qy), oy2 = _mm_set1_pd(oy * oy);
        auto two = [&](double px) {
          const __m128d at = _mm_add_pd(_mm_set_pd(px + 1, px), half);
          const __m128d qx = _mm_sub_pd(_mm_andnot_pd(sign, _mm_sub_pd(at, cx)), inner_x);
          const __m128d ox = _mm_max_pd(qx, zero);
          const __m128d d = _mm_sub_pd(
              _mm_add_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(ox, ox), oy2)), _mm_min_pd(_mm_max_pd(qx, qyv), zero)), radius);
          const __m128d v = outline ? _mm_sub_pd(reachv, _mm_andnot_pd(sign, d)) : _mm_sub_pd(half, d);
          return _mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(v, zero), one));
        };
        colour.pixels(row + a, b - a + 1,
                      [&](int j) { return cover_scales(_mm_movelh_ps(two(a + j), two(a + j + 2.0))); });
        return;
      }
#endif
      for (int x = a; x <= b; ++x) s.shader.pixel(row, x, py, cover_at(x));
    };
    // Pixels [a, b] one at a time, but the fully covered inside of a filled
    // shape in one go and the hole of an outline not at all.
    auto part = [&](int a, int b) {
      int fa = std::max(a, inner_first), fb = std::min(b, inner_last);
      if (fa > fb) {
        pixels(a, b);
        return;
      }
      pixels(a, fa - 1);
      if (s.stroke <= 0) s.shader.span(row, py, fa, fb);
      pixels(fb + 1, b);
    };
    // Between the two corners the distance depends on the row alone: those
    // pixels share one coverage.
    const double qy = std::abs(yc - s.cy) - (s.hy - s.r);
    const double middle = s.hx - s.r + std::min(qy, 0.0);
    int mid_first, mid_last;
    if (middle < 0 || !pixel_range(s.cx - middle, s.cx + middle, target.width, mid_first, mid_last) ||
        mid_first < first || mid_last > last) {
      part(first, last);
      continue;
    }
    part(first, mid_first - 1);
    s.shader.run(row, py, mid_first, mid_last, cover_at(mid_first));
    part(mid_last + 1, last);
  }
}

// Narrows [left, right] to the x where |a (x - m) + b| <= c, given 1 / a.
inline void narrow(double a, double inv_a, double b, double c, double m, double& left, double& right) {
  if (std::abs(a) < 1e-12) {
    if (std::abs(b) > c) right = left - 1;
    return;
  }
  double p = m + (-c - b) * inv_a, q = m + (c - b) * inv_a;
  left = std::max(left, std::min(p, q));
  right = std::min(right, std::max(p, q));
}

void paint_rows(const LineShape& s, const CoverageTarget& target, int row_begin, int row_end) {
  const double inv_ux = s.ux != 0 ? 1 / s.ux : 0, inv_uy = s.uy != 0 ? -1 / s.uy : 0;
#if defined(__SSE2__)
  const ScaledOver colour(s.shader.color_word());
  const __m128 ux = _mm_set1_ps(static_cast<float>(s.ux)), uy = _mm_set1_ps(static_cast<float>(s.uy));
#endif
  for (int py = row_begin; py < row_end; ++py) {
    const double yc = py + 0.5, ry = yc - s.my;
    double left = -1e300, right = 1e300;
    narrow(s.ux, inv_ux, ry * s.uy, s.half_len + 0.5, s.mx, left, right);
    narrow(-s.uy, inv_uy, ry * s.ux, s.half_width + 0.5, s.mx, left, right);
    int first, last;
    if (left > right || !pixel_range(left, right, target.width, first, last)) continue;
    uint32_t* row = target.pixels + static_cast<size_t>(first) + static_cast<size_t>(py) * target.stride_words;
    // A pixel's coverage is the least of how far its centre lies inside each
    // of the line's four edges, plus a half, clamped to 0..1. Along the row
    // each of those distances changes by a fixed step per pixel.
    const double rx = first + 0.5 - s.mx;
    const double along = rx * s.ux + ry * s.uy, across = ry * s.ux - rx * s.uy;
    const double end_a = s.half_len + 0.5 - along, end_b = s.half_len + 0.5 + along;
    const double side_a = s.half_width + 0.5 - across, side_b = s.half_width + 0.5 + across;
    const int n = last - first + 1;
#if defined(__SSE2__)
    // Four pixels at a time in floats. The distances at the row's first pixel
    // are worked out in double, so one near an edge is exact however far the
    // line reaches, and only there does the coverage depend on it.
    const __m128 ea = _mm_set1_ps(static_cast<float>(end_a)), eb = _mm_set1_ps(static_cast<float>(end_b));
    const __m128 sa = _mm_set1_ps(static_cast<float>(side_a)), sb = _mm_set1_ps(static_cast<float>(side_b));
    auto scales = [&](int j) {
      const __m128 at = _mm_add_ps(_mm_set1_ps(static_cast<float>(j)), _mm_set_ps(3, 2, 1, 0));
      const __m128 dx = _mm_mul_ps(at, ux), dy = _mm_mul_ps(at, uy);
      __m128 c = _mm_min_ps(_mm_min_ps(_mm_sub_ps(ea, dx), _mm_add_ps(eb, dx)),
                            _mm_min_ps(_mm_add_ps(sa, dy), _mm_sub_ps(sb, dy)));
      return cover_scales(_mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1)));
    };
    colour.pixels(row, n, scales);
#else
    for (int i = 0; i < n; ++i) {
      const double c = std::min(std::min(end_a - i * s.ux, end_b + i * s.ux), std::min(side_a + i * s.uy, side_b - i * s.uy));
      row[i] = over(scaled(s.shader.color_word(), cover_scale(coverage(c))), row[i]);
    }
#endif
  }
}

void paint_rows(const PolygonShape& s, const CoverageTarget& target, int row_begin, int row_end) {
  row_begin = std::max(row_begin, s.top);
  row_end = std::min(row_end, s.top + static_cast<int>(s.row_starts.size()) - 1);
  for (int y = row_begin; y < row_end; ++y) {
    uint32_t* row = target.pixels + static_cast<size_t>(y) * target.stride_words;
    const auto* cell = s.cells.data() + s.row_starts[y - s.top];
    const auto* end = s.cells.data() + s.row_starts[y - s.top + 1];
    float acc = 0;
    while (cell < end) {
      int x = cell->first;
      while (cell < end && cell->first == x) acc += (cell++)->second;
      if (x >= target.width) break;
      // Even-odd: coverage folds back down past every whole winding.
      float cover = std::abs(acc);
      if (cover > 1) {
        cover -= 2 * static_cast<float>(ifloor(cover / 2));
        if (cover > 1) cover = 2 - cover;
      }
      // The pixels up to the next cell share this coverage.
      int run_end = cell < end ? std::min(cell->first, target.width) : x + 1;
      if (cover >= 0.999f) {
        s.shader.span(row, y, x, run_end - 1);
      } else {
        for (int px = x; px < run_end; ++px) s.shader.pixel(row, px, y, cover);
      }
    }
  }
}

}  // namespace

ShapeJob ShapeJob::round_rect(const RoundRect& r, double stroke, const ShapeFill& fill) {
  ShapeJob job;
  const double hx = (r.x1 - r.x0) / 2, hy = (r.y1 - r.y0) / 2;
  if (stroke <= 0 && (hx <= 0 || hy <= 0)) return job;  // no area to fill
  Shader shader(fill);
  if (shader.invisible()) return job;
  RoundRectShape s{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, hx, hy, std::clamp(r.radius, 0.0, std::min(hx, hy)),
                   std::max(stroke, 0.0), std::move(shader)};
  const double reach = s.stroke / 2 + 0.5;
  job.top_ = ifloor(clamp_to(s.cy - hy - reach, -1, 1e9));
  job.bottom_ = iceil(clamp_to(s.cy + hy + reach, -1, 1e9));
  job.shape_ = std::move(s);
  return job;
}

ShapeJob ShapeJob::line(double x1, double y1, double x2, double y2, double width, Rgba color) {
  ShapeJob job;
  const double dx = x2 - x1, dy = y2 - y1, len = std::hypot(dx, dy);
  if (!(len > 0) || color.a == 0) return job;  // no direction, nothing to stroke
  LineShape s{(x1 + x2) / 2, (y1 + y2) / 2, dx / len, dy / len, len / 2, width / 2,
              Shader(ShapeFill{color, false, color, 0, 0, 0, 0})};
  const double reach_y = std::abs(s.uy) * s.half_len + std::abs(s.ux) * s.half_width + 0.5;
  job.top_ = ifloor(clamp_to(s.my - reach_y, -1, 1e9));
  job.bottom_ = iceil(clamp_to(s.my + reach_y, -1, 1e9));
  job.shape_ = std::move(s);
  return job;
}

void ShapeJob::paint(const CoverageTarget& target, int row_begin, int row_end) const {
  row_begin = std::max({row_begin, top_, 0});
  row_end = std::min({row_end, bottom_ + 1, target.height});
  if (row_begin >= row_end) return;
  std::visit(
      [&](const auto& s) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
          paint_rows(s, target, row_begin, row_end);
        }
      },
      shape_);
}

// Signed-area accumulation: each edge adds, to the cells of each row it
// crosses, the part of the row's height it covers times the fraction of each
// cell to its right; a running sum along the row then gives every pixel's
// coverage, and after a row's last cell the sum is zero again.
void PolygonRaster::accumulate(double ax, double ay, double bx, double by) {
  if (ay == by) return;
  double dir = 1;
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
    dir = -1;
  }
  const double dxdy = (bx - ax) / (by - ay);
  double x = ax;
  const int y_end = std::min(height_, iceil(by));
  for (int y = std::max(0, ifloor(ay)); y < y_end; ++y) {
    double dy = std::min(y + 1.0, by) - std::max(static_cast<double>(y), ay);
    double x_next = x + dxdy * dy;
    double d = dy * dir;
    double x0 = clamp_to(std::min(x, x_next), 0, width_), x1 = clamp_to(std::max(x, x_next), 0, width_);
    int x0i = ifloor(x0), x1i = iceil(x1);
    if (x1i <= x0i + 1) {
      double xmf = 0.5 * (x0 + x1) - x0i;
      add_cell(y, x0i, static_cast<float>(d - d * xmf));
      add_cell(y, x0i + 1, static_cast<float>(d * xmf));
    } else {
      double s = 1 / (x1 - x0);
      double x0f = x0 - x0i;
      double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
      double x1f = x1 - x1i + 1;
      double am = 0.5 * s * x1f * x1f;
      add_cell(y, x0i, static_cast<float>(d * a0));
      if (x1i == x0i + 2) {
        add_cell(y, x0i + 1, static_cast<float>(d * (1 - a0 - am)));
      } else {
        double a1 = s * (1.5 - x0f);
        add_cell(y, x0i + 1, static_cast<float>(d * (a1 - a0)));
        for (int xi = x0i + 2; xi < x1i - 1; ++xi) add_cell(y, xi, static_cast<float>(d * s));
        double a2 = a1 + (x1i - x0i - 3) * s;
        add_cell(y, x1i - 1, static_cast<float>(d * (1 - a2 - am)));
      }
      add_cell(y, x1i, static_cast<float>(d * am));
    }
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y);
    x = x_next;
  }
}

void PolygonRaster::add_cell(int y, int x, float area) {
  cells_.push_back(Cell{x, area, row_head_[y]});
  row_head_[y] = static_cast<int>(cells_.size() - 1);
}

// Clips an edge to the frame: rows above and below are dropped; parts left
// or right of the frame are moved onto its side, where they still count for
// the pixels to their right.
void PolygonRaster::add_edge(double x0, double y0, double x1, double y1) {
  const double h = height_, w = width_;
  if ((y0 <= 0 && y1 <= 0) || (y0 >= h && y1 >= h) || y0 == y1) return;
  auto at_y = [&](double y) { return x0 + (x1 - x0) * (y - y0) / (y1 - y0); };
  if (y0 < 0) {
    x0 = at_y(0), y0 = 0;
  } else if (y0 > h) {
    x0 = at_y(h), y0 = h;
  }
  if (y1 < 0) {
    x1 = at_y(0), y1 = 0;
  } else if (y1 > h) {
    x1 = at_y(h), y1 = h;
  }
  // Cut where the edge crosses the frame's sides.
  double cuts[4] = {0, 1, 1, 1};
  int n = 1;
  for (double side : {0.0, w}) {
    if ((x0 < side) != (x1 < side) && x0 != x1) cuts[n++] = (side - x0) / (x1 - x0);
  }
  if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
  cuts[n++] = 1;
  for (int i = 0; i + 1 < n; ++i) {
    double ta = cuts[i], tb = cuts[i + 1];
    if (tb <= ta) continue;
    double ax = x0 + (x1 - x0) * ta, ay = y0 + (y1 - y0) * ta;
    double bx = x0 + (x1 - x0) * tb, by = y0 + (y1 - y0) * tb;
    double mid = (ax + bx) / 2;
    if (mid <= 0) {
      ax = bx = 0;
    } else if (mid >= w) {
      ax = bx = w;
    }
    accumulate(ax, ay, bx, by);
  }
}

ShapeJob PolygonRaster::prepare(int width, int height, std::span<const Point> points, Rgba color) {
  ShapeJob job;
  if (points.size() < 3 || color.a == 0 || width <= 0 || height <= 0) return job;
  if (width_ != width || height_ != height) {
    width_ = width;
    height_ = height;
    row_head_.assign(height_, -1);
  }
  cells_.clear();
  top_ = height_;
  bottom_ = -1;
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % points.size()];
    add_edge(a.x, a.y, b.x, b.y);
  }
  if (top_ > bottom_) return job;
  Shader shader(ShapeFill{color, false, color, 0, 0, 0, 0});
  PolygonShape s{top_, {}, {}, shader};
  if (!spare_.empty()) {
    // A painted polygon's vectors keep their capacity: most frames then
    // allocate nothing here.
    s = std::move(spare_.back());
    spare_.pop_back();
    s.top = top_;
    s.row_starts.clear();
    s.cells.clear();
    s.shader = shader;
  }
  s.row_starts.reserve(static_cast<size_t>(bottom_ - top_) + 2);
  s.cells.reserve(cells_.size());
  for (int y = top_; y <= bottom_; ++y) {
    s.row_starts.push_back(static_cast<uint32_t>(s.cells.size()));
    size_t row_first = s.cells.size();
    for (int i = row_head_[y]; i >= 0; i = cells_[i].next) s.cells.emplace_back(cells_[i].x, cells_[i].area);
    row_head_[y] = -1;
    // Few cells a row: an insertion sort beats the general one.
    for (size_t i = row_first + 1; i < s.cells.size(); ++i) {
      auto c = s.cells[i];
      size_t j = i;
      for (; j > row_first && s.cells[j - 1].first > c.first; --j) s.cells[j] = s.cells[j - 1];
      s.cells[j] = c;
    }
  }
  s.row_starts.push_back(static_cast<uint32_t>(s.cells.size()));
  job.top_ = top_;
  job.bottom_ = bottom_;
  job.shape_ = std::move(s);
  return job;
}

void PolygonRaster::recycle(ShapeJob&& job) {
  // Enough for a busy frame's polygons; more, or a huge polygon's cells,
  // would only hold memory.
  constexpr size_t kMaxSpare = 256;
  constexpr size_t kMaxSpareCells = 16384;
  if (auto* shape = std::get_if<PolygonShape>(&job.shape_);
      shape && spare_.size() < kMaxSpare && shape->cells.capacity() <= kMaxSpareCells) {
    spare_.push_back(std::move(*shape));
  }
  job = ShapeJob{};
}

}  // namespace vk::overlay
