// Painting one overlay frame over a 1920 x 1080 game window. The mixed scene
// is what a busy HUD plugin sends (1,000 commands of every kind, texts all
// different, the kinds shuffled so texts interleave with shapes); the anchor
// is a plain cairo + pango painter of the same commands, timed in turns with
// ours in one loop so that the machine's drift falls on both alike. Goals:
// the mixed scene under 4 ms in the smooth mode, and each kind at most
// cairo's time.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "overlay/painter.h"
#include "overlay/text_face.h"

namespace {

using namespace vk::overlay;

constexpr int kWidth = 1920, kHeight = 1080;

// A fixed pseudo-random walk, the same every run.
struct Walk {
  uint32_t seed = 12345;
  float next(int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>((seed >> 8) % static_cast<uint32_t>(range));
  }
  Rgba colour() {
    static const Rgba colours[] = {{255, 255, 255, 255}, {255, 80, 40, 220}, {40, 200, 90, 180}, {60, 120, 255, 255}};
    return colours[static_cast<int>(next(4))];
  }
};

std::vector<Point> hexagon(float cx, float cy, float r) {
  std::vector<Point> points;
  for (int k = 0; k < 6; ++k) points.push_back(Point{cx + r * std::cos(k * 1.0472f), cy + r * std::sin(k * 1.0472f)});
  return points;
}

// The project's own scene of cheap primitives, texts of one kind after the shapes.
std::vector<OverlayDrawCommand> shapes_scene() {
  std::vector<OverlayDrawCommand> out;
  Walk w;
  for (int i = 0; i < 600; ++i) {
    bool filled = i % 2 == 0;
    out.emplace_back(cmd::Rect{w.next(1880), w.next(1060), 40, 20, w.colour(), w.colour(), filled ? 0.f : 2.f,
                               filled ? 0.f : 6.f, filled});
  }
  for (int i = 0; i < 200; ++i) {
    float x = w.next(1920), y = w.next(1080), length = 20 + w.next(280), angle = w.next(360) * 0.0174533f;
    out.emplace_back(cmd::Line{x, y, x + length * std::cos(angle), y + length * std::sin(angle), w.colour(), 2});
  }
  for (int i = 0; i < 100; ++i) {
    out.emplace_back(cmd::Circle{w.next(1920), w.next(1080), 5 + w.next(30), w.colour(), 2, i % 2 == 0});
  }
  for (int i = 0; i < 50; ++i) {
    float x = w.next(1800), y = w.next(1060);
    out.emplace_back(cmd::Text{"Score 12:34!", i % 3 == 0 ? "center" : "", "", std::nullopt, x, y, w.colour(), 14, false});
  }
  for (int i = 0; i < 40; ++i) out.emplace_back(cmd::Polygon{hexagon(w.next(1900), w.next(1060), 20), w.colour()});
  for (int i = 0; i < 10; ++i) {
    out.emplace_back(cmd::Gradient{w.next(1720), w.next(980), 200, 100, w.colour(), w.colour(), 8, w.next(360)});
  }
  return out;
}

enum Kind { kRects, kLines, kCircles, kPolygons, kTexts, kAll };

// 400 rectangles, 200 lines, 150 circles, 100 polygons and 150 different
// texts, shuffled; or only the commands of one kind.
std::vector<OverlayDrawCommand> mixed_scene(Kind only = kAll) {
  std::vector<OverlayDrawCommand> out;
  Walk w;
  for (int i = 0; i < 400; ++i) {
    bool filled = i % 2 == 0;
    out.emplace_back(cmd::Rect{w.next(1860), w.next(1040), 20 + w.next(60), 10 + w.next(30), w.colour(), w.colour(),
                               filled ? 0.f : 2.f, i % 4 < 2 ? 0.f : 6.f, filled});
  }
  for (int i = 0; i < 200; ++i) {
    float x = w.next(1920), y = w.next(1080), length = 20 + w.next(280), angle = w.next(360) * 0.0174533f;
    out.emplace_back(cmd::Line{x, y, x + length * std::cos(angle), y + length * std::sin(angle), w.colour(), 1 + w.next(3)});
  }
  for (int i = 0; i < 150; ++i) {
    out.emplace_back(cmd::Circle{w.next(1920), w.next(1080), 5 + w.next(30), w.colour(), 2, i % 2 == 0});
  }
  for (int i = 0; i < 100; ++i) out.emplace_back(cmd::Polygon{hexagon(w.next(1900), w.next(1060), 10 + w.next(30)), w.colour()});
  for (int i = 0; i < 150; ++i) {
    std::string text = "Player " + std::to_string(i) + ": " + std::to_string(100 + i * 37 % 900) + " pts";
    out.emplace_back(cmd::Text{text, i % 3 == 0 ? "center" : "", "", std::nullopt, w.next(1800), w.next(1060),
                               w.colour(), 12 + w.next(9), i % 5 == 0});
  }
  // Shuffle so kinds interleave as a plugin's draw calls do.
  for (size_t i = out.size() - 1; i > 0; --i) std::swap(out[i], out[static_cast<size_t>(w.next(static_cast<int>(i + 1)))]);
  if (only == kAll) return out;
  std::vector<OverlayDrawCommand> kept;
  for (auto& c : out) {
    bool keep = (only == kRects && std::holds_alternative<cmd::Rect>(c)) ||
                (only == kLines && std::holds_alternative<cmd::Line>(c)) ||
                (only == kCircles && std::holds_alternative<cmd::Circle>(c)) ||
                (only == kPolygons && std::holds_alternative<cmd::Polygon>(c)) ||
                (only == kTexts && std::holds_alternative<cmd::Text>(c));
    if (keep) kept.push_back(std::move(c));
  }
  return kept;
}

// The anchor: the same commands painted the plain way, every shape by cairo
// and every text by a pango layout made once per text.
class CairoPainter {
 public:
  CairoPainter() {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cr_ = cairo_create(surface_);
    pango_ = pango_font_map_create_context(overlay_font_map());
    pango_cairo_update_context(cr_, pango_);
  }
  ~CairoPainter() {
    for (auto& [key, layout] : layouts_) g_object_unref(layout);
    g_object_unref(pango_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  void frame(const std::vector<OverlayDrawCommand>& commands) {
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    for (const auto& c : commands) std::visit([&](const auto& v) { paint(v); }, c);
    cairo_surface_flush(surface_);
  }

 private:
  void colour(Rgba c) { cairo_set_source_rgba(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0); }
  void paint(const cmd::Rect& c) {
    cairo_new_path(cr_);
    if (c.radius > 0) {
      double r = std::min({static_cast<double>(c.radius), c.w / 2.0, c.h / 2.0});
      cairo_new_sub_path(cr_);
      cairo_arc(cr_, c.x + c.w - r, c.y + r, r, -M_PI / 2, 0);
      cairo_arc(cr_, c.x + c.w - r, c.y + c.h - r, r, 0, M_PI / 2);
      cairo_arc(cr_, c.x + r, c.y + c.h - r, r, M_PI / 2, M_PI);
      cairo_arc(cr_, c.x + r, c.y + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr_);
    } else {
      cairo_rectangle(cr_, c.x, c.y, c.w, c.h);
    }
    colour(c.filled ? c.color : c.border_color);
    if (c.filled) {
      cairo_fill(cr_);
    } else {
      cairo_set_line_width(cr_, std::max(c.width, 1.f));
      cairo_stroke(cr_);
    }
  }
  void paint(const cmd::Line& c) {
    cairo_new_path(cr_);
    cairo_move_to(cr_, c.x1, c.y1);
    cairo_line_to(cr_, c.x2, c.y2);
    colour(c.color);
    cairo_set_line_width(cr_, c.width);
    cairo_stroke(cr_);
  }
  void paint(const cmd::Circle& c) {
    cairo_new_path(cr_);
    cairo_arc(cr_, c.x, c.y, c.r, 0, 2 * M_PI);
    colour(c.color);
    if (c.filled) {
      cairo_fill(cr_);
    } else {
      cairo_set_line_width(cr_, c.width);
      cairo_stroke(cr_);
    }
  }
  void paint(const cmd::Polygon& c) {
    cairo_new_path(cr_);
    for (const Point& p : c.points) cairo_line_to(cr_, p.x, p.y);
    cairo_close_path(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    colour(c.color);
    cairo_fill(cr_);
  }
  void paint(const cmd::Text& c) {
    std::string key = std::to_string(c.size) + (c.bold ? "b" : "") + c.text;
    PangoLayout*& layout = layouts_[key];
    if (!layout) {
      layout = pango_layout_new(pango_);
      PangoFontDescription* desc = overlay_font(c.size, c.bold);
      pango_layout_set_font_description(layout, desc);
      pango_font_description_free(desc);
      pango_layout_set_text(layout, c.text.data(), static_cast<int>(c.text.size()));
    }
    double x = c.x;
    if (c.halign == "center") {
      PangoRectangle logical;
      pango_layout_get_extents(layout, nullptr, &logical);
      x -= logical.width / 2.0 / PANGO_SCALE;
    }
    colour(c.color);
    cairo_move_to(cr_, x, c.y);
    pango_cairo_show_layout(cr_, layout);
  }
  template <class Other>
  void paint(const Other&) {}

  cairo_surface_t* surface_;
  cairo_t* cr_;
  PangoContext* pango_;
  std::unordered_map<std::string, PangoLayout*> layouts_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void paint_frame(OverlayPainter& painter, const std::vector<OverlayDrawCommand>& commands) {
  painter.begin_frame(kWidth, kHeight);
  for (const auto& c : commands) painter.paint(c);
  benchmark::DoNotOptimize(painter.pixels());
}

// Our smooth-mode frame and cairo's of the same commands, in turns.
void beside_cairo(benchmark::State& state, Kind kind) {
  const auto commands = mixed_scene(kind);
  OverlayPainter painter(PaintMode::smooth);
  CairoPainter cairo;
  paint_frame(painter, commands);  // texts are shaped once, as in a steady overlay
  cairo.frame(commands);
  double ours = 0, reference = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    paint_frame(painter, commands);
    ours += seconds_since(start);
    start = std::chrono::steady_clock::now();
    cairo.frame(commands);
    reference += seconds_since(start);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ms"] = ours * 1e3 / n;
  state.counters["cairo_ms"] = reference * 1e3 / n;
  state.counters["x_cairo"] = ours / reference;  // <= 1: at most cairo's time
  state.counters["commands"] = static_cast<double>(commands.size());
}

void BM_MixedSceneBesideCairo(benchmark::State& state) { beside_cairo(state, kAll); }
BENCHMARK(BM_MixedSceneBesideCairo)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_KindBesideCairo(benchmark::State& state) { beside_cairo(state, static_cast<Kind>(state.range(0))); }
BENCHMARK(BM_KindBesideCairo)
    ->ArgName("rects0_lines1_circles2_polygons3_texts4")
    ->DenseRange(kRects, kTexts)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ClearOnly(benchmark::State& state) {
  OverlayPainter painter(PaintMode::smooth);
  for (auto _ : state) paint_frame(painter, {});
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond);

void paint_scene(benchmark::State& state, PaintMode mode) {
  const auto commands = shapes_scene();
  OverlayPainter painter(mode);
  for (auto _ : state) paint_frame(painter, commands);
  state.counters["commands"] = static_cast<double>(commands.size());
}

void BM_OverlayFrameSmooth(benchmark::State& state) { paint_scene(state, PaintMode::smooth); }
BENCHMARK(BM_OverlayFrameSmooth)->Unit(benchmark::kMillisecond);

void BM_OverlayFrameColorKey(benchmark::State& state) { paint_scene(state, PaintMode::color_key); }
BENCHMARK(BM_OverlayFrameColorKey)->Unit(benchmark::kMillisecond);

}  // namespace
