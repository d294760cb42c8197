// The smooth mode's own rasteriser, writing antialiased shapes straight into
// the premultiplied ARGB frame. Rectangles (rounded or not), circles, lines
// and their outlines are painted row by row from their distance to each
// pixel's centre: interior runs are filled in one go and only the pixels near
// an edge are shaded one at a time. Polygons get exact area coverage from
// signed areas accumulated per touched cell. Either way the work follows a
// shape's own pixels, never its bounding box.
//
// Shapes are prepared first and painted later, a band of rows at a time, all
// shapes of a run through one band before the next: a band stays in the
// processor's cache, where a whole frame would not.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "overlay/draw_command.h"

namespace vk::overlay {

// Zeroed memory for a frame, in large pages where the system offers them.
class PixelMemory {
 public:
  PixelMemory() = default;
  explicit PixelMemory(size_t bytes);
  ~PixelMemory();
  PixelMemory(PixelMemory&& o) noexcept;
  PixelMemory& operator=(PixelMemory&& o) noexcept;
  void* data() const { return data_; }

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
};

struct CoverageTarget {
  uint32_t* pixels = nullptr;  // premultiplied ARGB words
  int width = 0;
  int height = 0;
  int stride_words = 0;
};

// How a shape is coloured: one colour, or a linear gradient from `color` at
// (sx, sy) to `color2` at (ex, ey), interpolated in straight colours and
// clamped beyond its ends. Colours have straight alpha.
struct ShapeFill {
  Rgba color;
  bool gradient = false;
  Rgba color2;
  double sx = 0, sy = 0, ex = 0, ey = 0;
};

// A rectangle [x0, x1] x [y0, y1] with corners rounded by radius (at most
// half the shorter side). A circle is a square rounded by half its side.
struct RoundRect {
  double x0, y0, x1, y1, radius;
};

// The colour source of one shape, ready for its pixels.
class Shader {
 public:
  explicit Shader(const ShapeFill& fill);
  bool invisible() const { return !gradient_ && full_ >> 24 == 0; }
  bool solid() const { return !gradient_; }
  // The premultiplied colour (of one colour only).
  uint32_t color_word() const { return full_; }
  // One pixel at a coverage (0..1), and a run of fully covered pixels [x0, x1].
  void pixel(uint32_t* row, int x, int y, float cover) const;
  void span(uint32_t* row, int y, int x0, int x1) const;
  // A run of pixels [x0, x1] at one coverage.
  void run(uint32_t* row, int y, int x0, int x1, float cover) const;

 private:
  static constexpr int kSteps = 1024;
  int step_at(int x, int y) const;

  bool gradient_;
  uint32_t full_ = 0;
  std::vector<uint32_t> ramp_;  // the gradient's colours at kSteps + 1 points, premultiplied
  double vx_ = 0, vy_ = 0, sx_ = 0, sy_ = 0;
};

struct RoundRectShape {
  double cx, cy, hx, hy, r;  // centre, half sizes, corner radius
  double stroke;             // 0: filled; else the outline's width
  Shader shader;
};

struct LineShape {
  double mx, my, ux, uy, half_len, half_width;  // centre, direction, half sizes
  Shader shader;
};

struct PolygonShape {
  int top = 0;                            // the first row with cells
  std::vector<uint32_t> row_starts;       // per row from `top`, into cells, plus an end
  std::vector<std::pair<int, float>> cells;  // (column, area), sorted by column per row
  Shader shader;
};

// A shape ready to paint, or nothing when it would not show.
class ShapeJob {
 public:
  // Filled, or with `stroke` > 0 only its outline of that width, centred on
  // the edge (square outer corners where the radius is 0).
  static ShapeJob round_rect(const RoundRect& shape, double stroke, const ShapeFill& fill);
  // A straight stroke with flat ends.
  static ShapeJob line(double x1, double y1, double x2, double y2, double width, Rgba color);

  bool empty() const { return std::holds_alternative<std::monostate>(shape_); }
  // The rows it may touch, [top, bottom].
  int top() const { return top_; }
  int bottom() const { return bottom_; }
  void paint(const CoverageTarget& target, int row_begin, int row_end) const;

 private:
  friend class PolygonRaster;
  std::variant<std::monostate, RoundRectShape, LineShape, PolygonShape> shape_;
  int top_ = 0, bottom_ = -1;
};

// Turns polygons into jobs; keeps its scratch memory between polygons.
class PolygonRaster {
 public:
  // A closed polygon over a frame of the size, filled with the even-odd rule
  // (self-overlapping parts alternate between in and out).
  ShapeJob prepare(int width, int height, std::span<const Point> points, Rgba color);
  // Takes back a painted job's memory for the next polygons.
  void recycle(ShapeJob&& job);

 private:
  void add_edge(double x0, double y0, double x1, double y1);
  void accumulate(double x0, double y0, double x1, double y1);
  void add_cell(int y, int x, float area);

  // Cells an edge touched, chained per row.
  struct Cell {
    int x;
    float area;
    int next;
  };
  int width_ = 0, height_ = 0;
  std::vector<Cell> cells_;
  std::vector<int> row_head_;  // -1: no cell
  std::vector<PolygonShape> spare_;  // painted polygons, their vectors kept for reuse
  int top_ = 0, bottom_ = -1;
};

}  // namespace vk::overlay
