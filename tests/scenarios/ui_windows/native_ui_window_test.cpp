// Native windows beside the main one, each with a UI context of its own, on
// a private X server with a window manager (and a compositing manager where
// the test needs one).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <imgui.h>


#include <array>
#include <thread>

#include "support/gl_main_window.h"
#include "support/test_support.h"
#include "support/x_server.h"
#include "ui/native_ui_window.h"
#include "window_bridge/event_window.h"

namespace vk::ui {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Rgb = std::array<int, 3>;

// A frame of the native window: one full-window panel in the fill colour.
void panel(ImVec4 fill, const std::function<void()>& inside = [] {}) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
  inside();
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
}

// Events of the native window go to it, the rest are dropped.
void pump(NativeUiWindow& w) {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (bridge::event_window_id(e) == w.window_id()) w.handle_event(e);
  }
}

Rgb pixel_at(const test::XServer& x, int px, int py) {
  test::TempDir tmp;
  fs::path shot = tmp / "shot.png";
  EXPECT_EQ(x.run({"import", "-window", "root", shot.string()}).status, 0);
  SDL_Surface* loaded = IMG_Load(shot.c_str());
  if (!loaded) return {-1, -1, -1};
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  const auto* p = static_cast<const uint8_t*>(rgb->pixels) + py * rgb->pitch + px * 4;
  Rgb out{p[0], p[1], p[2]};
  SDL_FreeSurface(rgb);
  return out;
}

bool near(const Rgb& a, const Rgb& b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > 6) return false;
  }
  return true;
}

TEST(NativeUiWindow, HalfTransparentFillBlendsOnlyWithACompositorAndAnAlphaSurface) {
  struct Case {
    bool compositor;
    bool transparent;
    bool see_through;
    Rgb expected;  // half red over the main window's green, or over black
  };
  for (const Case& c : {Case{true, true, true, {128, 128, 0}}, Case{true, false, false, {128, 0, 0}},
                        Case{false, true, true, {128, 0, 0}}}) {
    SCOPED_TRACE(testing::Message() << "compositor " << c.compositor << ", transparent " << c.transparent);
    test::XServer x({.window_manager = true, .compositor = c.compositor});
    test::GlMainWindow main;
    NativeUiWindowSpec spec{.title = "side", .inner_size = {120, 80}, .position = bridge::Vec2{100, 100},
                            .transparent = c.transparent, .visible = true, .decorations = false, .taskbar = false};
    auto w = NativeUiWindow::create(spec, main.ui);
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ((*w)->see_through(), c.see_through);
    for (int i = 0; i < 20; ++i) {
      pump(**w);
      main.present();
      (*w)->run_frame([] { panel(ImVec4(1, 0, 0, 0.5f)); }, {0, 0, 0, 0});
      std::this_thread::sleep_for(20ms);
    }
    int wx = 0, wy = 0;
    SDL_GetWindowPosition((*w)->sdl_window(), &wx, &wy);
    EXPECT_LT(wx + 60, 400);
    EXPECT_LT(wy + 40, 300);
    Rgb seen = pixel_at(x, wx + 60, wy + 40);
    EXPECT_TRUE(near(seen, c.expected)) << seen[0] << "," << seen[1] << "," << seen[2];
    // The main window still draws with its own context.
    EXPECT_TRUE(near(pixel_at(x, 10, 290), {0, 255, 0}));
  }
}

