// The overlay window on X11. A present puts the image into a pixmap that
// becomes the window's background (so the server repaints any exposure by
// itself and an unchanged image needs no work), and maps the window above the
// others without focus.
#include "vk/platform/overlay_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "x11_common.h"

namespace vk::platform {

// Holds the connection and the X resources of one overlay. The display may be null after
// open_shaped; then make_window reports the error, window stays 0, and the other calls return
// early on that. A window lost on the server is treated the same way, through drop_window.
struct OverlayWindow::Impl {
  Impl(OverlayWindowKind kind, Display* display) : kind(kind), display(display) {
    if (display) {
      shm_usable = XShmQueryExtension(display) != 0;
      // Restacking of the root's children is how we learn that a window went over ours.
      XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    }
  }

  // Resources are released while the connection is still open, and closing it comes last.
  ~Impl() {
    if (!display) return;
    drop_window();
    if (colormap) XFreeColormap(display, colormap);
    XCloseDisplay(display);
  }

  // Does nothing when the window exists, so it may be called again at will, also to replace a lost
  // one.
  std::expected<void, std::string> make_window() {
    if (window) return {};
    if (!display) return std::unexpected("cannot open the X display");
    XErrorTrap trap(display);
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    // Composited windows need depth 32 for the alpha byte. The mask check makes sure a pixel is
    // laid out as 0xRRGGBB, since the image is sent without converting colours.
    XVisualInfo info{};
    if (!XMatchVisualInfo(display, screen, kind == OverlayWindowKind::composited ? 32 : 24, TrueColor, &info) ||
        info.red_mask != 0xFF0000 || info.green_mask != 0xFF00 || info.blue_mask != 0xFF) {
      return std::unexpected(kind == OverlayWindowKind::composited ? "no 32-bit TrueColor visual"
                                                                   : "no 24-bit TrueColor visual");
    }
    visual = info.visual;
    depth = info.depth;
    if (!colormap) colormap = XCreateColormap(display, root, visual, AllocNone);
    XSetWindowAttributes attrs{};
    // Keeps the window manager from placing, framing or focusing the window.
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    // A window whose depth differs from its parent's must bring its own border pixel and colormap,
    // or the server refuses it with BadMatch.
    attrs.border_pixel = 0;
    attrs.colormap = colormap;
    // Place and size are provisional: placed is empty at this point, so the first present moves
    // and resizes the window before mapping it.
    window = XCreateWindow(display, root, 0, 0, 100, 100, 0, depth, InputOutput, visual,
                           CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWColormap, &attrs);
    XClassHint hint{
        const_cast<char*>("vostel-kova"),
        const_cast<char*>(kind == OverlayWindowKind::composited ? "VostelNativeDCompOverlayV1" : "VostelW2SOverlayV1")};
    XSetClassHint(display, window, &hint);
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = False;
    XSetWMHints(display, window, &wm);
    // Clicks pass through: the window's input region is empty.
    if (kind == OverlayWindowKind::composited) {
      XserverRegion empty = XFixesCreateRegion(display, nullptr, 0);
      XFixesSetWindowShapeRegion(display, window, ShapeInput, 0, 0, empty);
      XFixesDestroyRegion(display, empty);
    } else {
      // Zero rectangles set an empty region, which is not the same as having no input shape.
      XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    }
    if (int error = trap.finish()) {
      drop_window();
      return std::unexpected("the overlay window could not be made: " + x11::error_text(display, error));
    }
    return {};
  }

