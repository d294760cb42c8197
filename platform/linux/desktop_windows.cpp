#include "vk/platform/desktop_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <memory>
#include <optional>
#include <vector>

#include "x11_common.h"
#include "x11_thread_display.h"

namespace vk::platform {
namespace {

using x11::property;
using x11::window_title;

bool has_window_manager(Display* d, Window root) {
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  return property(d, root, check, XA_WINDOW).has_value();
}

void send_root_message(Display* d, Window w, const char* type, long a, long b, long c, long e, long f) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, type, False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = a;
  ev.xclient.data.l[1] = b;
  ev.xclient.data.l[2] = c;
  ev.xclient.data.l[3] = e;
  ev.xclient.data.l[4] = f;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

void activate(Display* d, Window root, Window w) {
  if (has_window_manager(d, root)) {
    // The manager restores a minimised window and raises it; source 2 says
    // the request comes from outside the window's own program.
    send_root_message(d, w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0, 0);
  } else {
    XMapRaised(d, w);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
  }
  XFlush(d);
}

}  // namespace

bool activate_shown_window(uint64_t window) {
  Display* d = x11::thread_display();
  if (!d || window == 0) return false;
  if (!window_is_viewable({d, window})) return false;
  XErrorTrap trap(d);
  activate(d, DefaultRootWindow(d), static_cast<Window>(window));
  return true;
}

bool window_is_viewable(const NativeWindow& window) {
  auto* d = static_cast<Display*>(window.display);
  if (!d || window.window == 0) return false;
  XErrorTrap trap(d);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, static_cast<Window>(window.window), &attributes)) return false;
  return attributes.map_state == IsViewable;
}

namespace {

// The active window as last read on this thread's connection, kept while
// nothing says it changed. The same connection watches the root (its
// _NET_ACTIVE_WINDOW and, without a window manager, its focus) and every
// window the answer was read from (focus, _NET_WM_PID, parent, life): the
// window that has the focus always hears when it loses it. So a frame's
// questions cost no round trip until the desktop changes.
struct KeptActiveWindow {
  unsigned long generation = 0;
  bool valid = false;
  std::optional<ActiveWindow> value;
  std::vector<Window> watched;  // besides the root
  Atom active_atom = None;
  Atom pid_atom = None;
};
thread_local KeptActiveWindow t_active;

constexpr long kRootEvents = PropertyChangeMask | FocusChangeMask;
constexpr long kWindowEvents = PropertyChangeMask | FocusChangeMask | StructureNotifyMask;

void forget_on_change(const XEvent& event) {
  KeptActiveWindow& kept = t_active;
  switch (event.type) {
    case PropertyNotify:
      if (event.xproperty.atom == kept.active_atom || event.xproperty.atom == kept.pid_atom) kept.valid = false;
      break;
    case FocusIn:
    case FocusOut:
    case DestroyNotify:
    case ReparentNotify:
      kept.valid = false;
      break;
    default:
      break;
  }
}

// The window's own _NET_WM_PID or its nearest ancestor's, each window
// watched before it is read, so a later change is heard.
std::optional<std::int64_t> watched_window_process(Display* d, Window w, KeptActiveWindow& kept) {
  return x11::window_process(d, w, [&](Window visited) {
    XSelectInput(d, visited, kWindowEvents);
    kept.watched.push_back(visited);
  });
}

// No window manager to ask: the window holding the input focus.
Window input_focus(Display* d) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus;
}

}  // namespace

