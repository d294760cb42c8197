// The two X11 back ends of the native overlay. Each has its own display
// connection. A present paints the frame with the executor, puts it into a
// pixmap that becomes the window's background (so the server repaints any
// exposure by itself and an unchanged frame needs no work), and maps the
// window above the others without focus.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "overlay/native_overlay.h"
#include "overlay/painter.h"

// Xlib last: its macros (None, Bool, Status) would break other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace vk::overlay {
namespace {

// X errors arrive asynchronously through one process-wide handler. A trap
// catches the errors of one display between its start and its finish (which
// syncs), and hands the others to the handler that was there before.
Display* g_trap_display = nullptr;
int g_trap_error = 0;
XErrorHandler g_previous_handler = nullptr;

int trap_handler(Display* display, XErrorEvent* event) {
  if (display == g_trap_display) {
    if (!g_trap_error) g_trap_error = event->error_code;
    return 0;
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    g_trap_display = display_;
    g_trap_error = 0;
    g_previous_handler = XSetErrorHandler(trap_handler);
  }
  ~ErrorTrap() {
    if (g_trap_display) finish();
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // The first error code met, 0 for none.
  int finish() {
    XSync(display_, False);
    XSetErrorHandler(g_previous_handler);
    g_trap_display = nullptr;
    return g_trap_error;
  }

 private:
  Display* display_;
};

std::string x_error_text(Display* display, int code) {
  char text[256] = {0};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

enum class Kind { composited, shaped };

class X11Overlay final : public NativeOverlay {
 public:
  X11Overlay(Kind kind, Display* display)
      : kind_(kind), display_(display), painter_(kind == Kind::composited ? PaintMode::smooth : PaintMode::color_key) {
    if (display_) {
      // Restacking of the root's children is how we learn that a window went over ours.
      XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    }
  }

  ~X11Overlay() override {
    if (!display_) return;
    drop_window();
    if (colormap_) XFreeColormap(display_, colormap_);
    XCloseDisplay(display_);
  }

  Result<void> make_window() {
    if (!display_) return fail("cannot open the X display");
    ErrorTrap trap(display_);
    int screen = DefaultScreen(display_);
    Window root = RootWindow(display_, screen);
    XVisualInfo info{};
    if (!XMatchVisualInfo(display_, screen, kind_ == Kind::composited ? 32 : 24, TrueColor, &info) ||
        info.red_mask != 0xFF0000 || info.green_mask != 0xFF00 || info.blue_mask != 0xFF) {
      return fail(kind_ == Kind::composited ? "no 32-bit TrueColor visual" : "no 24-bit TrueColor visual");
    }
    visual_ = info.visual;
    depth_ = info.depth;
    if (!colormap_) colormap_ = XCreateColormap(display_, root, visual_, AllocNone);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.colormap = colormap_;
    window_ = XCreateWindow(display_, root, 0, 0, 100, 100, 0, depth_, InputOutput, visual_,
                            CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &attrs);
    XClassHint hint{const_cast<char*>("vostel-kova"), const_cast<char*>(kind_ == Kind::composited
                                                                               ? "VostelNativeDCompOverlayV1"
                                                                               : "VostelW2SOverlayV1")};
    XSetClassHint(display_, window_, &hint);
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = False;
    XSetWMHints(display_, window_, &wm);
    // Clicks pass through: the window's input region is empty.
    if (kind_ == Kind::composited) {
      XserverRegion empty = XFixesCreateRegion(display_, nullptr, 0);
      XFixesSetWindowShapeRegion(display_, window_, ShapeInput, 0, 0, empty);
      XFixesDestroyRegion(display_, empty);
    } else {
      XShapeCombineRectangles(display_, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    if (int error = trap.finish()) {
      drop_window();
      return fail("the overlay window could not be made: " + x_error_text(display_, error));
    }
    return {};
  }

  void present(const ScreenRect& rect, const std::vector<OverlayDrawCommand>& commands, bool& all_ready) override {
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (kind_ == Kind::composited) {
      width = std::max(width, 1);
      height = std::max(height, 1);
    }
    if (!window_ && !make_window()) {
      all_ready = false;  // no window: retried by the next present
      return;
    }
    if (width <= 0 || height <= 0) {
      all_ready = false;  // nothing can be painted over a degenerate rectangle
      return;
    }
    painter_.begin_frame(width, height);
    for (const auto& command : commands) all_ready = painter_.paint(command) && all_ready;

    ErrorTrap trap(display_);
    if (!placed_ || *placed_ != rect) {
      XMoveResizeWindow(display_, window_, rect.left, rect.top, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
      placed_ = rect;
    }
    if (!pixmap_ || pixmap_width_ != width || pixmap_height_ != height) {
      if (pixmap_) XFreePixmap(display_, pixmap_);
      pixmap_ = XCreatePixmap(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              static_cast<unsigned>(depth_));
      pixmap_width_ = width;
      pixmap_height_ = height;
      if (!gc_) gc_ = XCreateGC(display_, pixmap_, 0, nullptr);
    }
    XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint8_t*>(painter_.pixels())),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, painter_.stride());
    bool put = image != nullptr;
    if (image) {
      XPutImage(display_, pixmap_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
      image->data = nullptr;  // the painter owns the pixels
      XDestroyImage(image);
    }
    if (kind_ == Kind::shaped) shape_to_painted_pixels(width, height);
    XSetWindowBackgroundPixmap(display_, window_, pixmap_);
    XClearWindow(display_, window_);
    if (!mapped_) {
      XMapRaised(display_, window_);
      mapped_ = true;
    } else {
      XRaiseWindow(display_, window_);
    }
    int error = trap.finish();
    drain_events();
    if (error || !put) {
      all_ready = false;
      if (error == BadWindow || error == BadDrawable || error == BadPixmap || error == BadGC) {
        drop_window();  // lost: made again by the next present
      }
    }
  }

  void hide() override {
    if (!window_ || !mapped_) return;
    ErrorTrap trap(display_);
    XUnmapWindow(display_, window_);
    mapped_ = false;
    if (trap.finish() == BadWindow) drop_window();
  }

  bool is_visible() override {
    if (!window_ || !mapped_) return false;
    if (drain_events()) {
      ErrorTrap trap(display_);
      XRaiseWindow(display_, window_);
      if (trap.finish() == BadWindow) {
        drop_window();
        return false;
      }
      drain_events();  // our own raise
    }
    return true;
  }

 private:
  // Reads what the server told us; true when another window was mapped or
  // restacked since, and so may lie over ours.
  bool drain_events() {
    bool restacked = false;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == ConfigureNotify && event.xconfigure.window != window_) restacked = true;
      if (event.type == MapNotify && event.xmap.window != window_) restacked = true;
    }
    return restacked;
  }

  // The window shows only the pixels that are not black (the colour key).
  void shape_to_painted_pixels(int width, int height) {
    const int row_bytes = (width + 7) / 8;
    mask_.assign(static_cast<size_t>(row_bytes) * height, 0);
    const uint8_t* pixels = painter_.pixels();
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * painter_.stride());
      uint8_t* out = &mask_[static_cast<size_t>(y) * row_bytes];
      for (int x = 0; x < width; ++x) {
        if (row[x] & 0xFFFFFF) out[x / 8] |= static_cast<uint8_t>(1u << (x % 8));
      }
    }
    Pixmap mask = XCreateBitmapFromData(display_, window_, reinterpret_cast<const char*>(mask_.data()),
                                        static_cast<unsigned>(width), static_cast<unsigned>(height));
    XShapeCombineMask(display_, window_, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreePixmap(display_, mask);
  }

  void drop_window() {
    ErrorTrap trap(display_);
    if (gc_) XFreeGC(display_, gc_);
    if (pixmap_) XFreePixmap(display_, pixmap_);
    if (window_) XDestroyWindow(display_, window_);
    trap.finish();
    gc_ = nullptr;
    pixmap_ = 0;
    window_ = 0;
    mapped_ = false;
    placed_.reset();
  }

  Kind kind_;
  Display* display_;
  OverlayPainter painter_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  Colormap colormap_ = 0;
  Window window_ = 0;
  Pixmap pixmap_ = 0;
  int pixmap_width_ = 0, pixmap_height_ = 0;
  GC gc_ = nullptr;
  bool mapped_ = false;
  std::optional<ScreenRect> placed_;
  std::vector<uint8_t> mask_;
};

}  // namespace

Result<std::unique_ptr<NativeOverlay>> create_composited_overlay() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return fail("cannot open the X display");
  auto overlay = std::make_unique<X11Overlay>(Kind::composited, display);
  std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  Atom atom = XInternAtom(display, selection.c_str(), False);
  if (XGetSelectionOwner(display, atom) == 0) return fail("no compositing manager owns " + selection);
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) return fail("the X server has no XFixes extension");
  if (auto made = overlay->make_window(); !made) return std::unexpected(made.error());
  return overlay;
}

std::unique_ptr<NativeOverlay> create_shaped_overlay() {
  return std::make_unique<X11Overlay>(Kind::shaped, XOpenDisplay(nullptr));
}

}  // namespace vk::overlay
