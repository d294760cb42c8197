// Painting and presenting one overlay frame over a 1920 x 1080 game window.
// The mixed scene is what a busy HUD plugin sends (1,000 commands of every
// kind, texts all different, the kinds shuffled so texts interleave with
// shapes); the anchor is a plain cairo + pango painter of the same commands,
// timed in turns with ours in one loop so that the machine's drift falls on
// both alike. Painting is timed in this thread's processor time (the machine
// is shared: a turn given to another process would otherwise fall on either
// side); presents, which wait for the X server, in wall time.
// Goals: the mixed scene under 4 ms in the smooth mode, and each kind at
// most cairo's time.
// The present cases start their own Xvfb (1920 x 1080) with xcompmgr.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "overlay/draw_list.h"
#include "overlay/native_overlay.h"
#include "overlay/painter.h"
#include "overlay/text_face.h"
#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "program_runner.h"
#include "utils/version.h"
#include "vk/platform/overlay_window.h"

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
// texts, shuffled (or grouped by kind); or only the commands of one kind.
std::vector<OverlayDrawCommand> mixed_scene(Kind only = kAll, bool grouped = false) {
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
  if (grouped) std::ranges::stable_sort(out, {}, [](const OverlayDrawCommand& c) { return c.index(); });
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
  const uint8_t* pixels() const { return cairo_image_surface_get_data(surface_); }
  int stride() const { return cairo_image_surface_get_stride(surface_); }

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

// This thread's processor time, in seconds. The thread clock counts up to
// the call; the usage counters only move at scheduler ticks, too coarse for
// one frame.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void paint_frame(OverlayPainter& painter, const std::vector<OverlayDrawCommand>& commands) {
  painter.begin_frame(kWidth, kHeight);
  for (const auto& c : commands) painter.paint(c);
  benchmark::DoNotOptimize(painter.pixels());
}

// Two sides' times summed over a run, reported per frame and as a ratio.
struct Beside {
  double ours = 0, anchor = 0;
  void report(benchmark::State& state, const char* anchor_name = "cairo") const {
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = ours * 1e3 / n;
    state.counters[std::string(anchor_name) + "_ms"] = anchor * 1e3 / n;
    state.counters[std::string("x_") + anchor_name] = ours / anchor;  // <= 1: at most the anchor's time
  }
};

// Our smooth-mode frame and cairo's of the same commands, in turns.
void beside_cairo(benchmark::State& state, const std::vector<OverlayDrawCommand>& commands) {
  OverlayPainter painter(PaintMode::smooth);
  CairoPainter cairo;
  paint_frame(painter, commands);  // texts are shaped once, as in a steady overlay
  cairo.frame(commands);
  Beside t;
  for (auto _ : state) {
    double start = cpu_seconds();
    paint_frame(painter, commands);
    double mid = cpu_seconds();
    cairo.frame(commands);
    t.ours += mid - start;
    t.anchor += cpu_seconds() - mid;
  }
  t.report(state);
  state.counters["commands"] = static_cast<double>(commands.size());
  state.counters["own_glyphs"] = painter.blends_glyphs();  // 0: cairo drew the texts
}

void BM_MixedSceneBesideCairo(benchmark::State& state) { beside_cairo(state, mixed_scene(kAll, state.range(0) == 1)); }
BENCHMARK(BM_MixedSceneBesideCairo)
    ->ArgName("shuffled0_grouped1")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_KindBesideCairo(benchmark::State& state) { beside_cairo(state, mixed_scene(static_cast<Kind>(state.range(0)))); }
BENCHMARK(BM_KindBesideCairo)
    ->ArgName("rects0_lines1_circles2_polygons3_texts4")
    ->DenseRange(kRects, kTexts)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// --- the plugin's draw calls ---

std::string lua_number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

std::string lua_colour(Rgba c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\"#%02X%02X%02X%02X\"", c.r, c.g, c.b, c.a);
  return buf;
}

// One draw call that makes the command (the mixed scene's kinds only).
std::string lua_call(const OverlayDrawCommand& command) {
  auto n = lua_number;
  if (const auto* c = std::get_if<cmd::Rect>(&command)) {
    return "draw.rect(" + n(c->x) + ", " + n(c->y) + ", " + n(c->w) + ", " + n(c->h) + ", {filled = " +
           (c->filled ? "true" : "false") + ", border = " + n(c->width) + ", radius = " + n(c->radius) +
           ", color = " + lua_colour(c->color) + ", border_color = " + lua_colour(c->border_color) + "})";
  }
  if (const auto* c = std::get_if<cmd::Line>(&command)) {
    return "draw.line(" + n(c->x1) + ", " + n(c->y1) + ", " + n(c->x2) + ", " + n(c->y2) + ", {color = " +
           lua_colour(c->color) + ", width = " + n(c->width) + "})";
  }
  if (const auto* c = std::get_if<cmd::Circle>(&command)) {
    return "draw.circle(" + n(c->x) + ", " + n(c->y) + ", " + n(c->r) + ", {color = " + lua_colour(c->color) +
           ", width = " + n(c->width) + ", filled = " + (c->filled ? "true" : "false") + "})";
  }
  if (const auto* c = std::get_if<cmd::Polygon>(&command)) {
    std::string points;
    for (const Point& p : c->points) points += "{" + n(p.x) + ", " + n(p.y) + "}, ";
    return "draw.polygon({" + points + "}, {color = " + lua_colour(c->color) + "})";
  }
  const auto& c = std::get<cmd::Text>(command);
  return "draw.text(" + n(c.x) + ", " + n(c.y) + ", \"" + c.text + "\", {halign = \"" + c.halign +
         "\", color = " + lua_colour(c.color) + ", size = " + n(c.size) + ", bold = " + (c.bold ? "true" : "false") +
         "})";
}

