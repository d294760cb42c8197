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

std::optional<long> property_long(Display* d, Window w, const char* name, Atom type) {
  auto bytes = property(d, w, XInternAtom(d, name, False), type);
  if (!bytes || bytes->size() < sizeof(long)) return std::nullopt;
  return *reinterpret_cast<const long*>(bytes->data());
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

}  // namespace vk::platform::x11
