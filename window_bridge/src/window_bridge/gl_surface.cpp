/*
 * Picks X visuals for GL windows and gives such a window its own GLX context. The visual comes
 * first, since an X window's visual is fixed at creation: choose it, create the SDL window under a
 * ScopedWindowVisual, then build the GlSurface. A surface either joins the sharing group of the
 * current context or, for a see-through first window, starts with none. Drawing switches contexts
 * directly through GLX, and Scope puts the previous one back.
 */
#include "window_bridge/gl_surface.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <GL/glx.h>

#include <optional>
#include <string>

#include "vk/platform/x_error_trap.h"

namespace vk::bridge {
namespace {

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

}  // namespace

namespace {

// Takes the first 32-bit visual when alpha is wanted and otherwise the first of another depth.
// With alpha set and depths 24 then 32, the loop remembers the 24 and stops at the 32, which wins.
// If there are just 24s, the first is returned with has_alpha false, so callers that insist on
// transparency must check that flag.
std::expected<GlWindowVisual, std::string> choose_visual(Display* display, bool alpha) {
  // The same double-buffered 8-bit RGBA surface as the main window's.
  const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                            GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                            GLX_ALPHA_SIZE, alpha ? 8 : 0, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  if (!configs || count == 0) {
    if (configs) XFree(configs);
    return std::unexpected(std::string("the display offers no double-buffered RGBA surface"));
  }
  std::optional<GlWindowVisual> opaque;
  std::optional<GlWindowVisual> with_alpha;
  for (int i = 0; i < count && !with_alpha; ++i) {
    XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]);
    if (!info) continue;
    // A 32-bit true-colour visual keeps its eight spare bits for alpha.
    bool argb = info->depth == 32;
    GlWindowVisual visual{static_cast<uint64_t>(info->visualid), argb, configs[i]};
    if (argb && alpha) {
      with_alpha = visual;
    } else if (!argb && !opaque) {
      opaque = visual;
    }
    XFree(info);
  }
  // This frees the array alone; the chosen configuration handle stays usable while the display
  // connection is open.
  XFree(configs);
  if (with_alpha) return *with_alpha;
  if (opaque) return *opaque;
  return std::unexpected(std::string("the display offers no visual for a GL surface"));
}

}  // namespace

std::expected<GlWindowVisual, std::string> choose_gl_window_visual(bool alpha) {
  Display* display = glXGetCurrentDisplay();
  if (!display) return std::unexpected(std::string("no GL context is current"));
  return choose_visual(display, alpha);
}

std::expected<GlWindowVisual, std::string> choose_see_through_visual() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected(std::string("cannot open the X display"));
  auto chosen = choose_visual(display, true);
  XCloseDisplay(display);
  if (!chosen) return chosen;
  // choose_visual counts an opaque fallback as success, so it is turned into a failure here.
  if (!chosen->has_alpha) return std::unexpected(std::string("the display offers no GL visual with an alpha channel"));
  // The configuration belonged to the connection just closed; visual ids are the server's.
  chosen->fb_config = nullptr;
  return chosen;
}

uint64_t window_visual_id(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL checks the version in the struct before filling it, so it must be set ahead of the call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) || !attributes.visual) return 0;
  return static_cast<uint64_t>(XVisualIDFromVisual(attributes.visual));
}

bool gl_context_current() { return glXGetCurrentContext() != nullptr; }

// SDL reads this hint, a visual id in decimal, while creating a window, so the object must exist
// before SDL_CreateWindow is called.
ScopedWindowVisual::ScopedWindowVisual(const GlWindowVisual& visual) {
  SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, std::to_string(visual.visual_id).c_str());
}

// No earlier value was saved to put back, so these scopes are not meant to be nested.
ScopedWindowVisual::~ScopedWindowVisual() { SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, ""); }

std::expected<std::unique_ptr<GlSurface>, std::string> GlSurface::create(SDL_Window* window,
                                                                         const GlWindowVisual& visual) {
  // Inside another surface's Scope this is that surface's context. Sharing carries over, so the
  // new context still joins the same group.
  GLXContext shared = glXGetCurrentContext();
  if (!shared) return std::unexpected(std::string("no GL context is current to share with"));
  return create_context(window, visual.fb_config, visual.has_alpha, shared);
}

