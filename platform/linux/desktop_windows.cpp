#include "vk/platform/desktop_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <memory>
#include <optional>
#include <vector>

namespace vk::platform {
namespace {

// A window may vanish between listing it and asking about it; such errors
// must not end the program (Xlib's default handler exits).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d) : display_(d), previous_(XSetErrorHandler(ignore_x_error)) {}
  ~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};

std::optional<std::vector<unsigned char>> property(Display* d, Window w, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &actual, &format, &count, &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  std::vector<unsigned char> bytes(data, data + count * unit);
  XFree(data);
  if (actual == None) return std::nullopt;
  return bytes;
}

std::optional<std::string> window_title(Display* d, Window w) {
  Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  if (auto bytes = property(d, w, net_wm_name, utf8)) return std::string(bytes->begin(), bytes->end());
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string s(name);
    XFree(name);
    return s;
  }
  return std::nullopt;
}

std::vector<Window> candidate_windows(Display* d, Window root) {
  std::vector<Window> out;
  Atom client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  if (auto bytes = property(d, root, client_list, XA_WINDOW)) {
    const auto* ids = reinterpret_cast<const long*>(bytes->data());
    for (size_t i = 0; i < bytes->size() / sizeof(long); ++i) out.push_back(static_cast<Window>(ids[i]));
    return out;
  }
  // Without a window manager's list: top-level windows and their children
  // (a reparenting manager puts the program's window inside its frame).
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root_ret, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(children[i]);
    Window* inner = nullptr;
    unsigned int m = 0;
    if (XQueryTree(d, children[i], &root_ret, &parent, &inner, &m)) {
      for (unsigned int j = 0; j < m; ++j) out.push_back(inner[j]);
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  return out;
}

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

// The window's own _NET_WM_PID, or that of the nearest ancestor stating one
// (focus may rest on a child window).
std::optional<int64_t> window_process(Display* d, Window w) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(d);
  while (w != None && w != root) {
    if (auto bytes = property(d, w, pid_atom, XA_CARDINAL); bytes && bytes->size() >= sizeof(long)) {
      return static_cast<int64_t>(*reinterpret_cast<const long*>(bytes->data()));
    }
    Window root_ret = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root_ret, &parent, &children, &n)) break;
    if (children) XFree(children);
    w = parent;
  }
  return std::nullopt;
}

}  // namespace

bool window_is_viewable(const NativeWindow& window) {
  auto* d = static_cast<Display*>(window.display);
  if (!d || window.window == 0) return false;
  ErrorTrap trap(d);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(d, static_cast<Window>(window.window), &attributes)) return false;
  return attributes.map_state == IsViewable;
}

std::optional<ActiveWindow> active_window() {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  Display* d = display.get();
  ErrorTrap trap(d);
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
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) return false;
  Display* d = display.get();
  ErrorTrap trap(d);
  Window root = DefaultRootWindow(d);
  for (Window w : candidate_windows(d, root)) {
    auto name = window_title(d, w);
    if (!name || *name != title) continue;
    if (has_window_manager(d, root)) {
      // The manager restores a minimised window and raises it; source 2 says
      // the request comes from outside the window's own program.
      send_root_message(d, w, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0, 0, 0);
    } else {
      XMapRaised(d, w);
      XSetInputFocus(d, w, RevertToParent, CurrentTime);
    }
    XFlush(d);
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

}  // namespace vk::platform
