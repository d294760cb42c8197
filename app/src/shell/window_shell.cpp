#include "shell/window_shell.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include <GL/gl.h>

#include <functional>
#include <string_view>
#include <utility>

#include "events/waker.h"
#include "shell/quit_signals.h"
#include "theme/ui_style.h"
#include "window_bridge/gl_surface.h"
#include "window_bridge/event_window.h"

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
    f = (f ^ std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(bytes), size))) * 1099511628211ull;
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
  bool initialised = false;
  ~SdlSession() {
    if (initialised) SDL_Quit();
  }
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

// What the shell opens before the loop, torn down in the reverse order.
struct NativeSession {
  SdlSession sdl;
  WindowHandle window;
  GlContext gl;
  // The see-through window's GL context, in place of SDL's.
  std::unique_ptr<bridge::GlSurface> surface;
  UiContext ui;
  std::unique_ptr<bridge::WindowBridge> bridge;
  std::shared_ptr<events::SdlWaker> waker;
  // The window's surface keeps an alpha channel a compositing manager blends.
  bool see_through() const { return surface != nullptr; }
};

// What the loop keeps between its turns.
struct LoopState {
  Clock::time_point loop_started = Clock::now();
  bool first_frame = true;
  std::optional<Clock::time_point> next_frame = Clock::now();
  Clock::time_point last_frame_start{};
  int follow_ups = 0;
  int close_requests_seen = 0;
  uint64_t frame_passes = 0;
  // The window needs drawing whatever the UI shows (exposed, resized, shown...).
  bool must_present = true;
  std::optional<uint64_t> presented;
  uint32_t window_id = 0;
};

// The main window, see-through when asked and the display allows it (its
// visual is chosen before SDL makes it, and it draws with a GL context of
// that visual), else opaque with SDL's own GL context. The context is current.
Result<void> open_main_window(const bridge::ViewportDescription& d, NativeSession& session) {
  if (d.transparent.value_or(false)) {
    Result<void> made;
    if (auto visual = bridge::choose_see_through_visual(); !visual) {
      made = fail(visual.error());
    } else {
      bridge::ScopedWindowVisual use(*visual);
      auto created = bridge::create_native_window(d, SDL_WINDOW_OPENGL);
      if (!created) return fail(created.error());
      session.window.window = *created;
    }
    if (made) {
      auto surface = bridge::GlSurface::create_see_through(session.window.window);
      if (surface && (*surface)->make_current()) {
        session.surface = std::move(*surface);
        return {};
      }
      made = fail(surface ? std::string("the GL context of the see-through window was refused") : surface.error());
    }
    spdlog::info("the main window stays opaque: {}", made.error().message);
    if (session.window.window) SDL_DestroyWindow(std::exchange(session.window.window, nullptr));
  }
  auto created = bridge::create_native_window(d, SDL_WINDOW_OPENGL);
  if (!created) return fail(created.error());
  session.window.window = *created;
  session.gl.context = SDL_GL_CreateContext(session.window.window);
  if (!session.gl.context) return fail(SDL_GetError());
  SDL_GL_MakeCurrent(session.window.window, session.gl.context);
  // Paced by the display where it can; the loop caps the rate as well.
  SDL_GL_SetSwapInterval(1);
  return {};
}

// SDL, the window, its OpenGL context, the UI context with its renderer, the
// bridge and the waker, in that order.
Result<void> open_session(const ShellOptions& options, NativeSession& session) {
  SDL_SetHint(SDL_HINT_APP_NAME, options.app_name.c_str());
  // The first click into an inactive window also reaches the UI.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // A compositor keeps running behind the window (the overlays need it).
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SIGTERM and SIGINT are relayed by our own handler (below), so they take the
  // same path as the window's close button whatever thread receives them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail(SDL_GetError());
  session.sdl.initialised = true;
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

  if (auto opened = open_main_window(options.window, session); !opened) return opened;
  spdlog::info("main window see_through={}", session.see_through());

  session.ui.ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(session.ui.ctx);
  // The main window keeps nothing of the UI's own between runs.
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::GetIO().LogFilename = nullptr;
  // The built-in dark theme until the application applies the configured one.
  theme::style_to_imgui(theme::default_style(theme::ThemeMode::dark), ImGui::GetStyle());
  session.bridge = std::make_unique<bridge::WindowBridge>(session.window.window, session.ui.ctx);
  if (!ImGui_ImplOpenGL3_Init("#version 150")) return fail("the OpenGL renderer could not start");
  session.ui.renderer = true;

  session.waker = events::SdlWaker::create();
  if (!session.waker) return fail("no SDL event type is left for waking the window");

  if (auto relayed = relay_quit_signals_to_loop(); !relayed) {
    spdlog::warn("SIGTERM and SIGINT will end the program at once: {}", relayed.error().message);
  }
  return {};
}

