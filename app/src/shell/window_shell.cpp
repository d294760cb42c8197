#include "shell/window_shell.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include <GL/gl.h>

#include <functional>
#include <string_view>

#include "shell/quit_signals.h"
#include "events/waker.h"

namespace vk::shell {
namespace {

using Clock = std::chrono::steady_clock;

// Frames at most this often, even when every frame asks for the next at once.
constexpr auto kMinFrameInterval = std::chrono::microseconds(16'667);
// Dear ImGui shows a new popup or auto-sized window only from its second
// frame: after input, a few more frames run at once.
constexpr int kFramesAfterInput = 3;

// What a frame's draw data shows, as one number: two frames with the same
// fingerprint put the same pixels on screen.
uint64_t draw_fingerprint(const ImDrawData& data) {
  uint64_t f = 1469598103934665603ull;
  auto mix = [&](const void* bytes, size_t size) {
    f = (f ^ std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size))) *
        1099511628211ull;
  };
  auto mix_value = [&](const auto& value) { mix(&value, sizeof value); };
  mix_value(data.DisplayPos.x);
  mix_value(data.DisplayPos.y);
  mix_value(data.DisplaySize.x);
  mix_value(data.DisplaySize.y);
  mix_value(data.FramebufferScale.x);
  mix_value(data.FramebufferScale.y);
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList* list = data.CmdLists[i];
    mix(list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.size_in_bytes()));
    mix(list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.size_in_bytes()));
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      mix_value(cmd.ClipRect.x);
      mix_value(cmd.ClipRect.y);
      mix_value(cmd.ClipRect.z);
      mix_value(cmd.ClipRect.w);
      mix_value(cmd.TextureId);
      mix_value(cmd.VtxOffset);
      mix_value(cmd.IdxOffset);
      mix_value(cmd.ElemCount);
      mix_value(cmd.UserCallback);
    }
  }
  return f;
}

struct SdlSession {
  ~SdlSession() { SDL_Quit(); }
};

struct GlContext {
  SDL_GLContext context = nullptr;
  ~GlContext() {
    if (context) SDL_GL_DeleteContext(context);
  }
};

struct WindowHandle {
  SDL_Window* window = nullptr;
  ~WindowHandle() {
    if (window) SDL_DestroyWindow(window);
  }
};

struct UiContext {
  ImGuiContext* ctx = nullptr;
  bool renderer = false;
  ~UiContext() {
    if (!ctx) return;
    ImGui::SetCurrentContext(ctx);
    if (renderer) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(ctx);
  }
};

}  // namespace

