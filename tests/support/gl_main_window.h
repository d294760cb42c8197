// What the window shell sets up before any other window can draw: SDL, the
// main window with its GL context and UI context, and the renderer the
// other windows share. For tests on their own X server.
#pragma once

#include <SDL.h>

struct ImGuiContext;

namespace vk::test {

class GlMainWindow {
 public:
  GlMainWindow();
  ~GlMainWindow();
  GlMainWindow(const GlMainWindow&) = delete;
  GlMainWindow& operator=(const GlMainWindow&) = delete;

  // Shows pure green.
  void present();

  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* ui = nullptr;
};

}  // namespace vk::test
