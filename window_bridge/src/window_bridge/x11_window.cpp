/*
 * Reaches through an SDL window to the X window beneath it and edits its properties, asks the
 * window manager for state changes or reads its pixels. The usual path is to resolve the window
 * with target_of, open an error trap on its display, send the requests, and let finish turn a
 * trapped error code into text. The trap has to be open before the first request, because X
 * reports errors later than the call that caused them. Hints shared with SDL are read, changed in
 * part and written back, so the rest of them survives.
 */
#include "window_bridge/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <climits>

#include "vk/platform/desktop_windows.h"
#include "vk/platform/x_error_trap.h"

namespace vk::bridge::x11 {
namespace {

// Plain handles that are not owned: nothing here closes the display or destroys the window.
struct Target {
  Display* display;
  Window window;
};

// A null display is refused along with a missing native window, so the Xlib calls that follow have
// a connection to work on.
std::expected<Target, std::string> target_of(SDL_Window* window) {
  auto native = native_window_of(window);
  if (!native || !native->display) return std::unexpected(std::string("the window is not an X11 window"));
  return Target{static_cast<Display*>(native->display), static_cast<Window>(native->window)};
}

// Waits for the server's answer to what the trap saw sent.
Done finish(platform::XErrorTrap& trap, Display* d) {
  int code = trap.finish();
  if (code == 0) return {};
  char text[256] = {};
  XGetErrorText(d, code, text, sizeof text);
  return std::unexpected(std::string(text));
}

// False creates the atom when no client has used the name yet, instead of returning None.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A property of 32-bit items, as longs; empty when unset.
std::vector<long> long_property(Display* d, Window w, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  // The length is counted in 32-bit units, so at most 1024 items are read. A property of another
  // type yields no items, and one of another format is ignored.
  if (XGetWindowProperty(d, w, name, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib delivers 32-bit items as an array of C long, even where long has 64 bits. Reading them
    // as 32-bit integers would take every value apart on such a platform.
    const auto* items = reinterpret_cast<const long*>(data);
    out.assign(items, items + count);
  }
  // Freed whatever the format was, since Xlib can allocate the buffer even when its contents are
  // not used.
  if (data) XFree(data);
  return out;
}

void set_long_property(Display* d, Window w, Atom name, Atom type, const std::vector<long>& items) {
  // Format 32 makes Xlib read the items as longs, matching long_property. An empty list leaves the
  // property present with no items; it isn't deleted.
  XChangeProperty(d, w, name, type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(items.data()),
                  static_cast<int>(items.size()));
}

// The Motif window-manager hints: flags, functions, decorations, input mode, status.
constexpr long kMwmHintsFunctions = 1;
// Bits of the second hint, hints[1]. They count only while kMwmHintsFunctions is set in hints[0].
constexpr long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16,
               kMwmFuncClose = 32;

// Fields the property lacks stay zero, and anything past the fifth is left out, so callers can
// index all five.
std::array<long, 5> motif_hints(Display* d, Window w) {
  std::array<long, 5> hints{};
  Atom name = atom(d, "_MOTIF_WM_HINTS");
  auto items = long_property(d, w, name, name);
  std::copy_n(items.begin(), std::min(items.size(), hints.size()), hints.begin());
  return hints;
}

void set_motif_hints(Display* d, Window w, const std::array<long, 5>& hints) {
  Atom name = atom(d, "_MOTIF_WM_HINTS");
  set_long_property(d, w, name, name, std::vector<long>(hints.begin(), hints.end()));
}

// Changes the window's size hints in place, keeping what SDL wrote there.
template <class F>
Done change_size_hints(SDL_Window* window, F change) {
  // The callback runs between the read and the write and should touch only the flags and fields it
  // means to change.
  auto t = target_of(window);
  if (!t) return std::unexpected(t.error());
  platform::XErrorTrap trap(t->display);
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return std::unexpected(std::string("out of memory"));
  long supplied = 0;
  // With no hints on the window yet, the flags are zeroed so that only what the callback sets is
  // announced.
  if (!XGetWMNormalHints(t->display, t->window, hints, &supplied)) hints->flags = 0;
  change(*hints);
  XSetWMNormalHints(t->display, t->window, hints);
  XFree(hints);
  return finish(trap, t->display);
}

}  // namespace

// Empty when the window isn't an X11 window. The text is copied out of the display's own storage.
std::string display_name(SDL_Window* window) {
  auto t = target_of(window);
  return t ? std::string(DisplayString(t->display)) : std::string();
}

Done set_mouse_passthrough(SDL_Window* window, bool on) {
  auto native = native_window_of(window);
  if (!native) return std::unexpected(std::string("the window is not an X11 window"));
  return platform::set_input_passthrough(*native, on);
}

Done remove_size_limit(SDL_Window* window, SizeLimit limit) {
  // A window that may not be resized keeps its limits: they are what holds its size.
  if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE)) return {};
  // Clearing the flag is enough: the stored width and height remain but no longer count.
  return change_size_hints(window, [&](XSizeHints& h) { h.flags &= limit == SizeLimit::minimum ? ~PMinSize : ~PMaxSize; });
}