Result<void> run_native(const ShellOptions& options, const AppCreator& creator) {
  SDL_SetHint(SDL_HINT_APP_NAME, options.app_name.c_str());
  // The first click into an inactive window also reaches the UI.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A compositor keeps running behind the window (the overlays need it).
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SIGTERM and SIGINT are relayed by our own handler (below), so they take the
  // same path as the window's close button whatever thread receives them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail(SDL_GetError());
  SdlSession sdl;
  // Without a display SDL falls back to drivers that draw nowhere; unless
  // someone asked for one of those, there is no window to show.
  std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(requested && driver == requested)) {
    return fail("cannot open a display: DISPLAY names no X server that answers");
  }

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

  auto created = bridge::create_native_window(options.window, SDL_WINDOW_OPENGL);
  if (!created) return fail(created.error());
  WindowHandle window{*created};

  GlContext gl;
  gl.context = SDL_GL_CreateContext(window.window);
  if (!gl.context) return fail(SDL_GetError());
  SDL_GL_MakeCurrent(window.window, gl.context);
  // Paced by the display where it can; the loop caps the rate as well.
  SDL_GL_SetSwapInterval(1);

  UiContext ui;
  ui.ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui.ctx);
  // The main window keeps nothing of the UI's own between runs.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().LogFilename = nullptr;
  ImGui::StyleColorsDark();
  auto bridge = std::make_unique<bridge::WindowBridge>(window.window, ui.ctx);
  if (!ImGui_ImplOpenGL3_Init("#version 150")) return fail("the OpenGL renderer could not start");
  ui.renderer = true;

  auto waker = events::SdlWaker::create();
  if (!waker) return fail("no SDL event type is left for waking the window");

  if (auto relayed = relay_quit_signals_to_loop(); !relayed) {
    spdlog::warn("SIGTERM and SIGINT will end the program at once: {}", relayed.error().message);
  }

  CreationContext cc{ui.ctx, window.window, bridge.get(), waker};
  std::unique_ptr<ShellApp> app = creator(cc);

  const auto loop_started = Clock::now();
  bool first_frame = true;
  std::optional<Clock::time_point> next_frame = Clock::now();
  Clock::time_point last_frame_start{};
  int follow_ups = 0;
  int close_requests_seen = 0;
  uint64_t frame_passes = 0;
  // The window needs drawing whatever the UI shows (exposed, resized, shown...).
  bool must_present = true;
  std::optional<uint64_t> presented;
  const uint32_t window_id = SDL_GetWindowID(window.window);

  while (true) {
    // Wait for the next frame's time, input or a wake-up.
    std::optional<Clock::time_point> due = next_frame;
    if (due && *due < last_frame_start + kMinFrameInterval) due = last_frame_start + kMinFrameInterval;
    int timeout_ms = -1;
    if (due) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
      timeout_ms = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
    }
    SDL_Event event;
    bool got = timeout_ms < 0 ? SDL_WaitEvent(&event) == 1 : SDL_WaitEventTimeout(&event, timeout_ms) == 1;
    bool input = false;
    while (got) {
      if (waker->is_wake_event(event)) {
        waker->acknowledge();
        next_frame = Clock::now();
      } else if (event.type == SDL_QUIT) {
        ++bridge->viewport_info().close_requests;
      } else {
        bool ours = true;
        switch (event.type) {
          case SDL_WINDOWEVENT: ours = event.window.windowID == window_id; break;
          case SDL_KEYDOWN: case SDL_KEYUP: ours = event.key.windowID == window_id; break;
          case SDL_TEXTINPUT: ours = event.text.windowID == window_id; break;
          case SDL_MOUSEMOTION: ours = event.motion.windowID == window_id; break;
          case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: ours = event.button.windowID == window_id; break;
          case SDL_MOUSEWHEEL: ours = event.wheel.windowID == window_id; break;
          default: break;
        }
        if (ours) {
          if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            ++bridge->viewport_info().close_requests;
          }
          if (event.type == SDL_WINDOWEVENT) must_present = true;
          input |= bridge->handle_event(event).repaint;
        } else {
          input |= app->on_other_window_event(event);
        }
      }
      got = SDL_PollEvent(&event) == 1;
    }
    if (input) next_frame = Clock::now();
    if (bridge->viewport_info().close_requests > close_requests_seen) {
      close_requests_seen = bridge->viewport_info().close_requests;
      if (app->on_close_requested()) break;
    }
    auto now = Clock::now();
    if (!next_frame || now < *next_frame || now < last_frame_start + kMinFrameInterval) continue;

    // One frame.
    last_frame_start = now;
    next_frame.reset();
    FrameControl frame(++frame_passes);
    ImGui::SetCurrentContext(ui.ctx);
    bridge::refresh_viewport_info(bridge->viewport_info(), window.window, bridge->zoom());
    // The frames after input count from when the UI sees it, not from when it arrived.
    if (bridge->take_frame_input()) follow_ups = kFramesAfterInput + 1;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    app->logic(frame);
    app->ui(frame);
    ImGui::Render();
    // A frame that shows what is already on screen is not drawn again: an
    // idle window costs no rendering.
    uint64_t fingerprint = draw_fingerprint(*ImGui::GetDrawData());
    if (must_present || presented != fingerprint) {
      int dw = 0, dh = 0;
      SDL_GL_GetDrawableSize(window.window, &dw, &dh);
      glViewport(0, 0, dw, dh);
      auto c = app->clear_colour();
      glClearColor(c[0], c[1], c[2], c[3]);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
      SDL_GL_SwapWindow(window.window);
      presented = fingerprint;
      must_present = false;
    }
    bridge->apply_frame_output();
    if (first_frame) {
      first_frame = false;
      spdlog::debug("first frame presented {} ms after the window shell started",
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loop_started).count());
    }

    // When the next frame is due.
    // While something is dragged or pressed frames keep coming; a text field
    // waiting for typing is not that (its typing is input).
    const ImGuiIO& io = ImGui::GetIO();
    bool busy = (ImGui::IsAnyItemActive() && !io.WantTextInput) || bridge->has_pending_input();
    for (bool down : io.MouseDown) busy |= down;
    if (follow_ups > 0) {
      --follow_ups;
      busy = true;
    }
    if (busy) frame.repaint_now();
    if (auto delay = frame.requested()) next_frame = Clock::now() + *delay;
    if (bridge->viewport_info().close_requests > close_requests_seen) {
      close_requests_seen = bridge->viewport_info().close_requests;
      if (app->on_close_requested()) break;
    }
  }
  app.reset();
  bridge.reset();
  return {};
}

}  // namespace vk::shell