// A plugin whose on_overlay draws the commands, one call each.
struct DrawingPlugin {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vk-bench-overlay-" + std::to_string(getpid()));
  std::pair<vk::events::Sender<vk::events::AppEvent>, vk::events::Receiver<vk::events::AppEvent>> channel =
      vk::events::make_channel<vk::events::AppEvent>();
  std::optional<vk::plugins::PluginManager> manager;

  explicit DrawingPlugin(const std::vector<OverlayDrawCommand>& commands) {
    std::filesystem::create_directories(root / "plugins" / "hud");
    std::ofstream(root / "plugins" / "hud" / "plugin.toml") << "name = \"hud\"\nentry = \"main.lua\"\n";
    std::ofstream script(root / "plugins" / "hud" / "main.lua");
    script << "return {\n  on_overlay = function(draw, width, height)\n";
    for (const auto& c : commands) script << "    " << lua_call(c) << "\n";
    script << "  end,\n}\n";
    script.close();
    vk::config::Config config;
    config.plugins["hud"] = true;
    manager.emplace(vk::plugins::plugin_manager_new(root / "plugins", channel.first, vk::kVersion));
    vk::plugins::load_all_plugins(*manager, config);
  }
  ~DrawingPlugin() {
    manager.reset();
    std::filesystem::remove_all(root);
  }

  // The commands of one on_overlay call; empty on an error.
  std::vector<OverlayDrawCommand> draw() {
    overlay_draw_list_start();
    if (vk::plugins::call_on_overlay_draw(*manager, "hud", kWidth, kHeight)) overlay_draw_list_take();
    return overlay_draw_list_take();
  }
};

// The frame step's work for one drawing plugin: its on_overlay builds the
// draw list, which is then painted; beside cairo painting the same list.
void BM_LuaDrawCallsBesideCairo(benchmark::State& state) {
  const auto commands = mixed_scene(kAll);
  DrawingPlugin plugin(commands);
  if (plugin.draw() != commands) {
    state.SkipWithError("the plugin's draw calls do not make the scene");
    return;
  }
  OverlayPainter painter(PaintMode::smooth);
  CairoPainter cairo;
  paint_frame(painter, commands);
  cairo.frame(commands);
  Beside t;
  double lua = 0;
  for (auto _ : state) {
    double start = cpu_seconds();
    auto drawn = plugin.draw();
    double drawn_at = cpu_seconds();
    paint_frame(painter, drawn);
    double mid = cpu_seconds();
    cairo.frame(commands);
    lua += drawn_at - start;
    t.ours += mid - start;
    t.anchor += cpu_seconds() - mid;
  }
  t.report(state);
  state.counters["lua_ms"] = lua * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LuaDrawCallsBesideCairo)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// --- presents ---

// A private Xvfb of the frame's size with a compositing manager, for the
// whole run; DISPLAY points there.
class PresentServer {
 public:
  PresentServer() {
    try {
      int fds[2];
      if (::pipe(fds) != 0) return;
      x_ = vk::bench::spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp"},
                            {});
      ::close(fds[1]);
      std::string number;
      char c;
      while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
      ::close(fds[0]);
      if (number.empty()) return;
      ::setenv("DISPLAY", (":" + number).c_str(), 1);
      compositor_ = vk::bench::spawn({"xcompmgr"}, {});
      for (int i = 0; i < 200 && !compositing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ok_ = compositing();
    } catch (const std::exception&) {
    }
  }
  ~PresentServer() {
    if (compositor_ > 0) vk::bench::stop(compositor_);
    if (x_ > 0) vk::bench::stop(x_);
  }
  bool ok() const { return ok_; }

 private:
  static bool compositing() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    bool owned = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0;
    XCloseDisplay(d);
    return owned;
  }
  pid_t x_ = -1, compositor_ = -1;
  bool ok_ = false;
};

PresentServer* present_server() {
  static PresentServer server;  // lives until the process ends
  return server.ok() ? &server : nullptr;
}