Done set_resize_increments(SDL_Window* window, std::optional<std::pair<uint32_t, uint32_t>> steps) {
  return change_size_hints(window, [&](XSizeHints& h) {
    if (!steps) {
      h.flags &= ~PResizeInc;
      return;
    }
    h.flags |= PResizeInc;
    // The steps are unsigned and the hint fields are int, so anything above INT_MAX is capped
    // there.
    h.width_inc = static_cast<int>(std::min<uint32_t>(steps->first, INT_MAX));
    h.height_inc = static_cast<int>(std::min<uint32_t>(steps->second, INT_MAX));
  });
}

Done set_enabled_buttons(SDL_Window* window, bool close, bool minimize, bool maximize) {
  auto t = target_of(window);
  if (!t) return std::unexpected(t.error());
  platform::XErrorTrap trap(t->display);
  auto hints = motif_hints(t->display, t->window);
  // With all three allowed the restriction is lifted altogether. Otherwise the allowed functions
  // are listed, always with resize and move: close alone gives 2 + 4 + 32 = 38. The decoration
  // fields are written back as read.
  if (close && minimize && maximize) {
    hints[0] &= ~kMwmHintsFunctions;
    hints[1] = 0;
  } else {
    hints[0] |= kMwmHintsFunctions;
    hints[1] = kMwmFuncResize | kMwmFuncMove | (minimize ? kMwmFuncMinimize : 0) |
               (maximize ? kMwmFuncMaximize : 0) | (close ? kMwmFuncClose : 0);
  }
  set_motif_hints(t->display, t->window, hints);
  return finish(trap, t->display);
}

ButtonsKept::ButtonsKept(SDL_Window* window) : window_(window) {
  auto t = target_of(window);
  if (!t) return;
  platform::XErrorTrap trap(t->display);
  auto hints = motif_hints(t->display, t->window);
  // Stays empty when no restriction is in force, and the destructor then leaves the window alone.
  if (hints[0] & kMwmHintsFunctions) functions_ = hints[1];
}

ButtonsKept::~ButtonsKept() {
  if (!functions_) return;
  auto t = target_of(window_);
  if (!t) return;
  platform::XErrorTrap trap(t->display);
  // Read afresh, since the decorations have changed since the constructor ran. Only the function
  // fields are put back over what is there now.
  auto hints = motif_hints(t->display, t->window);
  hints[0] |= kMwmHintsFunctions;
  hints[1] = *functions_;
  set_motif_hints(t->display, t->window, hints);
}

