// Painting one overlay frame over a 1920 x 1080 game window: a busy but
// plausible scene of every cheap primitive. Target: under 4 ms a frame in
// the smooth mode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "overlay/painter.h"

namespace {

using namespace vk::overlay;

std::vector<OverlayDrawCommand> scene() {
  std::vector<OverlayDrawCommand> out;
  out.reserve(1000);
  // A fixed pseudo-random walk over the screen, the same every run.
  uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>((seed >> 8) % static_cast<uint32_t>(range));
  };
  const Rgba colours[] = {{255, 255, 255, 255}, {255, 80, 40, 220}, {40, 200, 90, 180}, {60, 120, 255, 255}};
  auto colour = [&] { return colours[static_cast<int>(next(4))]; };
  for (int i = 0; i < 600; ++i) {
    bool filled = i % 2 == 0;
    out.emplace_back(cmd::Rect{next(1880), next(1060), 40, 20, colour(), colour(), filled ? 0.f : 2.f,
                            filled ? 0.f : 6.f, filled});
  }
  // Lines as a HUD draws them (pointers, connectors, underlines): up to 300 pixels long.
  for (int i = 0; i < 200; ++i) {
    float x = next(1920), y = next(1080), length = 20 + next(280), angle = next(360) * 0.0174533f;
    out.emplace_back(cmd::Line{x, y, x + length * std::cos(angle), y + length * std::sin(angle), colour(), 2});
  }
  for (int i = 0; i < 100; ++i) out.emplace_back(cmd::Circle{next(1920), next(1080), 5 + next(30), colour(), 2, i % 2 == 0});
  for (int i = 0; i < 50; ++i) {
    float x = next(1800), y = next(1060);
    out.emplace_back(cmd::Text{"Score 12:34!", i % 3 == 0 ? "center" : "", "", std::nullopt, x, y, colour(), 14, false});
  }
  for (int i = 0; i < 40; ++i) {
    float cx = next(1900), cy = next(1060);
    std::vector<Point> hexagon;
    for (int k = 0; k < 6; ++k) {
      hexagon.push_back(Point{cx + 20 * std::cos(k * 1.0472f), cy + 20 * std::sin(k * 1.0472f)});
    }
    out.emplace_back(cmd::Polygon{hexagon, colour()});
  }
  for (int i = 0; i < 10; ++i) {
    out.emplace_back(cmd::Gradient{next(1720), next(980), 200, 100, colour(), colour(), 8, next(360)});
  }
  return out;
}

void paint_scene(benchmark::State& state, PaintMode mode) {
  const auto commands = scene();
  OverlayPainter painter(mode);
  for (auto _ : state) {
    painter.begin_frame(1920, 1080);
    for (const auto& c : commands) painter.paint(c);
    benchmark::DoNotOptimize(painter.pixels());
  }
  state.counters["commands"] = static_cast<double>(commands.size());
}

void BM_OverlayFrameSmooth(benchmark::State& state) { paint_scene(state, PaintMode::smooth); }
BENCHMARK(BM_OverlayFrameSmooth)->Unit(benchmark::kMillisecond);

void BM_OverlayFrameColorKey(benchmark::State& state) { paint_scene(state, PaintMode::color_key); }
BENCHMARK(BM_OverlayFrameColorKey)->Unit(benchmark::kMillisecond);

}  // namespace