std::expected<std::unique_ptr<GlSurface>, std::string> GlSurface::create_see_through(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return std::unexpected(std::string("the window is not an X11 window"));
  }
  // Chosen again on the window's own connection, because choose_see_through_visual returns no
  // fb_config.
  auto visual = choose_visual(info.info.x11.display, true);
  if (!visual) return std::unexpected(visual.error());
  // A context can be made current only on a window whose visual is compatible with its
  // configuration, so a mismatch is caught here, before any drawing.
  if (!visual->has_alpha || visual->visual_id != window_visual_id(window)) {
    return std::unexpected(std::string("the window did not get the visual with an alpha channel"));
  }
  return create_context(window, visual->fb_config, true, nullptr);
}

std::expected<std::unique_ptr<GlSurface>, std::string> GlSurface::create_context(SDL_Window* window, void* fb_config,
                                                                                 bool has_alpha, void* shared) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return std::unexpected(std::string("the window is not an X11 window"));
  }
  auto create_context = reinterpret_cast<CreateContextAttribs>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  if (!create_context) return std::unexpected(std::string("GLX cannot create core-profile contexts"));

  Display* display = info.info.x11.display;
  const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 2,
                            GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  GLXContext context = nullptr;
  {
    // Xlib's own handler would end the process on a refused context; it must
    // be an error we report instead.
    platform::XErrorTrap trap(display);
    context = create_context(display, static_cast<GLXFBConfig>(fb_config), static_cast<GLXContext>(shared), True,
                             attributes);
    // An X error can come with a non-null handle. That handle is destroyed and cleared, so the
    // check after the block reports both kinds of refusal.
    if (trap.check() != 0 && context) {
      glXDestroyContext(display, context);
      context = nullptr;
    }
  }
  if (!context) return std::unexpected(std::string("the GL context for the window was refused"));
  // The constructor is private, which rules out std::make_unique. No step after this can fail, so
  // the context has an owner from here on.
  std::unique_ptr<GlSurface> surface(new GlSurface);
  surface->display_ = display;
  surface->window_ = info.info.x11.window;
  surface->context_ = context;
  surface->has_alpha_ = has_alpha;
  return surface;
}

// The display connection is borrowed from SDL, so a surface must be destroyed before SDL closes
// it.
GlSurface::~GlSurface() {
  auto* display = static_cast<Display*>(display_);
  auto context = static_cast<GLXContext>(context_);
  // A context that is current (a failed restore) is released first.
  if (glXGetCurrentContext() == context) glXMakeContextCurrent(display, None, None, nullptr);
  glXDestroyContext(display, context);
}

// The current drawables and context are saved before the switch, as they could not be read
// afterwards. Scopes can nest: an inner one saves the outer window's context and returns to it.
GlSurface::Scope::Scope(GlSurface& surface) : display_(glXGetCurrentDisplay()) {
  draw_ = glXGetCurrentDrawable();
  read_ = glXGetCurrentReadDrawable();
  context_ = glXGetCurrentContext();
  // With no context current there is no display to save. The surface's own then lets the
  // destructor call GLX with no drawable and no context, which releases this one.
  if (!display_) display_ = surface.display_;
  ok_ = glXMakeContextCurrent(static_cast<Display*>(surface.display_), surface.window_, surface.window_,
                              static_cast<GLXContext>(surface.context_)) == True;
}

GlSurface::Scope::~Scope() {
  // Straight through GLX: SDL's record of the current context never changed.
  glXMakeContextCurrent(static_cast<Display*>(display_), draw_, read_, static_cast<GLXContext>(context_));
}

bool GlSurface::make_current() {
  return glXMakeContextCurrent(static_cast<Display*>(display_), window_, window_,
                               static_cast<GLXContext>(context_)) == True;
}

// Swapping also flushes pending GL commands, but only those of the calling thread's current
// context, so this surface's context should be current here.
void GlSurface::swap() { glXSwapBuffers(static_cast<Display*>(display_), window_); }

}  // namespace vk::bridge
