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
using x11::window_process;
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

std::optional<ActiveWindow> active_window() {
  Display* d = x11::thread_display();
  if (!d) return std::nullopt;
  XErrorTrap trap(d);
  Window root = DefaultRootWindow(d);
  Window active = None;
  Atom active_atom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  if (auto bytes = property(d, root, active_atom, XA_WINDOW); bytes && bytes->size() >= sizeof(long)) {
    active = static_cast<Window>(*reinterpret_cast<const long*>(bytes->data()));
  } else {
    // No window manager to ask: the window holding the input focus.
    int revert = 0;
    XGetInputFocus(d, &active, &revert);
  }
  if (active == None || active == PointerRoot) return std::nullopt;
  return ActiveWindow{static_cast<uint64_t>(active), window_process(d, active)};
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

std::expected<void, std::string> begin_window_move(const NativeWindow& window, int root_x, int root_y) {
  auto* d = static_cast<Display*>(window.display);
  if (!d || window.window == 0) return std::unexpected("no native window");
  Window root = DefaultRootWindow(d);
  Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
  Atom moveresize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  bool can_move = false;
  if (auto bytes = property(d, root, supported, XA_ATOM)) {
    const auto* atoms = reinterpret_cast<const long*>(bytes->data());
    for (size_t i = 0; i < bytes->size() / sizeof(long); ++i) can_move |= static_cast<Atom>(atoms[i]) == moveresize;
  }
  if (!can_move) return std::unexpected("the window manager does not move windows on request");
  // The pointer is still grabbed by the press that started the drag; the
  // manager needs it.
  XUngrabPointer(d, CurrentTime);
  constexpr long kMove = 8, kLeftButton = 1, kNormalSource = 1;
  send_root_message(d, static_cast<Window>(window.window), "_NET_WM_MOVERESIZE", root_x, root_y, kMove, kLeftButton,
                    kNormalSource);
  XFlush(d);
  return {};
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
