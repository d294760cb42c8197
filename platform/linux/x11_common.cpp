#include "x11_common.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace vk::platform {

// The live traps of every thread, in the order they started, behind one lock.
// The handler takes the lock too: nobody holding it waits for Xlib.
struct XErrorRouting {
  std::mutex mutex;
  std::vector<XErrorTrap*> traps;

  static XErrorRouting& get() {
    static auto* routing = new XErrorRouting;  // outlives every thread's last trap
    return *routing;
  }

  // The trap an error of `display` on request `serial` belongs to: the
  // reading thread's traps first, as each thread keeps its own connections;
  // among them the innermost one that started before the request, else the
  // oldest (an error of an earlier request is caught rather than fatal).
  XErrorTrap* owner(Display* display, unsigned long serial) {
    const auto self = std::this_thread::get_id();
    for (bool own_thread : {true, false}) {
      XErrorTrap* oldest = nullptr;
      for (auto it = traps.rbegin(); it != traps.rend(); ++it) {
        XErrorTrap* trap = *it;
        if (trap->display_ != display || (trap->thread_ == self) != own_thread) continue;
        if (trap->first_serial_ <= serial) return trap;
        oldest = trap;
      }
      if (oldest) return oldest;
    }
    return nullptr;
  }

  static bool install();

  static int route(Display* display, XErrorEvent* event) {
    {
      XErrorRouting& routing = get();
      std::lock_guard lock(routing.mutex);
      if (XErrorTrap* trap = routing.owner(display, event->serial)) {
        if (!trap->error_) trap->error_ = event->error_code;
        return 0;
      }
    }
    // No trap claimed it: most often a window that went away between two
    // requests of a library (SDL waits on its window's frame, which the
    // window manager may destroy meanwhile). Xlib's default would end the
    // program; said on standard error, a bounded number of times, instead.
    static std::atomic<int> reported{0};
    if (reported.fetch_add(1) < kReportedUntrapped) {
      std::fprintf(stderr, "X error %d in request %d.%d on resource 0x%lx (ignored)\n", event->error_code,
                   event->request_code, event->minor_code, event->resourceid);
    }
    return 0;
  }
  static constexpr int kReportedUntrapped = 20;
};

// Set once and never taken back, so no trap's end can drop another's.
bool XErrorRouting::install() {
  static const bool installed = (XSetErrorHandler(&XErrorRouting::route), true);
  return installed;
}

namespace {
// In place before main, so before SDL starts: SDL sets its own handler on
// top, which hands every error on to ours, and puts ours back when it quits.
[[maybe_unused]] const bool g_router_installed = XErrorRouting::install();
}  // namespace

XErrorTrap::XErrorTrap(void* display)
    : display_(display),
      thread_(std::this_thread::get_id()),
      first_serial_(display ? XNextRequest(static_cast<Display*>(display)) : 0) {
  XErrorRouting::install();
  XErrorRouting& routing = XErrorRouting::get();
  std::lock_guard lock(routing.mutex);
  routing.traps.push_back(this);
}

XErrorTrap::~XErrorTrap() { finish(); }

int XErrorTrap::check() {
  // Errors come in with the replies: the round trip brings every one due.
  if (display_) XSync(static_cast<Display*>(display_), False);
  std::lock_guard lock(XErrorRouting::get().mutex);
  return error_;
}

int XErrorTrap::finish() {
  if (!active_) return error_;
  int error = check();
  XErrorRouting& routing = XErrorRouting::get();
  std::lock_guard lock(routing.mutex);
  std::erase(routing.traps, this);
  active_ = false;
  return error;
}

namespace x11 {

std::string error_text(Display* d, int code) {
  char text[256] = {0};
  XGetErrorText(d, code, text, sizeof text);
  return text;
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

std::optional<std::int64_t> window_process(Display* d, Window w, const std::function<void(Window)>& before_read) {
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Window root = DefaultRootWindow(d);
  while (w != None && w != root) {
    if (before_read) before_read(w);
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

}  // namespace x11
}  // namespace vk::platform