  // `changed`: the areas to send, or none for the whole image.
  bool present(const ScreenRect& rect, const OverlayImage& image, std::optional<std::span<const OverlayArea>> changed) {
    const auto width = static_cast<unsigned>(image.width), height = static_cast<unsigned>(image.height);
    XErrorTrap trap(display);
    // The position comes from the rect, but the size comes from the image.
    if (!placed || *placed != rect) {
      XMoveResizeWindow(display, window, rect.left, rect.top, width, height);
      placed = rect;
    }
    // A new pixmap has undefined contents, so clearing pixmap_current makes this present send the
    // whole image even if the caller named a few areas.
    if (!pixmap || pixmap_width != image.width || pixmap_height != image.height) {
      if (pixmap) XFreePixmap(display, pixmap);
      pixmap = XCreatePixmap(display, window, width, height, static_cast<unsigned>(depth));
      pixmap_width = image.width;
      pixmap_height = image.height;
      pixmap_current = false;
      // A graphics context fits any drawable of the same depth and screen, so it outlives a change
      // of pixmap.
      if (!gc) gc = XCreateGC(display, pixmap, 0, nullptr);
    }
    // Only what changed goes out, once the pixmap holds the last image.
    const OverlayArea whole{0, 0, image.width, image.height};
    // The span points at the local above, which must live as long as areas is used.
    std::span<const OverlayArea> areas(&whole, 1);
    if (changed && pixmap_current) areas = *changed;
    pixmap_current = false;  // until this present is known to have worked
    // A live capture repaints up to 30 times a second: through shared memory
    // a full-screen image costs a copy, not a trip through the socket.
    bool put = put_shared(image, width, height, areas);
    // The fallback wraps the caller's pixels without copying them; XPutImage only reads them,
    // hence the const_cast. It sends each area again, even if some went through shared memory.
    XImage* ximage = put ? nullptr
                         : XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                        reinterpret_cast<char*>(const_cast<std::uint8_t*>(image.pixels)), width,
                                        height, 32, image.stride);
    if (ximage) {
      put = true;
      for (const OverlayArea& a : areas) {
        XPutImage(display, pixmap, gc, ximage, a.x, a.y, a.x, a.y, static_cast<unsigned>(a.width),
                  static_cast<unsigned>(a.height));
      }
      ximage->data = nullptr;  // the caller owns the pixels
      XDestroyImage(ximage);
    }
    // The shape is rebuilt from the whole image, even when few areas changed.
    if (kind == OverlayWindowKind::shaped) shape_to_painted_pixels(image);
    XSetWindowBackgroundPixmap(display, window, pixmap);
    // Setting a background does not repaint what is already on screen; clearing an area paints it
    // from the new pixmap. False asks for no expose events.
    for (const OverlayArea& a : areas) {
      XClearArea(display, window, a.x, a.y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), False);
    }
    if (!mapped) {
      XMapRaised(display, window);
      mapped = true;
    } else {
      XRaiseWindow(display, window);
    }
    int error = trap.finish();
    // Takes the restacking notices queued up to now off the connection, so that is_visible reacts
    // to later ones.
    drain_events();
    if (error == BadWindow || error == BadDrawable || error == BadPixmap || error == BadGC) {
      drop_window();  // lost: made again by the next present
    }
    // After any error the pixmap's contents are in doubt, so the next present sends everything.
    pixmap_current = !error && put;
    return !error && put;
  }

  void hide() {
    if (!window || !mapped) return;
    XErrorTrap trap(display);
    XUnmapWindow(display, window);
    mapped = false;
    if (trap.finish() == BadWindow) drop_window();
  }

  // More than a query: when another window may have come on top, it raises ours again. The result
  // tells whether ours is mapped, not whether it is uncovered.
  bool is_visible() {
    if (!window || !mapped) return false;
    if (drain_events()) {
      XErrorTrap trap(display);
      XRaiseWindow(display, window);
      if (trap.finish() == BadWindow) {
        drop_window();
        return false;
      }
      drain_events();  // our own raise
    }
    return true;
  }

  // Reads what the server told us; true when another window was mapped or
  // restacked since, and so may lie over ours.
  bool drain_events() {
    bool restacked = false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      // The root reports changes to our own window as well, and those must not count.
      if (event.type == ConfigureNotify && event.xconfigure.window != window) restacked = true;
      if (event.type == MapNotify && event.xmap.window != window) restacked = true;
    }
    return restacked;
  }

  // The window shows only the pixels that are not black (the colour key).
  void shape_to_painted_pixels(const OverlayImage& image) {
    // One bit per pixel, rounded up to whole bytes: a width of 10 takes 2 bytes.
    const int row_bytes = (image.width + 7) / 8;
    mask.assign(static_cast<size_t>(row_bytes) * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image.pixels + static_cast<size_t>(y) * image.stride);
      std::uint8_t* out = &mask[static_cast<size_t>(y) * row_bytes];
      for (int x = 0; x < image.width; ++x) {
        // The lowest bit is the leftmost pixel, as XCreateBitmapFromData expects: x = 9 sets bit 1
        // of byte 1. The top byte is masked out, so 0xFF000000 still counts as black.
        if (row[x] & 0xFFFFFF) out[x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
      }
    }
    Pixmap bitmap = XCreateBitmapFromData(display, window, reinterpret_cast<const char*>(mask.data()),
                                          static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
    XShapeCombineMask(display, window, ShapeBounding, 0, 0, bitmap, ShapeSet);
    // The server has taken over the shape by then, so the bitmap is no longer needed.
    XFreePixmap(display, bitmap);
  }

  // The image through a shared-memory segment the server reads; false when
  // the server has no MIT-SHM or the segment cannot be made (then XPutImage).
  bool put_shared(const OverlayImage& image, unsigned width, unsigned height, std::span<const OverlayArea> areas) {
    if (!shm_usable) return false;
    // Pixels take 4 bytes at depth 24 too: 1920 x 1080 needs 8294400 bytes.
    const size_t row = static_cast<size_t>(width) * 4, need = row * height;
    // A segment that is large enough is kept: one made for 1920 x 1080 also serves 1280 x 720.
    if (!shm_image || shm_capacity < need) {
      drop_shared();
      shm_image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm, width, height);
      // A failure turns shared memory off for this object's lifetime, so later presents go
      // straight to XPutImage.
      if (!shm_image) return shm_usable = false;
      shm.shmid = shmget(IPC_PRIVATE, need, IPC_CREAT | 0600);
      // shmat signals failure with -1, not null; the next line turns that into null.
      void* at = shm.shmid >= 0 ? shmat(shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      shm.shmaddr = shm_image->data = at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(at);
      shm.readOnly = True;
      XErrorTrap trap(display);
      bool attached = shm.shmaddr && XShmAttach(display, &shm);
      // A refused attach arrives as an X error, so it shows up here. Waiting for it also means the
      // server has dealt with the attach before the segment is marked for removal.
      attached = trap.finish() == 0 && attached;
      // Removed at once: the segment goes with its last user, even after a crash.
      if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
      if (!attached) {
        if (shm.shmaddr) shmdt(shm.shmaddr);
        shm_image->data = nullptr;
        XDestroyImage(shm_image);
        shm_image = nullptr;
        return shm_usable = false;
      }
      shm_capacity = need;
    }
    // The image header may come from a larger frame, so it is set to this one's size, with rows
    // packed tightly.
    shm_image->width = static_cast<int>(width);
    shm_image->height = static_cast<int>(height);
    shm_image->bytes_per_line = static_cast<int>(row);
    // The present's trap syncs with the server, so the segment is free again
    // before the next present writes it.
    bool put = true;
    for (const OverlayArea& a : areas) {
      // The area sits at the same x and y in both buffers, but rows are found with different
      // strides, as the caller's may be padded.
      const size_t left = static_cast<size_t>(a.x) * 4, bytes = static_cast<size_t>(a.width) * 4;
      for (int y = a.y; y < a.y + a.height; ++y) {
        std::memcpy(shm_image->data + static_cast<size_t>(y) * row + left,
                    image.pixels + static_cast<size_t>(y) * image.stride + left, bytes);
      }
      // One failed area makes the result false, though the rest are still tried. False asks for no
      // completion event.
      put = XShmPutImage(display, pixmap, gc, shm_image, a.x, a.y, a.x, a.y, static_cast<unsigned>(a.width),
                         static_cast<unsigned>(a.height), False) != 0 &&
            put;
    }
    return put;
  }

  void drop_shared() {
    if (!shm_image) return;
    // The server detaches first, then this process unmaps the memory.
    XErrorTrap trap(display);
    XShmDetach(display, &shm);
    trap.finish();
    shmdt(shm.shmaddr);
    shm_image->data = nullptr;
    XDestroyImage(shm_image);
    shm_image = nullptr;
    shm_capacity = 0;
  }

  // Also called for half-made or lost windows, so each resource is tested and errors for vanished
  // ids are trapped. The colormap and shm_usable are kept for the next make_window.
  void drop_window() {
    drop_shared();
    XErrorTrap trap(display);
    if (gc) XFreeGC(display, gc);
    if (pixmap) XFreePixmap(display, pixmap);
    if (window) XDestroyWindow(display, window);
    trap.finish();
    gc = nullptr;
    pixmap = 0;
    pixmap_current = false;
    window = 0;
    mapped = false;
    // The next window starts at 0,0, so its first present has to move it even to an unchanged
    // rect.
    placed.reset();
  }

  OverlayWindowKind kind;
  Display* display;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  Window window = 0;
  Pixmap pixmap = 0;
  int pixmap_width = 0, pixmap_height = 0;
  bool pixmap_current = false;  // it holds the last presented image
  GC gc = nullptr;
  XShmSegmentInfo shm{};
  XImage* shm_image = nullptr;
  // Size of the segment in bytes, which may exceed what the current image needs.
  size_t shm_capacity = 0;
  bool shm_usable = false;
  bool mapped = false;
  std::optional<ScreenRect> placed;
  // A member so that its storage is reused from one present to the next.
  std::vector<std::uint8_t> mask;
};

