// The idle benchmark's anchor: a bare SDL2 + Dear ImGui + OpenGL 3 window
// of the main window's size that draws a frame every <interval-ms> and
// sleeps in between, as the plainest program of the same kind would. It
// writes "first frame presented" to <ready-file> once a frame is on screen.
// Usage: vk_bench_bare_imgui_window <interval-ms> <ready-file>
#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>

// Returns 2 for wrong arguments and 1 when SDL, the window or the GL context cannot be set up. The
// loop waits for input or the next frame time, whichever comes first, so it sleeps while idle.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <interval-ms> <ready-file>\n", argv[0]);
    return 2;
  }
  const int interval_ms = std::atoi(argv[1]);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return 1;
  // The attributes must be set before the window is created. Version 3.2 core matches the
  // "#version 150" shaders asked for below.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("bare window", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1250, 700,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!window) return 1;
  SDL_GLContext gl = SDL_GL_CreateContext(window);
  if (!gl) return 1;
  SDL_GL_MakeCurrent(window, gl);
  SDL_GL_SetSwapInterval(1);

  ImGui::CreateContext();
  // No settings file is read or written, so one run leaves no window state for the next.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui_ImplSDL2_InitForOpenGL(window, gl);
  ImGui_ImplOpenGL3_Init("#version 150");

  bool ready = false;
  bool running = true;
  Uint32 next_frame = SDL_GetTicks();
  while (running) {
    // The signed difference stays right when the tick counter wraps: with next_frame at 5 and the
    // counter 5 ms short of wrapping, it gives 10.
    const Sint32 left = static_cast<Sint32>(next_frame - SDL_GetTicks());
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, left > 0 ? left : 0)) {
      // The queue is emptied before drawing, so a burst of events costs one frame rather than one
      // each.
      do {
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) running = false;
      } while (SDL_PollEvent(&event));
      // Input is answered at once, as the program does.
      next_frame = SDL_GetTicks();
    }
    // Guards against a wait that ends early. After input next_frame is not ahead, so drawing goes
    // on, even for one last frame after a quit.
    if (static_cast<Sint32>(next_frame - SDL_GetTicks()) > 0) continue;
    // Counted from now rather than from the missed time, so a slow frame is not followed by a rush
    // to catch up.
    next_frame = SDL_GetTicks() + static_cast<Uint32>(interval_ms);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
    if (ImGui::BeginTabBar("tabs")) {
      if (ImGui::BeginTabItem("Plugins")) {
        for (int i = 0; i < 12; ++i) ImGui::Text("A line of text in the list, number %d", i);
        ImGui::Button("A button");
        ImGui::EndTabItem();
      }
      // EndTabItem may be called only when BeginTabItem returned true; this tab has no content.
      if (ImGui::BeginTabItem("Settings")) ImGui::EndTabItem();
      ImGui::EndTabBar();
    }
    ImGui::End();
    ImGui::Render();
    int w = 0, h = 0;
    // The drawable size is in pixels and can differ from the window size on high-density screens.
    SDL_GL_GetDrawableSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    // Written once, after the first swap, so a script waiting for the file does not start
    // measuring during setup.
    if (!ready) {
      ready = true;
      if (std::FILE* f = std::fopen(argv[2], "w")) {
        std::fputs("first frame presented\n", f);
        std::fclose(f);
      }
    }
  }
  // Torn down in reverse order: the renderer backend frees its GL objects while the context still
  // exists.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
