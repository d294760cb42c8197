/*
 * Creates SDL windows from a ViewportDescription and reads their state back into a ViewportInfo.
 * Creation first gathers flags, position and size, then makes the window, and then applies what
 * SDL takes only on an existing window or what needs direct X11 calls. A window with settings the
 * window manager must see early stays hidden until they are in place. Points are multiplied by the
 * zoom on the way in and window units divided by it on the way out.
 */
#include "window_bridge/viewport.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vk/platform/desktop_windows.h"
#include "window_bridge/x11_window.h"

namespace vk::bridge {
namespace {

// Rounds to the nearest whole number, halves away from zero: 101 points at 1.5 are 151.5 and
// become 152.
int to_pixels(float points, float ppp) { return static_cast<int>(std::lround(points * ppp)); }

}  // namespace

std::pair<uint32_t, uint32_t> resize_increments_in_pixels(Vec2 points, float pixels_per_point) {
  auto whole = [&](float v) -> uint32_t {
    double px = std::round(static_cast<double>(v) * pixels_per_point);
    if (!(px > 0)) return 0;  // negative, zero and not-a-number
    // Clamped before the cast, because converting a floating-point value outside the target's
    // range is undefined. An ordinary 2.5 points at 1.5 are 3.75 and give 4.
    return px >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(px);
  };
  return {whole(points.x), whole(points.y)};
}

std::optional<platform::NativeWindow> native_window_of(SDL_Window* window) {
  if (!window) return std::nullopt;
  SDL_SysWMinfo info;
  // SDL reads the version from the struct to learn its layout, so it must be filled in before the
  // query.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return platform::NativeWindow{info.info.x11.display, static_cast<uint64_t>(info.info.x11.window)};
}

// Frees only the surface for icons made by window_icon_from; their pixels stay with the IconData.
void SurfaceFree::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

float window_scale(SDL_Window* window) {
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  // Covers a window with no usable size and avoids dividing by zero. Otherwise a drawable 1600
  // wide on a window 800 wide gives 2.
  if (w <= 0 || dw <= 0) return 1.0f;
  return static_cast<float>(dw) / static_cast<float>(w);
}

SurfacePtr window_icon_from(const IconData* icon) {
  if (!icon || icon->rgba.empty()) return nullptr;
  // Widened to 64 bits before multiplying, so large sizes do not wrap at 32 bits and pass as a
  // match. A 64x64 icon needs 16384 bytes.
  uint64_t expected = uint64_t{icon->width} * icon->height * 4;
  // The limit of 16384 also keeps the int casts and the row length below in range: at most 65536
  // bytes a row.
  if (icon->width == 0 || icon->height == 0 || icon->width > 16384 || icon->height > 16384 ||
      icon->rgba.size() != expected) {
    spdlog::warn("invalid window icon data: {} bytes for {}x{} RGBA pixels", icon->rgba.size(), icon->width,
                 icon->height);
    return nullptr;
  }
  // SDL copies the pixels when the icon is set; the surface only borrows them.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon->rgba.data()),
                                                      static_cast<int>(icon->width), static_cast<int>(icon->height),
                                                      32, static_cast<int>(icon->width * 4), SDL_PIXELFORMAT_RGBA32);
  if (!s) spdlog::warn("invalid window icon data: {}", SDL_GetError());
  // The IconData must outlive this surface, since the pixels are not copied here. A failed
  // creation gives a null pointer, as invalid data does.
  return SurfacePtr(s);
}