TEST(NativeUiWindow, TakesItsOwnInputAndKeepsTheUsersMove) {
  test::XServer x({.window_manager = true});
  test::GlMainWindow main;
  NativeUiWindowSpec spec{.title = "side window", .inner_size = {200, 120}, .position = bridge::Vec2{500, 300},
                          .visible = true, .always_on_top = true, .decorations = false, .taskbar = false};
  auto created = NativeUiWindow::create(spec, main.ui);
  ASSERT_TRUE(created) << created.error().message;
  NativeUiWindow& w = **created;
  int clicks = 0;
  std::string typed;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      pump(w);
      w.run_frame(
          [&] {
            panel(ImVec4(0.2f, 0.2f, 0.2f, 1), [&] {
              if (ImGui::Button("press", ImVec2(80, 30))) ++clicks;
              char buffer[64] = {};
              typed.copy(buffer, sizeof buffer - 1);
              if (ImGui::InputText("##text", buffer, sizeof buffer)) typed = buffer;
            });
          },
          {0, 0, 0, 1});
      std::this_thread::sleep_for(20ms);
    }
  };
  frames(10);
  std::string id = x.run({"xdotool", "search", "--name", "^side window$"}).output;
  ASSERT_FALSE(id.empty());
  id.pop_back();
  // The button sits at the panel's padding, the field below it.
  x.run({"xdotool", "mousemove", "--window", id, "30", "20", "click", "1"});
  frames(10);
  EXPECT_EQ(clicks, 1);
  x.run({"xdotool", "mousemove", "--window", id, "60", "50", "click", "1"});
  frames(5);
  x.run({"xdotool", "type", "--delay", "30", "abc"});
  frames(10);
  EXPECT_EQ(typed, "abc");

  // Moved by the user: the same spec again leaves it where the user put it.
  x.run({"xdotool", "windowmove", "--sync", id, "600", "350"});
  frames(5);
  w.apply(spec);
  frames(5);
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(w.sdl_window(), &wx, &wy);
  EXPECT_EQ(wx, 600);
  EXPECT_EQ(wy, 350);
  // A new position moves it; hiding unmaps it.
  spec.position = bridge::Vec2{50, 60};
  spec.title = "renamed";
  w.apply(spec);
  frames(5);
  SDL_GetWindowPosition(w.sdl_window(), &wx, &wy);
  EXPECT_EQ(wx, 50);
  EXPECT_EQ(wy, 60);
  EXPECT_STREQ(SDL_GetWindowTitle(w.sdl_window()), "renamed");
  spec.visible = false;
  w.apply(spec);
  frames(5);
  EXPECT_NE(x.run({"xwininfo", "-id", id}).output.find("IsUnMapped"), std::string::npos);
}

TEST(NativeUiWindow, AHideAndShowKeepsThePlaceWhenTheSizeChangesMeanwhile) {
  test::XServer x({.window_manager = true});
  test::GlMainWindow main;
  NativeUiWindowSpec spec{.title = "cycled", .inner_size = {200, 120}, .position = bridge::Vec2{683, 686},
                          .visible = true, .always_on_top = true, .decorations = false, .taskbar = false};
  auto created = NativeUiWindow::create(spec, main.ui);
  ASSERT_TRUE(created) << created.error().message;
  NativeUiWindow& w = **created;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      pump(w);
      w.run_frame([] { panel(ImVec4(0.2f, 0.2f, 0.2f, 1)); }, {0, 0, 0, 1});
      std::this_thread::sleep_for(20ms);
    }
  };
  auto place = [&] {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(w.sdl_window(), &wx, &wy);
    return std::pair{wx, wy};
  };
  frames(10);
  ASSERT_EQ(place(), (std::pair{683, 686}));
  // Hidden (another program came to the front), then a new size (in percent
  // of a monitor that changed) while it is hidden or as it shows again.
  struct Case {
    float width;
    bool resized_while_hidden;
  };
  for (const Case& c : {Case{260, false}, Case{300, true}, Case{220, false}}) {
    spec.visible = false;
    w.apply(spec);
    frames(5);
    spec.inner_size = {c.width, 140};
    if (c.resized_while_hidden) {
      w.apply(spec);
      frames(5);
    }
    spec.visible = true;
    w.apply(spec);
    frames(10);
    EXPECT_EQ(place(), (std::pair{683, 686})) << "width " << c.width;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w.sdl_window(), &ww, &wh);
    EXPECT_EQ(ww, static_cast<int>(c.width));
  }
}

}  // namespace
}  // namespace vk::ui
