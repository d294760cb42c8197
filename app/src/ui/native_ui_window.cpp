#include "ui/native_ui_window.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <GL/gl.h>

#include "vk/platform/desktop_windows.h"

#include <algorithm>
#include <cmath>

namespace vk::ui {
namespace {

// A window coordinate or extent in whole window units; values beyond what
// a window can have saturate instead of overflowing.
int whole(float points) {
  if (!std::isfinite(points)) return 0;
  return static_cast<int>(std::lround(std::clamp(points, -32768.0f, 32767.0f)));
}

class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ctx); }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

// The renderer, fonts and look of the main context, taken afresh each frame
// so a theme change reaches every window.
void share_from_main(ImGuiContext* main) {
  ImGuiIO& io = ImGui::GetIO();
  ImGuiStyle style;
  ImFont* font = nullptr;
  void* renderer = nullptr;
  const char* renderer_name = nullptr;
  {
    ContextScope scope(main);
    style = ImGui::GetStyle();
    font = ImGui::GetIO().FontDefault;
    renderer = ImGui::GetIO().BackendRendererUserData;
    renderer_name = ImGui::GetIO().BackendRendererName;
  }
  ImGui::GetStyle() = style;
  io.FontDefault = font;
  io.BackendRendererUserData = renderer;
  io.BackendRendererName = renderer_name;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

}  // namespace

Result<std::unique_ptr<NativeUiWindow>> NativeUiWindow::create(const NativeUiWindowSpec& spec, ImGuiContext* main) {
  auto visual = bridge::choose_gl_window_visual(spec.transparent);
  if (!visual) return fail(visual.error());

  bridge::ViewportDescription d;
  d.title = spec.title;
  auto whole_vec = [](bridge::Vec2 v) {
    return bridge::Vec2{static_cast<float>(whole(v.x)), static_cast<float>(whole(v.y))};
  };
  d.inner_size = whole_vec(spec.inner_size);
  if (spec.position) d.position = whole_vec(*spec.position);
  d.resizable = spec.resizable;
  d.decorations = spec.decorations;
  // Shown only once it is asked not to take the focus.
  d.visible = false;
  d.taskbar = spec.taskbar;
  d.window_level = spec.always_on_top ? bridge::WindowLevel::always_on_top : bridge::WindowLevel::normal;
  std::expected<SDL_Window*, std::string> created = std::unexpected(std::string());
  {
    bridge::ScopedWindowVisual use(*visual);
    created = bridge::create_native_window(d, 0);
  }
  if (!created) return fail(created.error());

  std::unique_ptr<NativeUiWindow> w(new NativeUiWindow);
  w->window_ = *created;
  w->window_id_ = SDL_GetWindowID(w->window_);
  // SDL hands a press in the drag area to the window manager itself, so the
  // press never reaches the UI and no button is left held when the move ends.
  SDL_SetWindowHitTest(
      w->window_,
      [](SDL_Window*, const SDL_Point* point, void* data) {
        const auto& area = static_cast<NativeUiWindow*>(data)->drag_area_;
        bool inside = area && point->x >= area->min.x && point->x < area->max.x && point->y >= area->min.y &&
                      point->y < area->max.y;
        return inside ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
      },
      w.get());
  w->main_ = main;
  auto surface = bridge::GlSurface::create(w->window_, *visual);
  if (!surface) return fail(surface.error());
  w->surface_ = std::move(*surface);

  ImFontAtlas* atlas = nullptr;
  {
    ContextScope scope(main);
    atlas = ImGui::GetIO().Fonts;
  }
  w->ctx_ = ImGui::CreateContext(atlas);
  {
    ContextScope scope(w->ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // Nothing of these windows' own UI memory is kept between runs.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    share_from_main(main);
  }
  w->bridge_ = std::make_unique<bridge::WindowBridge>(w->window_, w->ctx_);
  w->applied_ = spec;
  w->applied_.visible = false;
  w->apply(spec);
  return w;
}

NativeUiWindow::~NativeUiWindow() {
  bridge_.reset();
  if (ctx_) {
    ContextScope scope(ctx_);
    // The renderer belongs to the main context.
    ImGui::GetIO().BackendRendererUserData = nullptr;
    ImGui::GetIO().BackendRendererName = nullptr;
    ImGui::DestroyContext(ctx_);
  }
  surface_.reset();
  if (window_) SDL_DestroyWindow(window_);
}

bool NativeUiWindow::handle_event(const SDL_Event& event) { return bridge_->handle_event(event).repaint; }

void NativeUiWindow::hide() {
  NativeUiWindowSpec hidden = applied_;
  hidden.visible = false;
  apply(hidden);
}

void NativeUiWindow::apply(const NativeUiWindowSpec& spec) {
  if (spec.title != applied_.title) SDL_SetWindowTitle(window_, spec.title.c_str());
  if (spec.always_on_top != applied_.always_on_top) {
    SDL_SetWindowAlwaysOnTop(window_, spec.always_on_top ? SDL_TRUE : SDL_FALSE);
  }
  const bool mapped = applied_.visible;
  if (spec.visible && !mapped) {
    // The program in front keeps the focus (SDL may have noted a user time since).
    if (auto native = bridge::native_window_of(window_)) (void)platform::keep_focus_when_shown(*native);
    SDL_ShowWindow(window_);
  }
  NativeUiWindowSpec done = spec;
  // Moved or resized only while mapped: a change made while the window is
  // withdrawn is reported in root coordinates but read after the window
  // manager put the window back into its frame, and the frame's place would
  // count twice. A hidden window takes its changes when it shows.
  if (spec.visible || mapped) {
    if (spec.inner_size != applied_.inner_size) {
      SDL_SetWindowSize(window_, std::max(1, whole(spec.inner_size.x)), std::max(1, whole(spec.inner_size.y)));
    }
    if (spec.position && spec.position != applied_.position) {
      SDL_SetWindowPosition(window_, whole(spec.position->x), whole(spec.position->y));
    }
  } else {
    done.inner_size = applied_.inner_size;
    done.position = applied_.position;
  }
  if (!spec.visible && mapped) SDL_HideWindow(window_);
  applied_ = done;
}

void NativeUiWindow::run_frame(const std::function<void()>& body, std::array<float, 4> clear) {
  if (!applied_.visible) return;
  ContextScope scope(ctx_);
  share_from_main(main_);
  bridge::refresh_viewport_info(bridge_->viewport_info(), window_, bridge_->zoom());
  bridge_->take_frame_input();
  ImGui::NewFrame();
  body();
  ImGui::Render();
  ImDrawData* data = ImGui::GetDrawData();
  {
    bridge::GlSurface::Scope gl(*surface_);
    if (gl.ok()) {
      int w = 0, h = 0;
      SDL_GetWindowSizeInPixels(window_, &w, &h);
      glViewport(0, 0, w, h);
      // Cleared to the straight colour's premultiplied form, as a compositor reads it.
      float a = surface_->has_alpha() ? clear[3] : 1.0f;
      glClearColor(clear[0] * a, clear[1] * a, clear[2] * a, a);
      glClear(GL_COLOR_BUFFER_BIT);
      ImGui_ImplOpenGL3_RenderDrawData(data);
      surface_->swap();
    }
  }
  bridge_->apply_frame_output();
}

}  // namespace vk::ui