std::expected<SDL_Window*, std::string> create_native_window(const ViewportDescription& d, uint32_t extra_flags,
                                                             float zoom) {
  uint32_t flags = extra_flags | SDL_WINDOW_ALLOW_HIGHDPI;
  if (d.resizable.value_or(true)) flags |= SDL_WINDOW_RESIZABLE;
  if (d.maximized.value_or(false)) flags |= SDL_WINDOW_MAXIMIZED;
  flags |= d.visible.value_or(true) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (!d.decorations.value_or(true)) flags |= SDL_WINDOW_BORDERLESS;
  // Only an explicit false hides the window from the taskbar; an unset field leaves the flag
  // alone.
  if (d.taskbar && !*d.taskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
  // What the window manager reads when it takes the window on (its place in
  // the stack, its buttons, whether it takes the focus) is stated before the
  // window first shows.
  bool close = d.close_button.value_or(true), minimize = d.minimize_button.value_or(true),
       maximize = d.maximize_button.value_or(true);
  // Always-on-top is not among the reasons to wait, because SDL takes it as a creation flag. A
  // window asked to be invisible is not shown later either.
  bool show_later = d.visible.value_or(true) && (!d.active.value_or(true) || !close || !minimize || !maximize ||
                                                 d.window_level == WindowLevel::always_on_bottom);
  if (show_later) flags = (flags & ~SDL_WINDOW_SHOWN) | SDL_WINDOW_HIDDEN;
  if (d.window_level == WindowLevel::always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (d.fullscreen.value_or(false)) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;

  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  if (d.monitor) {
    int count = SDL_GetNumVideoDisplays();
    // SDL reports failure as a negative count, which no valid index is below, so that case also
    // ends in the warning, with 0 monitors.
    if (static_cast<int>(*d.monitor) < count) {
      // This value carries the display's index inside a position, so SDL chooses the place on that
      // monitor. It then takes precedence over d.position.
      x = static_cast<int>(SDL_WINDOWPOS_UNDEFINED_DISPLAY(*d.monitor));
      y = x;
      flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    } else {
      spdlog::warn("monitor {} does not exist; {} monitor(s) available", *d.monitor, count < 0 ? 0 : count);
    }
  }
  // SDL places and sizes in window units, which are points times the zoom on X11.
  if (d.position && !d.monitor) {
    x = to_pixels(d.position->x, zoom);
    y = to_pixels(d.position->y, zoom);
  }
  // The default is in points too: at zoom 1.5 it makes a window of 1200x900 units. A size that
  // rounds to zero or less is raised to 1.
  Vec2 size = d.inner_size.value_or(Vec2{800, 600});
  SDL_Window* window = SDL_CreateWindow(d.title ? d.title->c_str() : kDefaultWindowTitle, x, y,
                                        std::max(1, to_pixels(size.x, zoom)), std::max(1, to_pixels(size.y, zoom)),
                                        flags);
  // The only failure handed to the caller; from here on problems are logged and the window is
  // kept.
  if (!window) return std::unexpected(std::string(SDL_GetError()));

  if (d.min_inner_size) {
    SDL_SetWindowMinimumSize(window, to_pixels(d.min_inner_size->x, zoom), to_pixels(d.min_inner_size->y, zoom));
  }
  if (d.max_inner_size) {
    SDL_SetWindowMaximumSize(window, to_pixels(d.max_inner_size->x, zoom), to_pixels(d.max_inner_size->y, zoom));
  }
  if (auto icon = window_icon_from(d.icon.get())) SDL_SetWindowIcon(window, icon.get());
  if (d.mouse_passthrough) {
    if (auto r = x11::set_mouse_passthrough(window, *d.mouse_passthrough); !r) {
      spdlog::warn("could not change the window's hit-testing: {}", r.error());
    }
  }
  auto warn_on_failure = [](const char* what, const x11::Done& done) {
    if (!done) spdlog::warn("could not {}: {}", what, done.error());
  };
  if (d.window_level == WindowLevel::always_on_bottom) {
    warn_on_failure("keep the window below others", x11::set_keep_below(window, true));
  }
  // Left alone when all three are wanted, so the window manager's own choice stands.
  if (!close || !minimize || !maximize) {
    warn_on_failure("choose the window's buttons", x11::set_enabled_buttons(window, close, minimize, maximize));
  }
  // Comparing the optional with false leaves an unset field out: only an explicit refusal counts.
  if (d.drag_and_drop == false) warn_on_failure("refuse dropped files", x11::refuse_drops(window));
  if (show_later) {
    // The request to leave the focus where it is has to come before SDL_ShowWindow, when the
    // window manager takes the window on.
    if (auto native = native_window_of(window); native && !d.active.value_or(true)) {
      (void)platform::keep_focus_when_shown(*native);
    }
    SDL_ShowWindow(window);
  }
  // The pointer is plain, so the caller must destroy the window.
  return window;
}

void refresh_viewport_info(ViewportInfo& info, SDL_Window* window, float zoom) {
  uint32_t flags = SDL_GetWindowFlags(window);
  float ppp = zoom * window_scale(window);
  float units_per_point = zoom;  // window units to points
  bool minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  if (minimized) {
    // Cleared so that the UI does not go on using the rectangles from before the window was
    // minimized.
    info.inner_rect.reset();
    info.outer_rect.reset();
  } else {
    int x = 0, y = 0, w = 0, h = 0, top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    auto pt = [&](int v) { return static_cast<float>(v) / units_per_point; };
    // A window at (150, 90) of 1200x900 units at zoom 1.5 spans (100, 60) to (900, 660) in points.
    // With a title bar of 30 units the outer top is (90 - 30) / 1.5 = 40.
    info.inner_rect = Rect{{pt(x), pt(y)}, {pt(x + w), pt(y + h)}};
    // Without known borders the outer rectangle equals the inner one.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    info.outer_rect = Rect{{pt(x - left), pt(y - top)}, {pt(x + w + right), pt(y + h + bottom)}};
  }
  SDL_Rect bounds;
  int display = SDL_GetWindowDisplayIndex(window);
  // If the display cannot be determined, the previous monitor_size stays.
  if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
    info.monitor_size = Vec2{static_cast<float>(bounds.w) / units_per_point, static_cast<float>(bounds.h) / units_per_point};
  }
  info.title = SDL_GetWindowTitle(window);
  // Dividing the zoom out again leaves the window's own scale, so this does not change with the
  // zoom.
  info.native_pixels_per_point = ppp / zoom;
  info.minimized = minimized;
  info.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  // SDL_WINDOW_FULLSCREEN_DESKTOP contains this bit, so both kinds of fullscreen are reported.
  info.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
  info.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
}

}  // namespace vk::bridge