// The anchor's window: the plain way of showing a painted frame, the whole
// image put into the window's background pixmap.
struct PlainWindow {
  Display* d = XOpenDisplay(nullptr);
  Window w = 0;
  Pixmap pixmap = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;

  PlainWindow() {
    XVisualInfo info{};
    XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info);
    visual = info.visual;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.colormap = XCreateColormap(d, DefaultRootWindow(d), visual, AllocNone);
    attrs.border_pixel = 0;
    w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, kWidth, kHeight, 0, 32, InputOutput, visual,
                      CWOverrideRedirect | CWColormap | CWBorderPixel, &attrs);
    XMapWindow(d, w);
    pixmap = XCreatePixmap(d, w, kWidth, kHeight, 32);
    gc = XCreateGC(d, pixmap, 0, nullptr);
    XSync(d, False);
  }
  ~PlainWindow() {
    XFreeGC(d, gc);
    XFreePixmap(d, pixmap);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
  void show(const uint8_t* pixels, int stride) {
    XImage* image = XCreateImage(d, visual, 32, ZPixmap, 0, reinterpret_cast<char*>(const_cast<uint8_t*>(pixels)),
                                 kWidth, kHeight, 32, stride);
    XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, kWidth, kHeight);
    image->data = nullptr;
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(d, w, pixmap);
    XClearWindow(d, w);
    XSync(d, False);
  }
};

// A frame step over the mixed scene through the composited overlay: the
// whole scene new each frame (0), or only a score text changing (1); beside
// cairo painting the same frame and putting it whole.
void BM_PresentBesideCairo(benchmark::State& state) {
  if (!present_server()) {
    state.SkipWithError("no Xvfb with xcompmgr");
    return;
  }
  auto overlay = create_composited_overlay();
  if (!overlay) {
    state.SkipWithError(overlay.error().message.c_str());
    return;
  }
  const bool score_only = state.range(0) == 1;
  // Two frames shown in turns.
  std::vector<OverlayDrawCommand> frames[2] = {mixed_scene(kAll), mixed_scene(kAll)};
  if (score_only) {
    frames[1].push_back(cmd::Text{"Score 3 : 2", "", "", std::nullopt, 900, 20, kOpaqueWhite, 24, true});
    frames[0].push_back(cmd::Text{"Score 2 : 2", "", "", std::nullopt, 900, 20, kOpaqueWhite, 24, true});
  } else {
    for (auto& c : frames[1]) std::visit([](auto& v) {
        if constexpr (requires { v.x; }) v.x += 1;
      }, c);
  }
  const ScreenRect rect{0, 0, kWidth, kHeight};
  CairoPainter cairo;
  PlainWindow plain;
  present_overlay_frame(**overlay, rect, frames[1]);
  Beside t;
  size_t turn = 0;
  for (auto _ : state) {
    const auto& commands = frames[turn++ % 2];
    auto copy = commands;  // the frame step hands its list over
    double start = wall_seconds();
    if (!present_overlay_frame(**overlay, rect, std::move(copy))) state.SkipWithError("no present");
    double mid = wall_seconds();
    cairo.frame(commands);
    plain.show(cairo.pixels(), cairo.stride());
    t.ours += mid - start;
    t.anchor += wall_seconds() - mid;
  }
  t.report(state);
  hide_overlay_frame(**overlay);
}
BENCHMARK(BM_PresentBesideCairo)
    ->ArgName("whole0_score1")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The put alone: a 400 x 300 changed part beside the whole 1920 x 1080 image.
void BM_PutChangedPartBesideWhole(benchmark::State& state) {
  if (!present_server()) {
    state.SkipWithError("no Xvfb with xcompmgr");
    return;
  }
  auto window = vk::platform::OverlayWindow::open_composited();
  if (!window) {
    state.SkipWithError(window.error().c_str());
    return;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight, 0x80204080);
  const vk::platform::OverlayImage image{reinterpret_cast<const uint8_t*>(pixels.data()), kWidth, kHeight, kWidth * 4};
  const vk::platform::ScreenRect rect{0, 0, kWidth, kHeight};
  const vk::platform::OverlayArea part{700, 400, 400, 300};
  (*window)->present(rect, image);
  // In blocks: the compositor's repaint of a whole present runs on into the
  // next present, which would otherwise always be a part's.
  constexpr int kBlock = 8;
  Beside t;
  for (auto _ : state) {
    double start = wall_seconds();
    for (int i = 0; i < kBlock; ++i) (*window)->present(rect, image, std::span(&part, 1));
    double mid = wall_seconds();
    for (int i = 0; i < kBlock; ++i) (*window)->present(rect, image);
    t.ours += (mid - start) / kBlock;
    t.anchor += (wall_seconds() - mid) / kBlock;
  }
  t.report(state, "whole");
}
BENCHMARK(BM_PutChangedPartBesideWhole)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// --- the project's own scene ---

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