// How long to wait for input or a wake-up: until the next frame is due, but
// never sooner than the frame-rate cap allows; -1 waits without a limit.
int wait_timeout_ms(const LoopState& loop) {
  std::optional<Clock::time_point> due = loop.next_frame;
  if (due && *due < loop.last_frame_start + kMinFrameInterval) due = loop.last_frame_start + kMinFrameInterval;
  if (!due) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// The event belongs to the main window (else to another window of this
// program); events of no one window go to the main window.
bool is_main_window_event(const SDL_Event& event, uint32_t window_id) {
  auto target = bridge::event_window_id(event);
  return !target || *target == window_id;
}

// Waits for the next frame's time, input or a wake-up, then hands every
// waiting event to its window: a wake-up makes a frame due, a quit or the
// window's close counts as a close request. True when input asks for a frame.
bool route_events(NativeSession& session, ShellApp& app, LoopState& loop) {
  int timeout_ms = wait_timeout_ms(loop);
  SDL_Event event;
  bool got = timeout_ms < 0 ? SDL_WaitEvent(&event) == 1 : SDL_WaitEventTimeout(&event, timeout_ms) == 1;
  bool input = false;
  bridge::WindowBridge& bridge = *session.bridge;
  while (got) {
    if (session.waker->is_wake_event(event)) {
      session.waker->acknowledge();
      loop.next_frame = Clock::now();
    } else if (event.type == SDL_QUIT) {
      ++bridge.viewport_info().close_requests;
    } else if (is_main_window_event(event, loop.window_id)) {
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
        ++bridge.viewport_info().close_requests;
      }
      if (event.type == SDL_WINDOWEVENT) loop.must_present = true;
      input |= bridge.handle_event(event).repaint;
    } else {
      input |= app.on_other_window_event(event);
    }
    bridge::release_event_data(event);
    got = SDL_PollEvent(&event) == 1;
  }
  return input;
}

// A close request not yet handed to the app goes to it now; true when the app ends the loop.
bool close_ends_loop(bridge::WindowBridge& bridge, ShellApp& app, LoopState& loop) {
  if (bridge.viewport_info().close_requests <= loop.close_requests_seen) return false;
  loop.close_requests_seen = bridge.viewport_info().close_requests;
  return app.on_close_requested();
}

// One frame: the app's logic and UI, drawn and presented unless it shows
// what is already on screen.
void run_frame(NativeSession& session, ShellApp& app, LoopState& loop, FrameControl& frame) {
  bridge::WindowBridge& bridge = *session.bridge;
  ImGui::SetCurrentContext(session.ui.ctx);
  bridge::refresh_viewport_info(bridge.viewport_info(), session.window.window, bridge.zoom());
  // The frames after input count from when the UI sees it, not from when it arrived.
  if (bridge.take_frame_input()) loop.follow_ups = kFramesAfterInput + 1;
  app.before_frame();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  app.logic(frame);
  app.ui(frame);
  ImGui::Render();
  // A frame that shows what is already on screen is not drawn again: an
  // idle window costs no rendering.
  uint64_t fingerprint = draw_fingerprint(*ImGui::GetDrawData());
  if (loop.must_present || loop.presented != fingerprint) {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(session.window.window, &dw, &dh);
    glViewport(0, 0, dw, dh);
    // Cleared to the straight colour's premultiplied form, as a compositor
    // reads it; ImGui's blending keeps what it draws on top premultiplied.
    auto c = app.clear_colour();
    float a = session.see_through() ? c[3] : 1.0f;
    glClearColor(c[0] * a, c[1] * a, c[2] * a, a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    if (session.surface) {
      session.surface->swap();
    } else {
      SDL_GL_SwapWindow(session.window.window);
    }
    loop.presented = fingerprint;
    loop.must_present = false;
  }
  bridge.apply_frame_output();
  if (loop.first_frame) {
    loop.first_frame = false;
    spdlog::debug("first frame presented {} ms after the window shell started",
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loop.loop_started).count());
  }
}

// When the next frame is due after this one.
void schedule_next_frame(bridge::WindowBridge& bridge, LoopState& loop, FrameControl& frame) {
  // While something is dragged or pressed frames keep coming; a text field
  // waiting for typing is not that (its typing is input).
  const ImGuiIO& io = ImGui::GetIO();
  bool busy = (ImGui::IsAnyItemActive() && !io.WantTextInput) || bridge.has_pending_input();
  for (bool down : io.MouseDown) busy |= down;
  if (loop.follow_ups > 0) {
    --loop.follow_ups;
    busy = true;
  }
  if (busy) frame.repaint_now();
  if (auto delay = frame.requested()) loop.next_frame = Clock::now() + *delay;
}

}  // namespace

Result<void> run_native(const ShellOptions& options, const AppCreator& creator) {
  NativeSession session;
  if (auto opened = open_session(options, session); !opened) return opened;

  CreationContext cc{session.ui.ctx, session.window.window, session.bridge.get(), session.waker, session.see_through()};
  std::unique_ptr<ShellApp> app = creator(cc);

  LoopState loop;
  loop.window_id = SDL_GetWindowID(session.window.window);
  while (true) {
    if (route_events(session, *app, loop)) loop.next_frame = Clock::now();
    if (close_ends_loop(*session.bridge, *app, loop)) break;
    auto now = Clock::now();
    if (!loop.next_frame || now < *loop.next_frame || now < loop.last_frame_start + kMinFrameInterval) continue;

    loop.last_frame_start = now;
    loop.next_frame.reset();
    FrameControl frame(++loop.frame_passes);
    run_frame(session, *app, loop, frame);
    schedule_next_frame(*session.bridge, loop, frame);
    if (close_ends_loop(*session.bridge, *app, loop)) break;
  }
  app.reset();
  session.bridge.reset();
  return {};
}

}  // namespace vk::shell
