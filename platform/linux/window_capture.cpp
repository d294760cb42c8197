/*
 * Describes top-level windows and captures one as an opaque BGRA picture of at most 1920 x 1080. A
 * capture prefers the window's composite pixmap, which holds its content even where other windows
 * cover it, and falls back to the screen area under it. Pixels come through shared memory where
 * that works, else through XGetImage; the cursor is blended in before scaling. Windows belong to
 * other programs and can vanish between two requests, so requests on them run under an XErrorTrap.
 * A capturer keeps its connection, redirection and segment from one capture to the next.
 */
#include "vk/platform/window_capture.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>

#include "vk/platform/x_error_trap.h"
#include "x11_common.h"

namespace vk::platform {
namespace {

constexpr std::uint32_t kMaxWidth = 1920, kMaxHeight = 1080;

// Shown means viewable, or iconic: a minimised window is still the user's.
bool is_shown(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  if (a.map_state == IsViewable) return true;
  Atom wm_state = XInternAtom(d, "WM_STATE", False);
  auto state = x11::property(d, w, wm_state, wm_state);
  // Xlib hands out 32-bit property items as C longs, hence the size check and the cast.
  return state && state->size() >= sizeof(long) && *reinterpret_cast<const long*>(state->data()) == IconicState;
}

std::optional<DesktopWindow> describe(Display* d, Window w) {
  if (!is_shown(d, w)) return std::nullopt;
  auto title = x11::window_title(d, w);
  // A window whose title is missing or blank is left out, from the list as well as from a single
  // lookup.
  if (!title || title->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  DesktopWindow out{static_cast<WindowId>(w), *title, std::nullopt};
  // Without a usable process id the window is still described, with pid left unset.
  if (auto pid = x11::window_process(d, w); pid && *pid > 0 && *pid <= UINT32_MAX) {
    out.pid = static_cast<std::uint32_t>(*pid);
  }
  return out;
}

x11::DisplayPtr open_display() { return x11::DisplayPtr(XOpenDisplay(nullptr)); }

void blend_cursor(Display* d, Window w, std::vector<std::uint8_t>& bgra, std::uint32_t width, std::uint32_t height) {
  XFixesCursorImage* cur = XFixesGetCursorImage(d);
  if (!cur) return;
  int wx = 0, wy = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &wx, &wy, &child);
  // The hot spot, not the image corner, marks the position: a cursor at 510,320 with hot spot 4,4
  // over a window at 500,300 starts at 6,16.
  int left = cur->x - cur->xhot - wx, top = cur->y - cur->yhot - wy;
  for (int cy = 0; cy < cur->height; ++cy) {
    int y = top + cy;
    if (y < 0 || y >= static_cast<int>(height)) continue;
    for (int cx = 0; cx < cur->width; ++cx) {
      int x = left + cx;
      if (x < 0 || x >= static_cast<int>(width)) continue;
      // Premultiplied ARGB in the low 32 bits of each long.
      auto argb = static_cast<std::uint32_t>(cur->pixels[cy * cur->width + cx]);
      std::uint32_t a = argb >> 24;
      std::uint8_t* p = &bgra[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4];
      for (int c = 0; c < 3; ++c) {
        std::uint32_t s = (argb >> (8 * c)) & 0xff;
        // The cursor colour is already multiplied by its alpha, so only the picture is weighted:
        // 100 at alpha 128 over 200 gives 100 + 200 * 127 / 255 = 199.
        p[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, s + p[c] * (255 - a) / 255));
      }
    }
  }
  XFree(cur);
}

class X11Capturer final : public WindowCapturer {
 public:
  X11Capturer(x11::DisplayPtr d, Window w) : d_(std::move(d)), w_(w) {
    int event = 0, error = 0;
    composite_ = XCompositeQueryExtension(d_.get(), &event, &error) != 0;
    shm_ = XShmQueryExtension(d_.get()) != 0;
  }

  ~X11Capturer() override {
    // The connection is a member and closes only after this body, so the trap and the requests can
    // still use it.
    XErrorTrap trap(d_.get());
    if (redirected_) XCompositeUnredirectWindow(d_.get(), w_, CompositeRedirectAutomatic);
    drop_shm();
  }

