/*
 * Sets up SDL, a 400 by 300 window, its OpenGL context, the UI context and the renderer in that
 * order, as each step needs the ones before it. The destructor takes them down in reverse.
 */
#include "support/gl_main_window.h"

#include <backends/imgui_impl_opengl3.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <GL/gl.h>

namespace vk::test {
namespace {

// Mesa's libraries stay loaded until the leak check, so what they keep is
// told apart by name (tests/support/lsan.supp) instead of as unknown memory.
void keep_mesa_loaded() {
  // A static's initialiser runs once per process, however many windows are made. A library that is
  // not there is passed over, as the result of dlopen is not looked at.
  static const bool kept = [] {
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    }
    return true;
  }();
  (void)kept;
}

}  // namespace

GlMainWindow::GlMainWindow() {
  keep_mesa_loaded();
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  EXPECT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  window = SDL_CreateWindow("main", 0, 0, 400, 300, SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
  gl = SDL_GL_CreateContext(window);
  SDL_GL_MakeCurrent(window, gl);
  ui = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui);
  ImGui::GetIO().IniFilename = nullptr;
  // GLSL 1.50 is the shader version that belongs to the OpenGL 3.2 core context asked for above.
  EXPECT_TRUE(ImGui_ImplOpenGL3_Init("#version 150"));
  ImGui::GetIO().Fonts->Build();
  ImGui_ImplOpenGL3_NewFrame();  // makes the font texture
}

GlMainWindow::~GlMainWindow() {
  // The renderer's shutdown works on the current UI context, which a test may have changed.
  ImGui::SetCurrentContext(ui);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(ui);
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

void GlMainWindow::present() {
  glViewport(0, 0, 400, 300);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(window);
}

}  // namespace vk::test