bool compositing_manager_running() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  // A compositing manager owns one selection per screen: for screen 0 that is "_NET_WM_CM_S0".
  std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  bool owned = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != 0;
  XCloseDisplay(display);
  return owned;
}

OverlayWindow::OverlayWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OverlayWindow::~OverlayWindow() = default;

std::expected<std::unique_ptr<OverlayWindow>, std::string> OverlayWindow::open_composited() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::unexpected("cannot open the X display");
  // The overlay owns the connection from here, so each early return below closes it.
  std::unique_ptr<OverlayWindow> overlay(
      new OverlayWindow(std::make_unique<Impl>(OverlayWindowKind::composited, display)));
  std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  Atom atom = XInternAtom(display, selection.c_str(), False);
  if (XGetSelectionOwner(display, atom) == 0) return std::unexpected("no compositing manager owns " + selection);
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) {
    return std::unexpected("the X server has no XFixes extension");
  }
  if (auto made = overlay->make_window(); !made) return std::unexpected(made.error());
  return overlay;
}

// Never reports failure and makes no window yet: the caller has to call make_window, which also
// tells of a missing display.
std::unique_ptr<OverlayWindow> OverlayWindow::open_shaped() {
  return std::unique_ptr<OverlayWindow>(
      new OverlayWindow(std::make_unique<Impl>(OverlayWindowKind::shaped, XOpenDisplay(nullptr))));
}