  // Nothing means the window is gone or not shown; 0 means it is shown but has no usable process
  // id.
  std::optional<std::uint32_t> shown_window_process() override {
    XErrorTrap trap(d_.get());
    if (!is_shown(d_.get(), w_)) return std::nullopt;
    auto pid = x11::window_process(d_.get(), w_);
    return pid && *pid > 0 && *pid <= UINT32_MAX ? static_cast<std::uint32_t>(*pid) : 0u;
  }

  std::optional<CapturedPicture> capture(bool cursor) override {
    Display* d = d_.get();
    std::vector<std::uint8_t> full;
    std::uint32_t width = 0, height = 0;
    {
      XErrorTrap trap(d);
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, w_, &a) || a.width < 1 || a.height < 1) return std::nullopt;
      width = static_cast<std::uint32_t>(a.width), height = static_cast<std::uint32_t>(a.height);
      bool read = false;
      // A minimised window counts as shown elsewhere, but it is not viewable, so both ways of
      // reading are skipped and the capture returns nothing.
      if (composite_ && a.map_state == IsViewable) {
        if (!redirected_) {
          // Automatic: the server keeps painting the window on screen as before.
          XCompositeRedirectWindow(d, w_, CompositeRedirectAutomatic);
          redirected_ = true;
        }
        // Named anew each pass: a resized window gets a new pixmap.
        Pixmap pixmap = XCompositeNameWindowPixmap(d, w_);
        // Naming has no reply and always yields an id, so only the trap tells whether that id
        // stands for a pixmap.
        if (trap.check() == 0) {
          read = read_drawable(pixmap, a.visual, a.depth, 0, 0, width, height, full);
          XFreePixmap(d, pixmap);
        }
      }
      if (!read && a.map_state == IsViewable) {
        // Without a composite picture, what the screen shows where the window is.
        int x = 0, y = 0;
        Window child;
        Window root = DefaultRootWindow(d);
        XTranslateCoordinates(d, w_, root, 0, 0, &x, &y, &child);
        XWindowAttributes ra;
        XGetWindowAttributes(d, root, &ra);
        // The server refuses an area that leaves the screen, so it is clipped: a window 800 wide
        // at x = -100 on a 1920 screen is read from 0 to 700.
        int x0 = std::max(0, x), y0 = std::max(0, y);
        int x1 = std::min(ra.width, x + a.width), y1 = std::min(ra.height, y + a.height);
        if (x1 > x0 && y1 > y0) {
          // From here on the picture has the size of the visible part, not of the window.
          width = static_cast<std::uint32_t>(x1 - x0), height = static_cast<std::uint32_t>(y1 - y0);
          read = read_drawable(root, ra.visual, ra.depth, x0, y0, width, height, full);
        }
      }
      if (!read) return std::nullopt;
      if (cursor) blend_cursor(d, w_, full, width, height);
    }
    ScreenSize size = capture_frame_size(width, height);
    CapturedPicture out;
    out.width = size.width, out.height = size.height;
    if (size.width == width && size.height == height) {
      out.bgra = std::move(full);
    } else {
      out.bgra.resize(static_cast<size_t>(size.width) * size.height * 4);
      scale_bgra(full, width, height, width * 4, out.bgra, size.width, size.height);
    }
    // In a window of depth 24 the fourth byte carries no alpha, so it is overwritten in each
    // pixel.
    for (size_t i = 3; i < out.bgra.size(); i += 4) out.bgra[i] = 255;
    return out;
  }

 private:
  // Reads a w x h area of a 32-bit drawable into packed BGRA.
  bool read_drawable(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t w, std::uint32_t h,
                     std::vector<std::uint8_t>& out) {
    Display* d = d_.get();
    if (shm_ && ensure_shm(visual, depth, w, h)) {
      // The segment may be larger than this read, so the header is set to the present size and
      // rows lie packed. One made for 800 x 600 (1,920,000 bytes) also serves 1000 x 400
      // (1,600,000).
      image_->width = static_cast<int>(w), image_->height = static_cast<int>(h);
      image_->bytes_per_line = static_cast<int>(w * 4);
      if (XShmGetImage(d, drawable, image_, x, y, AllPlanes)) {
        out.assign(reinterpret_cast<std::uint8_t*>(image_->data),
                   reinterpret_cast<std::uint8_t*>(image_->data) + static_cast<size_t>(w) * h * 4);
        return true;
      }
    }
    XImage* image = XGetImage(d, drawable, x, y, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    bool ok = image->bits_per_pixel == 32;
    if (ok) {
      out.resize(static_cast<size_t>(w) * h * 4);
      for (std::uint32_t row = 0; row < h; ++row) {
        // Rows are copied one by one because the image has its own row length, while the output
        // has no padding.
        std::memcpy(&out[static_cast<size_t>(row) * w * 4],
                    image->data + static_cast<ptrdiff_t>(row) * image->bytes_per_line, static_cast<size_t>(w) * 4);
      }
    }
    XDestroyImage(image);
    return ok;
  }

  // Reuses image and segment if they are large enough and depth and visual are unchanged, else
  // builds new ones. After false, image_ is null and the caller uses XGetImage. A wrong pixel size
  // or a failed attach also clears shm_, which ends further tries; a failed shmget leaves it set,
  // so the next read tries again.
  bool ensure_shm(Visual* visual, int depth, std::uint32_t w, std::uint32_t h) {
    size_t need = static_cast<size_t>(w) * h * 4;
    if (image_ && need <= capacity_ && depth == depth_ && visual == visual_) return true;
    drop_shm();
    Display* d = d_.get();
    image_ = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_, w, h);
    if (!image_) return false;
    if (image_->bits_per_pixel != 32) {
      XDestroyImage(image_);
      image_ = nullptr;
      shm_ = false;
      return false;
    }
    segment_.shmid = shmget(IPC_PRIVATE, need, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
      XDestroyImage(image_);
      image_ = nullptr;
      return false;
    }
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    bool attached = segment_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &segment_);
    // Waits until the server has handled the attach, so that the removal mark below comes after
    // it.
    XSync(d, False);
    // Marked for removal now: it goes away with the last user, even after a crash.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached) {
      if (segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
      shm_ = false;
      return false;
    }
    capacity_ = need, depth_ = depth, visual_ = visual;
    return true;
  }

  void drop_shm() {
    if (!image_) return;
    XShmDetach(d_.get(), &segment_);
    // The server must have let go of the segment before it is unmapped here.
    XSync(d_.get(), False);
    shmdt(segment_.shmaddr);
    // The pixels lay in the segment just unmapped, so the image must not keep a pointer to them.
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    capacity_ = 0;
  }

  x11::DisplayPtr d_;
  Window w_;
  bool composite_ = false;
  bool shm_ = false;
  // The redirect is requested once and lasts until the destructor undoes it.
  bool redirected_ = false;
  // image_ keeps a pointer to this struct, so it has to stay at one address as long as the image
  // lives.
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  // Bytes in the segment, which can exceed what the current image size needs; 0 without a segment.
  size_t capacity_ = 0;
  int depth_ = 0;
  Visual* visual_ = nullptr;
};

}  // namespace

