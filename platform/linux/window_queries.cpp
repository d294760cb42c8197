/*
 * Answers questions about desktop windows through Xlib: which window a process owns, which process
 * the active window belongs to, where a window or its monitor lies, and how large the primary
 * screen is. Apart from active_window_process(), each query takes the calling thread's kept
 * connection, gives an empty result without one, and sets an XErrorTrap before its own requests,
 * since a window may vanish between two of them. Rectangles are in root coordinates with right and
 * bottom exclusive, so windows and monitors compare directly.
 */
#include "vk/platform/window_queries.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <limits>
#include <vector>

#include "vk/platform/desktop_windows.h"
#include "x11_common.h"
#include "x11_thread_display.h"

namespace vk::platform {

namespace {


std::optional<std::uint32_t> window_pid(Display* d, Window w) {
  auto pid = x11::window_process(d, w);
  // Checked before narrowing: 4294967297 would otherwise be cut down to process 1.
  if (!pid || *pid <= 0 || *pid > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*pid);
}

// The attributes place a window relative to its parent, which may be a window manager's frame, so
// its own origin is translated to the root instead. An 800 x 600 window whose origin lands on
// (100, 50) gives {100, 50, 900, 650}.
std::optional<ScreenRect> rect_of(Display* d, Window w) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, w, &attributes)) return std::nullopt;
  int x = 0, y = 0;
  Window child;
  if (!XTranslateCoordinates(d, w, attributes.root, 0, 0, &x, &y, &child)) return std::nullopt;
  return ScreenRect{x, y, x + attributes.width, y + attributes.height};
}

std::int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
  std::int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  std::int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both sides are tested because two negative ones, from rectangles apart diagonally, would
  // multiply to a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

std::int64_t distance_squared(const ScreenRect& a, const ScreenRect& b) {
  // Widened before adding, so the sum of two large coordinates cannot overflow.
  auto centre = [](std::int32_t lo, std::int32_t hi) { return (std::int64_t{lo} + hi) / 2; };
  std::int64_t dx = centre(a.left, a.right) - centre(b.left, b.right);
  std::int64_t dy = centre(a.top, a.bottom) - centre(b.top, b.bottom);
  return dx * dx + dy * dy;
}

struct Monitors {
  std::vector<ScreenRect> rects;
  std::optional<ScreenRect> primary;
};

// Without RandR the list is empty; primary also stays unset when no monitor is flagged as such.
Monitors monitors(Display* d) {
  Monitors out;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(d, &event_base, &error_base)) return out;
  int count = 0;
  XRRMonitorInfo* info = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
  if (!info) return out;
  for (int i = 0; i < count; ++i) {
    ScreenRect r{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height};
    out.rects.push_back(r);
    if (info[i].primary) out.primary = r;
  }
  XRRFreeMonitors(info);
  return out;
}

class X11WindowQueries final : public WindowQueries {
 public:
  std::optional<WindowId> find_process_window(std::uint32_t pid) override {
    Display* d = x11::thread_display();
    if (!d) return std::nullopt;
    XErrorTrap trap(d);
    // Managed windows, minimised ones included: what "shown" means for
    // finding a program's window.
    for (Window w : x11::top_level_windows(d, DefaultRootWindow(d), true)) {
      // A window without a usable process id compares unequal to every pid, so it is skipped too.
      if (window_pid(d, w) != pid) continue;
      auto title = x11::window_title(d, w);
      if (title && !title->empty()) return static_cast<WindowId>(w);
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> active_window_process() override {
    auto active = active_window();
    if (!active || !active->process || *active->process <= 0 ||
        *active->process > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(*active->process);
  }

  std::optional<ScreenRect> window_rect(WindowId window) override {
    Display* d = x11::thread_display();
    if (!d) return std::nullopt;
    XErrorTrap trap(d);
    return rect_of(d, static_cast<Window>(window));
  }

  // The monitor sharing the most area wins, the first listed on a tie. A window from x 1800 to
  // 2200 over monitors split at 1920 has 120 columns on the left and 280 on the right, so the
  // right one is returned.
  std::optional<ScreenRect> monitor_rect(WindowId window) override {
    Display* d = x11::thread_display();
    if (!d) return std::nullopt;
    XErrorTrap trap(d);
    auto rect = rect_of(d, static_cast<Window>(window));
    Monitors all = monitors(d);
    if (!rect || all.rects.empty()) return std::nullopt;
    const ScreenRect* best = nullptr;
    std::int64_t best_overlap = 0;
    for (const ScreenRect& m : all.rects) {
      if (std::int64_t o = overlap(*rect, m); o > best_overlap) {
        best_overlap = o;
        best = &m;
      }
    }
    // Nothing overlaps, as with a window off every monitor: the nearest centre decides. The list
    // is not empty here, so best is set after the first pass.
    if (!best) {
      for (const ScreenRect& m : all.rects) {
        if (!best || distance_squared(*rect, m) < distance_squared(*rect, *best)) best = &m;
      }
    }
    return *best;
  }

  ScreenSize primary_screen_size() override {
    Display* d = x11::thread_display();
    if (!d) return {};
    XErrorTrap trap(d);
    if (auto primary = monitors(d).primary) {
      return {static_cast<std::uint32_t>(primary->right - primary->left),
              static_cast<std::uint32_t>(primary->bottom - primary->top)};
    }
    // With no primary monitor, the whole X screen counts, which can span several monitors.
    int screen = DefaultScreen(d);
    return {static_cast<std::uint32_t>(DisplayWidth(d, screen)), static_cast<std::uint32_t>(DisplayHeight(d, screen))};
  }
};

}  // namespace

std::shared_ptr<WindowQueries> desktop_window_queries() {
  static const auto queries = std::make_shared<X11WindowQueries>();
  return queries;
}

}  // namespace vk::platform