std::optional<ActiveWindow> active_window() {
  Display* d = x11::thread_display();
  if (!d) return std::nullopt;
  KeptActiveWindow& kept = t_active;
  if (kept.generation != x11::thread_display_generation()) {
    kept = KeptActiveWindow{};
    kept.generation = x11::thread_display_generation();
    x11::watch_thread_events(&forget_on_change);
  }
  x11::read_thread_events(d);
  if (kept.valid) return kept.value;

  if (!kept.watched.empty()) {
    // Windows of an earlier answer stop reporting; one already gone is no fault.
    XErrorTrap old(d);
    for (Window w : kept.watched) XSelectInput(d, w, NoEventMask);
    kept.watched.clear();
  }
  XErrorTrap trap(d);
  Window root = DefaultRootWindow(d);
  kept.active_atom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  kept.pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  // Watching starts before the reads, so no change after them goes unheard.
  XSelectInput(d, root, kRootEvents);
  Window active = None;
  bool from_manager = false;
  if (auto bytes = property(d, root, kept.active_atom, XA_WINDOW); bytes && bytes->size() >= sizeof(long)) {
    active = static_cast<Window>(*reinterpret_cast<const long*>(bytes->data()));
    from_manager = true;
  } else {
    active = input_focus(d);
  }
  std::optional<ActiveWindow> value;
  bool settled = true;
  if (active != None && active != PointerRoot) {
    value = ActiveWindow{static_cast<uint64_t>(active), watched_window_process(d, active, kept)};
    // The focus may have moved before the window was watched.
    if (!from_manager) settled = input_focus(d) == active;
  }
  kept.valid = settled && trap.finish() == 0;
  kept.value = value;
  return value;
}

bool focus_window_titled(std::string_view title) {
  Display* d = x11::thread_display();
  if (!d) return false;
  XErrorTrap trap(d);
  Window root = DefaultRootWindow(d);
  for (Window w : x11::top_level_windows(d, root, false)) {
    auto name = window_title(d, w);
    if (!name || *name != title) continue;
    activate(d, root, w);
    return true;
  }
  return false;
}

std::expected<void, std::string> set_input_passthrough(const NativeWindow& window, bool passthrough) {
  auto* d = static_cast<Display*>(window.display);
  if (!d || window.window == 0) return std::unexpected("no native window");
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(d, &event_base, &error_base)) {
    return std::unexpected("the X server has no shape extension");
  }
  auto w = static_cast<Window>(window.window);
  if (passthrough) {
    XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, YXBanded);
  } else {
    XShapeCombineMask(d, w, ShapeInput, 0, 0, None, ShapeSet);
  }
  XFlush(d);
  return {};
}

namespace {

// _NET_WM_MOVERESIZE's actions: the eight edges and corners from 0, clockwise
// from the top left, then a move.
constexpr long kMoveAction = 8;

std::expected<void, std::string> begin_move_resize(const NativeWindow& window, int root_x, int root_y, long action) {
  auto* d = static_cast<Display*>(window.display);
  if (!d || window.window == 0) return std::unexpected("no native window");
  XErrorTrap trap(d);
  Window root = DefaultRootWindow(d);
  Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  Atom moveresize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  bool can_move = false;
  if (auto bytes = property(d, root, supported, XA_ATOM)) {
    const auto* atoms = reinterpret_cast<const long*>(bytes->data());
    for (size_t i = 0; i < bytes->size() / sizeof(long); ++i) can_move |= static_cast<Atom>(atoms[i]) == moveresize;
  }
  if (!can_move) {
    return std::unexpected(action == kMoveAction ? "the window manager does not move windows on request"
                                                 : "the window manager does not resize windows on request");
  }
  // The pointer is still grabbed by the press that started the drag; the
  // manager needs it.
  XUngrabPointer(d, CurrentTime);
  constexpr long kLeftButton = 1, kNormalSource = 1;
  send_root_message(d, static_cast<Window>(window.window), "_NET_WM_MOVERESIZE", root_x, root_y, action, kLeftButton,
                    kNormalSource);
  XFlush(d);
  return {};
}

}  // namespace

std::expected<void, std::string> begin_window_move(const NativeWindow& window, int root_x, int root_y) {
  return begin_move_resize(window, root_x, root_y, kMoveAction);
}

std::expected<void, std::string> begin_window_resize(const NativeWindow& window, int root_x, int root_y,
                                                     WindowEdge edge) {
  return begin_move_resize(window, root_x, root_y, static_cast<long>(edge));
}

std::expected<void, std::string> keep_focus_when_shown(const NativeWindow& window) {
  auto* d = static_cast<Display*>(window.display);
  if (!d || window.window == 0) return std::unexpected("no native window");
  // A user time of 0: no user action asked for this window yet.
  long zero = 0;
  XChangeProperty(d, static_cast<Window>(window.window), XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&zero), 1);
  XFlush(d);
  return {};
}

}  // namespace vk::platform