std::vector<DesktopWindow> list_desktop_windows() {
  std::vector<DesktopWindow> out;
  auto d = open_display();
  if (!d) return out;
  // Declared after the connection, so the trap ends before the connection closes.
  XErrorTrap trap(d.get());
  for (Window w : x11::top_level_windows(d.get(), DefaultRootWindow(d.get()), false)) {
    if (auto info = describe(d.get(), w)) out.push_back(std::move(*info));
  }
  return out;
}

std::optional<DesktopWindow> describe_desktop_window(WindowId id) {
  auto d = open_display();
  if (!d) return std::nullopt;
  XErrorTrap trap(d.get());
  return describe(d.get(), static_cast<Window>(id));
}

ScreenSize capture_frame_size(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return {};
  // One factor for both sides keeps the shape, and 1.0 prevents enlarging: 3000 x 500 gives 0.64
  // and so 1920 x 320, while 800 x 600 stays as it is.
  double s = std::min({static_cast<double>(kMaxWidth) / width, static_cast<double>(kMaxHeight) / height, 1.0});
  auto side = [&](std::uint32_t n) {
    // A very thin window would round to nothing: 10000 x 1 has factor 0.192, and its height is
    // held at 1.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(n * s)));
  };
  return {side(width), side(height)};
}

// Source rows start stride bytes apart; the output is packed, so dst must hold w * h * 4 bytes. Up
// to a factor of 2 on both axes the four nearest pixels are blended, and beyond that boxes are
// averaged, since four pixels would leave some of the source unread.
void scale_bgra(std::span<const std::uint8_t> src, std::uint32_t sw, std::uint32_t sh, std::uint32_t stride,
                std::span<std::uint8_t> dst, std::uint32_t w, std::uint32_t h) {
  if (sw == 0 || sh == 0 || w == 0 || h == 0) return;
  const double fx = static_cast<double>(sw) / w, fy = static_cast<double>(sh) / h;
  auto at = [&](std::uint32_t x, std::uint32_t y) { return &src[static_cast<size_t>(y) * stride + x * 4]; };
  if (fx <= 2.0 && fy <= 2.0) {
    // Fixed point with 8-bit weights; each column's sources and weight are
    // worked out once, not per row: a 2560 x 1440 frame is 2 million pixels.
    struct Column {
      std::uint32_t x0, x1, t;
    };
    std::vector<Column> columns(w);
    for (std::uint32_t x = 0; x < w; ++x) {
      // Pixel centres are matched: with fx 1.5, column 1 falls on 1.5 * 1.5 - 0.5 = 1.75, so t is
      // 192 and source pixel 2 weighs three quarters. The clamp keeps the outer columns inside the
      // source.
      double sxf = std::clamp((x + 0.5) * fx - 0.5, 0.0, static_cast<double>(sw - 1));
      auto x0 = static_cast<std::uint32_t>(sxf);
      // x0 and x1 are stored as byte offsets, already times 4, so the inner loop only adds the
      // channel.
      columns[x] = {x0 * 4, std::min(x0 + 1, sw - 1) * 4, static_cast<std::uint32_t>(std::lround((sxf - x0) * 256))};
    }
    for (std::uint32_t y = 0; y < h; ++y) {
      double syf = std::clamp((y + 0.5) * fy - 0.5, 0.0, static_cast<double>(sh - 1));
      auto y0 = static_cast<std::uint32_t>(syf);
      std::uint32_t y1 = std::min(y0 + 1, sh - 1);
      auto ty = static_cast<std::uint32_t>(std::lround((syf - y0) * 256));
      const std::uint8_t* r0 = at(0, y0);
      const std::uint8_t* r1 = at(0, y1);
      std::uint8_t* o = &dst[static_cast<size_t>(y) * w * 4];
      for (const Column& c : columns) {
        for (std::uint32_t k = 0; k < 4; ++k) {
          // The weights add up to 256 in each direction, so the result is scaled by 65536; 32768
          // rounds it, and the largest sum, 16,744,448, fits in 32 bits.
          std::uint32_t top = r0[c.x0 + k] * (256 - c.t) + r0[c.x1 + k] * c.t;
          std::uint32_t bottom = r1[c.x0 + k] * (256 - c.t) + r1[c.x1 + k] * c.t;
          *o++ = static_cast<std::uint8_t>((top * (256 - ty) + bottom * ty + 32768) >> 16);
        }
      }
    }
    return;
  }
  // Below half size every source pixel counts once: the mean of its box.
  for (std::uint32_t y = 0; y < h; ++y) {
    // Each box ends where the next begins: with fy 2.5, row 0 takes source rows 0 and 1, and row 1
    // takes 2 to 4. If only the other axis shrinks, the outer max still leaves one row, so n is
    // never 0.
    auto y0 = static_cast<std::uint32_t>(y * fy),
         y1 = std::max(y0 + 1, std::min(sh, static_cast<std::uint32_t>((y + 1) * fy)));
    for (std::uint32_t x = 0; x < w; ++x) {
      auto x0 = static_cast<std::uint32_t>(x * fx),
           x1 = std::max(x0 + 1, std::min(sw, static_cast<std::uint32_t>((x + 1) * fx)));
      std::uint32_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = at(sx, sy);
          for (int k = 0; k < 4; ++k) sum[k] += p[k];
        }
      }
      std::uint32_t n = (y1 - y0) * (x1 - x0);
      std::uint8_t* o = &dst[(static_cast<size_t>(y) * w + x) * 4];
      // Half of n is added to round to nearest: a sum of 10 over 4 pixels gives 3.
      for (int k = 0; k < 4; ++k) o[k] = static_cast<std::uint8_t>((sum[k] + n / 2) / n);
    }
  }
}

// Null means no display could be opened. The window itself is not checked here; a bad id shows
// later, when a capture returns nothing.
std::unique_ptr<WindowCapturer> open_window_capturer(WindowId id) {
  auto d = open_display();
  if (!d) return nullptr;
  return std::make_unique<X11Capturer>(std::move(d), static_cast<Window>(id));
}

}  // namespace vk::platform
