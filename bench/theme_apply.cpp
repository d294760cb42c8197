// Applying a theme happens on every move of the opacity slider, so applying
// the same schema-2 theme again must stay cheap; the first application and a
// font change pay for the decode and the atlas. A frame of the themed main
// window (side navigation with icons, toolbar and background) is drawn on
// every input event.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "events/channel.h"
#include "pages/themed_navigation.h"
#include "plugins/manager.h"
#include "shell/kova_app.h"
#include "theme/apply_theme.h"
#include "theme/theme_fonts.h"
#include "utils/version.h"

namespace {

namespace fs = std::filesystem;

// Scratch theme tree on disk, built by the constructor and deleted by the destructor. The folder
// paths derive from root, so root must stay declared first. The process id separates concurrent
// runs, but two instances alive in one process would share a folder.
struct Folders {
  fs::path root = fs::temp_directory_path() / ("vk-bench-theme-" + std::to_string(::getpid()));
  fs::path themes = root / "themes";
  fs::path fonts = root / "fonts";
  std::string png;

  Folders() {
    fs::create_directories(themes / "assets");
    fs::create_directories(fonts);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < s->h; ++y) {
      auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
      // Fills four bytes per pixel with a pattern that wraps at 256: in row 0, byte 36 is 252 and
      // byte 37 is 259 - 256 = 3. Rows are stepped by pitch, which may exceed width times four.
      for (int x = 0; x < s->w * 4; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 3);
    }
    IMG_SavePNG(s, (themes / "assets" / "bg.png").c_str());
    SDL_FreeSurface(s);
    // Keeps the encoded file in memory so that a benchmark can rewrite it without encoding again.
    std::ifstream in(themes / "assets" / "bg.png", std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), {});
    write("wide.toml",
          "schema_version = 2\n[layout]\nshell = \"sidebar\"\n[assets]\nbackground = \"assets/bg.png\"\n"
          "[colors]\nwindow_bg = \"#202020\"\naccent = \"#2E86C1\"\n");
  }
  ~Folders() {
    // The error_code overload reports failure without throwing a filesystem error out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(themes / name) << text; }
};

void BM_ApplyFirstTime(benchmark::State& state) {
  Folders f;
  vk::theme::UiContext ctx;
  uint32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // New trailing bytes: new content, so the image is decoded as on a first application.
    std::ofstream(f.themes / "assets" / "bg.png", std::ios::binary) << f.png << ++n;
    // The temporary stream closed at the end of its statement, so the file is fully written before
    // the clock restarts.
    state.ResumeTiming();
    benchmark::DoNotOptimize(vk::theme::apply_theme(ctx, f.themes, f.fonts, "wide"));
  }
}
BENCHMARK(BM_ApplyFirstTime)->Unit(benchmark::kMillisecond);

void BM_ApplyAgainUnchanged(benchmark::State& state) {
  Folders f;
  vk::theme::UiContext ctx;
  (void)vk::theme::apply_theme(ctx, f.themes, f.fonts, "wide");
  // The first application ran above, outside the timing, so each pass here repeats a theme the
  // context already holds.
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::theme::apply_theme(ctx, f.themes, f.fonts, "wide"));
    vk::theme::set_window_opacity(ctx, 0.8f);
  }
}
BENCHMARK(BM_ApplyAgainUnchanged)->Unit(benchmark::kMillisecond);

// Alternates two themes, starting with "big", whose typography sets body 18 and heading 30 while
// "wide" sets none. The key lives outside the loop so that it can compare each pass with the one
// before; fonts are built only when it reports a change.
void BM_ApplyWithFontChange(benchmark::State& state) {
  Folders f;
  f.write("big.toml", "schema_version = 2\n[typography]\nbody = 18\nheading = 30\n");
  vk::theme::UiContext ctx;
  vk::theme::FontBuildKey key;
  ImFontAtlas atlas;
  bool big = false;
  for (auto _ : state) {
    big = !big;
    (void)vk::theme::apply_theme(ctx, f.themes, f.fonts, big ? "big" : "wide");
    if (key.update(ctx.fonts, ctx.style())) {
      vk::theme::build_theme_fonts(atlas, ctx.fonts, ctx.style());
      benchmark::DoNotOptimize(atlas.Build());
    }
  }
}
BENCHMARK(BM_ApplyWithFontChange)->Unit(benchmark::kMillisecond);

void BM_ThemedNavigationFrame(benchmark::State& state) {
  Folders f;
  f.write("side.toml",
          "schema_version = 2\n[layout]\nshell = \"sidebar\"\nright_align_actions = true\n"
          "navigation_order = [\"About\"]\n[components.navigation]\nicons = true\n"
          "[assets]\nbackground = \"assets/bg.png\"\n");
  // Declared after the folders, so it is destroyed before they are removed.
  vk::shell::KovaApp app;
  app.data_dir = f.root;
  app.plugins_dir = f.root / "plugins";
  auto [ui_tx, ui_rx] = vk::events::make_channel<vk::events::AppEvent>();
  app.ui_tx = std::move(ui_tx);
  app.ui_rx = std::move(ui_rx);
  // Needs app.ui_tx, so the channel ends must be moved into the app first; the local ui_tx is
  // moved from by then.
  app.plugins = vk::plugins::plugin_manager_new(app.plugins_dir, app.ui_tx, vk::kVersion);
  // Returns before the ImGui context exists, so there is nothing to destroy, and the presentation
  // dereferenced in the loop is not reached.
  if (!vk::theme::apply_theme(app.ui_theme, f.themes, f.fonts, "side")) {
    state.SkipWithError("the theme did not apply");
    return;
  }
  auto presentation = vk::theme::current_theme_presentation(app.ui_theme);

  ImGuiContext* ui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Stops ImGui from reading or writing its settings file.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 800);
  io.DeltaTime = 1.0f / 60.0f;
  // Lets a draw list pass 65,535 vertices with 16-bit indices. No renderer is attached; the flag
  // only affects how the lists are built.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  io.Fonts->AddFontDefault();
  // Without a renderer backend, the atlas must be built by hand before the first NewFrame.
  io.Fonts->Build();
  vk::pages::PageContext context = app.page_context();
  vk::pages::MainWindowFrame frame;
  frame.ui_theme = &app.ui_theme;
  // Requests for another frame can be dropped, since the loop draws continuously.
  frame.request_frame = [] {};
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("kova_main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    vk::pages::themed_navigation_area(context, app.tabs, frame, {*presentation, app.ui_theme});
    ImGui::End();
    ImGui::Render();
    // Render only produces draw lists, so the time covers layout and geometry, not GPU work.
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  ImGui::DestroyContext(ui);
}
BENCHMARK(BM_ThemedNavigationFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
