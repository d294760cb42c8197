// A stand-in for the game's window: a top-level X11 window that states its
// process (_NET_WM_PID) and title, as the game's window does under Wine.
// Usage: stand_in_window [title] [second window's title]. Runs until killed.
// With VK_STAND_IN_CLICKS set, each button press on a window is appended to
// that file as "x y" (window coordinates), one line each. With
// VK_STAND_IN_KEYS set, each key press other than a modifier is appended to
// that file as "<keysym name> <1 when Shift is held, else 0>". VK_STAND_IN_SIZE
// ("<w>x<h>") and VK_STAND_IN_COLOUR ("RRGGBB") change the windows' size and
// background.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Look {
  unsigned width = 640, height = 360;
  unsigned long background = 0x203040;
};

Look look_from_environment() {
  Look look;
  if (const char* size = std::getenv("VK_STAND_IN_SIZE")) {
    unsigned w = 0, h = 0;
    if (std::sscanf(size, "%ux%u", &w, &h) == 2 && w > 0 && h > 0) look = {w, h, look.background};
  }
  if (const char* colour = std::getenv("VK_STAND_IN_COLOUR")) look.background = std::strtoul(colour, nullptr, 16);
  return look;
}

Window open_window(Display* d, const char* title, int x, int y) {
  static const Look look = look_from_environment();
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, look.width, look.height, 0, 0, look.background);
  long pid = static_cast<long>(::getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XStoreName(d, w, title);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  XSelectInput(d, w, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
  XMapWindow(d, w);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "stand_in_window: no display\n");
    return 1;
  }
  open_window(d, argc > 1 ? argv[1] : "Rocket League (64-bit, DX11, Cooked)", 100, 100);
  if (argc > 2) open_window(d, argv[2], 800, 100);
  XFlush(d);
  const char* clicks = std::getenv("VK_STAND_IN_CLICKS");
  const char* keys = std::getenv("VK_STAND_IN_KEYS");
  while (true) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == ButtonPress && clicks) {
      if (std::FILE* f = std::fopen(clicks, "a")) {
        std::fprintf(f, "%d %d\n", event.xbutton.x, event.xbutton.y);
        std::fclose(f);
      }
    }
    if (event.type == KeyPress && keys) {
      char text[8];
      KeySym sym = NoSymbol;
      XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
      if (sym == NoSymbol || IsModifierKey(sym)) continue;
      if (std::FILE* f = std::fopen(keys, "a")) {
        const char* name = XKeysymToString(sym);
        std::fprintf(f, "%s %d\n", name ? name : "?", (event.xkey.state & ShiftMask) ? 1 : 0);
        std::fclose(f);
      }
    }
  }
}
