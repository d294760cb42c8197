// OpenGL drawing for windows beside the main one: each gets a GL context of
// its own that shares textures, shaders and buffers with the main window's
// context, so one renderer and one font texture serve every window. A window
// that wants to be see-through gets a visual with an alpha channel, which a
// compositing manager blends with what lies behind it.
#pragma once

#include <SDL_video.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace vk::bridge {

// The X visual a new window must be created with for its GL surface. The
// SDL window is created while a `ScopedWindowVisual` lives.
struct GlWindowVisual {
  uint64_t visual_id = 0;
  bool has_alpha = false;
  void* fb_config = nullptr;  // the GLX framebuffer configuration
};

// A visual for a double-buffered RGBA surface; with `alpha`, one with an
// alpha channel when the display offers one (else an opaque one). Needs the
// main window's GL context to be current.
std::expected<GlWindowVisual, std::string> choose_gl_window_visual(bool alpha);

// The see-through visual of `choose_gl_window_visual(true)` for a window made
// before any GL context exists (the main window): its own connection to the
// display answers. Fails when the display has no visual with an alpha channel;
// `fb_config` is not set.
std::expected<GlWindowVisual, std::string> choose_see_through_visual();

// The id of the window's X visual; 0 when it cannot be told.
uint64_t window_visual_id(SDL_Window* window);

// A GL context is current on this thread, as GLX sees it (inside a
// GlSurface::Scope, SDL's own record still names the main window's).
bool gl_context_current();

// While it lives, SDL creates new windows with this visual.
class ScopedWindowVisual {
 public:
  explicit ScopedWindowVisual(const GlWindowVisual& visual);
  ~ScopedWindowVisual();
  ScopedWindowVisual(const ScopedWindowVisual&) = delete;
  ScopedWindowVisual& operator=(const ScopedWindowVisual&) = delete;
};

class GlSurface {
 public:
  // A context for the window (created with `visual`), sharing with the GL
  // context current now. Fails with the reason.
  static std::expected<std::unique_ptr<GlSurface>, std::string> create(SDL_Window* window,
                                                                       const GlWindowVisual& visual);
  // The first context, sharing with none, for a window made with the visual
  // of `choose_see_through_visual`: a window whose GL context SDL never made
  // (SDL would make it for an opaque surface, and that context's frames never
  // reach a 32-bit window). Fails when the window has another visual.
  static std::expected<std::unique_ptr<GlSurface>, std::string> create_see_through(SDL_Window* window);
  ~GlSurface();
  GlSurface(const GlSurface&) = delete;
  GlSurface& operator=(const GlSurface&) = delete;

  // Draws into this window until the scope ends, then the context that was
  // current before is current again (SDL still believes it is).
  class Scope {
   public:
    explicit Scope(GlSurface& surface);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool ok() const { return ok_; }

   private:
    void* display_;
    uint64_t draw_ = 0;
    uint64_t read_ = 0;
    void* context_ = nullptr;
    bool ok_ = false;
  };

  // Draws into this window from now on, with no scope to end it.
  bool make_current();
  // Shows what was drawn (inside a Scope).
  void swap();
  bool has_alpha() const { return has_alpha_; }

 private:
  GlSurface() = default;
  static std::expected<std::unique_ptr<GlSurface>, std::string> create_context(SDL_Window* window, void* fb_config,
                                                                              bool has_alpha, void* shared);
  void* display_ = nullptr;
  uint64_t window_ = 0;
  void* context_ = nullptr;
  bool has_alpha_ = false;
};

}  // namespace vk::bridge