OverlayWindowKind OverlayWindow::kind() const { return impl_->kind; }

std::expected<void, std::string> OverlayWindow::make_window() { return impl_->make_window(); }

bool OverlayWindow::present(const ScreenRect& rect, const OverlayImage& image) {
  // After a lost window this returns false until make_window has succeeded again.
  if (!impl_->window || image.width <= 0 || image.height <= 0 || !image.pixels) return false;
  return impl_->present(rect, image, std::nullopt);
}

bool OverlayWindow::present(const ScreenRect& rect, const OverlayImage& image, std::span<const OverlayArea> changed) {
  if (!impl_->window || image.width <= 0 || image.height <= 0 || !image.pixels) return false;
  // Areas beyond the image would make the server refuse the put.
  for (const OverlayArea& a : changed) {
    // Subtracting avoids an overflow in x + width. In an image 100 wide, an area 30 wide may start
    // at 70 at most; one wider than the image gives a negative limit and fails. One bad area makes
    // the whole image go out instead.
    if (a.x < 0 || a.y < 0 || a.width <= 0 || a.height <= 0 || a.x > image.width - a.width ||
        a.y > image.height - a.height) {
      return impl_->present(rect, image, std::nullopt);
    }
  }
  return impl_->present(rect, image, changed);
}

void OverlayWindow::hide() { impl_->hide(); }

bool OverlayWindow::is_visible() { return impl_->is_visible(); }

}  // namespace vk::platform
