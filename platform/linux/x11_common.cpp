#include "x11_common.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace vk::platform::x11 {

namespace {
int ignore_x_error(Display*, XErrorEvent*) { return 0; }
std::mutex g_trap_mutex;
}  // namespace

ErrorTrap::ErrorTrap(Display* d) : turn_(g_trap_mutex), display_(d), previous_(XSetErrorHandler(ignore_x_error)) {}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
}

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

std::vector<Window> top_level_windows(Display* d, Window root, bool viewable_only) {
  std::vector<Window> out;
  if (auto bytes = property(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), XA_WINDOW)) {
    const auto* ids = reinterpret_cast<const long*>(bytes->data());
    for (size_t i = 0; i < bytes->size() / sizeof(long); ++i) out.push_back(static_cast<Window>(ids[i]));
    return out;
  }
  auto wanted = [&](Window w) {
    if (!viewable_only) return true;
    XWindowAttributes attributes;
    return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
  };
  Window root_ret, parent;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root_ret, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    if (!wanted(children[i])) continue;
    out.push_back(children[i]);
    Window* inner = nullptr;
    unsigned int m = 0;
    if (XQueryTree(d, children[i], &root_ret, &parent, &inner, &m)) {
      for (unsigned int j = 0; j < m; ++j) {
        if (wanted(inner[j])) out.push_back(inner[j]);
      }
      if (inner) XFree(inner);
    }
  }
  if (children) XFree(children);
  return out;
}

std::optional<std::int64_t> window_process(Display* d, Window w) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(d);
  while (w != None && w != root) {
    if (auto bytes = property(d, w, pid_atom, XA_CARDINAL); bytes && bytes->size() >= sizeof(long)) {
      return static_cast<std::int64_t>(*reinterpret_cast<const long*>(bytes->data()));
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

}  // namespace vk::platform::x11