Done set_keep_below(SDL_Window* window, bool below) {
  auto t = target_of(window);
  if (!t) return std::unexpected(t.error());
  platform::XErrorTrap trap(t->display);
  Atom state = atom(t->display, "_NET_WM_STATE");
  Atom below_atom = atom(t->display, "_NET_WM_STATE_BELOW");
  XWindowAttributes attributes{};
  bool mapped = XGetWindowAttributes(t->display, t->window, &attributes) && attributes.map_state != IsUnmapped;
  if (mapped) {
    // A managed window's state belongs to the window manager: it is asked.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = t->window;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = below ? 1 : 0;  // add or remove
    e.xclient.data.l[1] = static_cast<long>(below_atom);
    e.xclient.data.l[3] = 1;  // from a normal application
    // Goes to the root window with these two masks, which is where the window manager listens for
    // such requests.
    XSendEvent(t->display, DefaultRootWindow(t->display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &e);
  } else {
    // A window not yet shown states it itself; the manager reads it when it maps the window.
    auto atoms = long_property(t->display, t->window, state, XA_ATOM);
    // Removing the atom first serves both cases: it clears the state when below is false and
    // prevents a duplicate when it is true. Other states in the list are kept.
    std::erase(atoms, static_cast<long>(below_atom));
    if (below) atoms.push_back(static_cast<long>(below_atom));
    set_long_property(t->display, t->window, state, XA_ATOM, atoms);
  }
  return finish(trap, t->display);
}

Done remove_icon(SDL_Window* window) {
  auto t = target_of(window);
  if (!t) return std::unexpected(t.error());
  platform::XErrorTrap trap(t->display);
  XDeleteProperty(t->display, t->window, atom(t->display, "_NET_WM_ICON"));
  // An icon can also sit in the older window manager hints as a pixmap and mask. Only those two
  // flags are cleared, so the other hints stay in force.
  if (XWMHints* hints = XGetWMHints(t->display, t->window)) {
    if (hints->flags & (IconPixmapHint | IconMaskHint)) {
      hints->flags &= ~(IconPixmapHint | IconMaskHint);
      XSetWMHints(t->display, t->window, hints);
    }
    XFree(hints);
  }
  return finish(trap, t->display);
}

Done set_theme_variant(SDL_Window* window, std::optional<Theme> theme) {
  auto t = target_of(window);
  if (!t) return std::unexpected(t.error());
  platform::XErrorTrap trap(t->display);
  Atom name = atom(t->display, "_GTK_THEME_VARIANT");
  if (!theme) {
    XDeleteProperty(t->display, t->window, name);
  } else {
    // Written as 8-bit items, so the length is in bytes and no terminating zero is stored.
    std::string value = *theme == Theme::dark ? "dark" : "light";
    XChangeProperty(t->display, t->window, name, atom(t->display, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
  }
  return finish(trap, t->display);
}

Done refuse_drops(SDL_Window* window) {
  auto t = target_of(window);
  if (!t) return std::unexpected(t.error());
  platform::XErrorTrap trap(t->display);
  // Drag sources look for this property to learn whether a window takes drops.
  XDeleteProperty(t->display, t->window, atom(t->display, "XdndAware"));
  return finish(trap, t->display);
}

std::expected<Pixels, std::string> window_pixels(SDL_Window* window) {
  auto t = target_of(window);
  if (!t) return std::unexpected(t.error());
  platform::XErrorTrap trap(t->display);
  XWindowAttributes attributes{};
  // Mapped isn't enough: XGetImage fails for a window that isn't viewable, for example one whose
  // parent is unmapped.
  if (!XGetWindowAttributes(t->display, t->window, &attributes) || attributes.map_state != IsViewable) {
    trap.finish();
    return std::unexpected(std::string("the window is not shown"));
  }
  XImage* image =
      XGetImage(t->display, t->window, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  // The trap is finished before the image is used. An image that came with an error is still
  // destroyed.
  if (auto done = finish(trap, t->display); !done || !image) {
    if (image) XDestroyImage(image);
    return std::unexpected(done ? std::string("the window's pixels could not be read") : done.error());
  }
  // Each channel's place in a pixel comes from the visual's masks; a 32-bit
  // window keeps its alpha in the bits no colour uses, any other is opaque.
  const unsigned long masks[4] = {image->red_mask, image->green_mask, image->blue_mask,
                                  attributes.depth == 32 ? ~(image->red_mask | image->green_mask | image->blue_mask) &
                                                               0xffffffffUL
                                                         : 0};
  int shifts[4] = {};
  unsigned long tops[4] = {};
  for (int c = 0; c < 4; ++c) {
    unsigned long mask = masks[c];
    // Counts the zero bits below the mask and leaves the channel's highest value. Mask 0xf800
    // gives shift 11 and top 31; an empty mask gives 0 for both.
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shifts[c];
    }
    tops[c] = mask;
  }
  Pixels out{image->width, image->height, {}};
  // The cast comes first so that the product is computed in size_t and not in int.
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  size_t i = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      for (int c = 0; c < 4; ++c) {
        unsigned long value = (pixel & masks[c]) >> shifts[c];
        // Scales a channel to 0 through 255: 16 of 31 becomes 4080 / 31, or 131. A channel without
        // bits is written as 255, which makes windows without alpha opaque and avoids dividing by
        // zero.
        out.rgba[i++] = tops[c] ? static_cast<uint8_t>(value * 255 / tops[c]) : 255;
      }
    }
  }
  XDestroyImage(image);
  return out;
}

}  // namespace vk::bridge::x11
