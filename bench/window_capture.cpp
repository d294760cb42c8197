// Window pictures and palettes. Needs an X server in DISPLAY (Xvfb with a
// 2560 x 1440 screen or larger will do) for the capture and present cases.
// Targets: one capture pass of a 2560 x 1440 window under 33 ms (one frame
// interval at 30 frames a second); a 1920 x 1080 present well under that.
#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "ui/image_palette.h"
#include "vk/platform/overlay_window.h"
#include "vk/platform/window_capture.h"

namespace {

void BM_CapturePass2560x1440(benchmark::State& state) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    state.SkipWithError("no X display");
    return;
  }
  XSetWindowAttributes attrs{};
  // With override_redirect the window manager leaves the window alone, so it is mapped at once,
  // unframed, at the size asked for.
  attrs.override_redirect = True;
  attrs.background_pixel = 0x3060a0;
  Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 2560, 1440, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &attrs);
  XMapWindow(d, w);
  // Xlib buffers requests. This sends the create and map and waits until the server has handled
  // them, so the id names a mapped window before the capturer gets it.
  XSync(d, False);
  auto capturer = vk::platform::open_window_capturer(w);
  for (auto _ : state) {
    auto picture = capturer->capture(false);
    if (!picture) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(picture);
  }
  // The capturer goes first, while the window it was opened on still exists.
  capturer.reset();
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}
BENCHMARK(BM_CapturePass2560x1440)->Unit(benchmark::kMillisecond);

void BM_ScaleTo1920x1080(benchmark::State& state) {
  // Both buffers are made once, outside the timed loop. At 4 bytes a pixel the source is
  // 14,745,600 bytes and the target 8,294,400; each side shrinks to three quarters.
  std::vector<uint8_t> src(2560 * 1440 * 4, 0x80), dst(1920 * 1080 * 4);
  for (auto _ : state) {
    vk::platform::scale_bgra(src, 2560, 1440, 2560 * 4, dst, 1920, 1080);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_ScaleTo1920x1080)->Unit(benchmark::kMillisecond);

void BM_Present1920x1080(benchmark::State& state) {
  auto window = vk::platform::OverlayWindow::open_shaped();
  if (!window->make_window()) {
    state.SkipWithError("no overlay window");
    return;
  }
  std::vector<uint32_t> pixels(1920 * 1080, 0xff204080);
  // The image holds a bare pointer into pixels, so the vector must outlive the loop and not be
  // resized. Its last field is the row length in bytes, 7680.
  vk::platform::OverlayImage image{reinterpret_cast<const uint8_t*>(pixels.data()), 1920, 1080, 1920 * 4};
  for (auto _ : state) {
    if (!window->present({0, 0, 1920, 1080}, image)) state.SkipWithError("present failed");
  }
}
BENCHMARK(BM_Present1920x1080)->Unit(benchmark::kMillisecond);

void BM_ImagePalette4000x3000Jpeg(benchmark::State& state) {
  auto path = std::filesystem::temp_directory_path() / "vk_bench_palette.jpg";
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4000, 3000, 24, SDL_PIXELFORMAT_RGB24);
  for (int y = 0; y < 3000; ++y) {
    // Rows are stepped by pitch, because SDL may pad a row beyond its 12,000 bytes of pixels.
    auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
    // Each channel wraps at 256: x = 300, y = 10 gives 44, 10, 54.
    for (int x = 0; x < 4000; ++x) row[x * 3] = x % 256, row[x * 3 + 1] = y % 256, row[x * 3 + 2] = (x + y) % 256;
  }
  // Encoding happens once, untimed. The analysis is handed only the path, so the file stays until
  // the loop ends.
  IMG_SaveJPG(s, path.c_str(), 90);
  SDL_FreeSurface(s);
  for (auto _ : state) benchmark::DoNotOptimize(vk::ui::image_palette_analysis(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ImagePalette4000x3000Jpeg)->Unit(benchmark::kMillisecond);

}  // namespace
