// What the bridge reads from and offers to the rest of the desktop: the
// light or dark theme, and images on the clipboard.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <systemd/sd-bus.h>

#include <cstring>

#include "bridged_window.h"
#include "support/session_bus.h"
#include "support/test_support.h"
#include "window_bridge/bridge.h"
#include "window_bridge/system_theme.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vk::bridge {
namespace {

// An XSETTINGS property (least significant byte first) holding an integer,
// then the theme name.
std::string xsettings(const std::string& theme_name) {
  std::string s;
  auto card32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto name = [&](uint8_t type, const std::string& n) {
    s.push_back(static_cast<char>(type));
    s.push_back(0);
    s.push_back(static_cast<char>(n.size() & 0xff));
    s.push_back(static_cast<char>(n.size() >> 8));
    s += n;
    s.append((4 - n.size() % 4) % 4, '\0');
    card32(0);  // last change
  };
  s.push_back(0);
  s.append(3, '\0');
  card32(1);
  card32(2);
  name(0, "Net/CursorBlink");
  card32(1);
  name(1, "Net/ThemeName");
  card32(static_cast<uint32_t>(theme_name.size()));
  s += theme_name;
  s.append((4 - theme_name.size() % 4) % 4, '\0');
  return s;
}

// The desktop's settings manager, as a test's own X client.
class XSettingsManager {
 public:
  XSettingsManager() : d_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XSettingsManager() {
    XDestroyWindow(d_, window_);
    XCloseDisplay(d_);
  }
  void publish(const std::string& theme_name) {
    std::string blob = xsettings(theme_name);
    Atom name = XInternAtom(d_, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(d_, window_, name, name, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(blob.data()),
                    static_cast<int>(blob.size()));
    XSetSelectionOwner(d_, XInternAtom(d_, "_XSETTINGS_S0", False), window_, CurrentTime);
    XSync(d_, False);
  }

 private:
  Display* d_;
  Window window_;
};

// The desktop portal's settings, answering on a private session bus.
class FakePortal {
 public:
  explicit FakePortal(const std::string& address) {
    EXPECT_GE(sd_bus_new(&bus_), 0);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    EXPECT_GE(sd_bus_start(bus_), 0);
    EXPECT_GE(sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", kVtable, this),
              0);
    EXPECT_GE(sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0), 0);
  }
  ~FakePortal() { sd_bus_flush_close_unref(bus_); }
  void pump() {
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
  }
  void change(uint32_t scheme) {
    scheme_ = scheme;
    sd_bus_emit_signal(bus_, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
                       "ssv", "org.freedesktop.appearance", "color-scheme", "u", scheme);
    sd_bus_flush(bus_);
  }
  uint32_t scheme_ = 1;

 private:
  static int read_one(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* space = nullptr;
    const char* key = nullptr;
    sd_bus_message_read(m, "ss", &space, &key);
    return sd_bus_reply_method_return(m, "v", "u", static_cast<FakePortal*>(data)->scheme_);
  }
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("ReadOne", "ss", "v", &FakePortal::read_one, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  sd_bus* bus_ = nullptr;
};

// The suite's bridged window, whose frames show the theme.
class DesktopTest : public BridgeTest {
 protected:
  // The theme the next frames' input names, once it is `theme`.
  bool frames_show(std::optional<Theme> theme, const std::function<void()>& between = [] {}) {
    return test::eventually([&] {
      between();
      frame();
      return bridge_->frame_input().system_theme == theme;
    });
  }
};

TEST_F(DesktopTest, ThemeFromTheSettingsManager) {
  XSettingsManager manager;
  manager.publish("Adwaita-dark");
  EXPECT_TRUE(frames_show(Theme::dark));
  manager.publish("Adwaita");
  EXPECT_TRUE(frames_show(Theme::light));
}

TEST_F(DesktopTest, ThePortalsColourSchemeComesFirst) {
  XSettingsManager manager;
  manager.publish("Adwaita");
  test::PrivateBus bus;
  test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());
  FakePortal portal(bus.address());
  EXPECT_TRUE(frames_show(Theme::dark, [&] { portal.pump(); }));
  // The portal tells of a change without being asked.
  portal.change(2);
  EXPECT_TRUE(frames_show(Theme::light, [&] { portal.pump(); }));
  // No preference: the settings manager's theme holds.
  manager.publish("HighContrast-Dark");
  portal.change(0);
  EXPECT_TRUE(frames_show(Theme::dark, [&] { portal.pump(); }));
}

// A pasting program: asks the clipboard's owner for a target and reads the
// answer, in pieces when the owner sends it so.
class Paster {
 public:
  Paster() : d_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d_, window_, PropertyChangeMask);
    property_ = XInternAtom(d_, "VK_TEST_PASTE", False);
  }
  ~Paster() {
    XDestroyWindow(d_, window_);
    XCloseDisplay(d_);
  }
  std::optional<std::string> paste(const char* target) {
    // Notices left from an earlier paste would be taken for this one's.
    XSync(d_, False);
    XEvent stale;
    while (XCheckTypedWindowEvent(d_, window_, PropertyNotify, &stale)) {
    }
    XConvertSelection(d_, XInternAtom(d_, "CLIPBOARD", False), XInternAtom(d_, target, False), property_, window_,
                      CurrentTime);
    XFlush(d_);
    XEvent e;
    if (!test::eventually([&] {
          if (while_waiting) while_waiting();
          return XCheckTypedWindowEvent(d_, window_, SelectionNotify, &e);
        })) {
      return std::nullopt;
    }
    if (e.xselection.property == None) return std::nullopt;
    Atom type = None;
    std::string first = take(&type);
    if (type != XInternAtom(d_, "INCR", False)) return first;
    // Each piece follows the deletion of the one before: notices of the
    // property from before a deletion are stale.
    std::string whole;
    while (true) {
      if (!property_notice(PropertyDelete) || !property_notice(PropertyNewValue)) return std::nullopt;
      std::string piece = take(&type);
      if (piece.empty()) return whole;
      whole += piece;
      ++pieces;
    }
  }
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    auto raw = paste("TARGETS");
    if (!raw) return out;
    for (size_t i = 0; i + sizeof(long) <= raw->size(); i += sizeof(long)) {
      long a;
      std::memcpy(&a, raw->data() + i, sizeof a);
      char* n = XGetAtomName(d_, static_cast<Atom>(a));
      out.emplace_back(n ? n : "");
      if (n) XFree(n);
    }
    return out;
  }
  int pieces = 0;
  // Runs while an answer is awaited (an owner on this thread answers then).
  std::function<void()> while_waiting;

 private:
  // Waits for the property's next notice of the given kind, dropping others.
  bool property_notice(int state) {
    XEvent e;
    return test::eventually([&] {
      while (true) {
        if (while_waiting) while_waiting();
        if (!XCheckTypedWindowEvent(d_, window_, PropertyNotify, &e)) return false;
        if (e.xproperty.atom == property_ && e.xproperty.state == state) return true;
      }
    });
  }
  // Reads and deletes the property (the owner's cue for the next piece).
  std::string take(Atom* type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(d_, window_, property_, 0, 64 << 20, True, AnyPropertyType, type, &format, &count, &after,
                           &data) == Success &&
        data) {
      size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
      out.assign(reinterpret_cast<char*>(data), count * unit);
    }
    if (data) XFree(data);
    XFlush(d_);
    return out;
  }
  Display* d_;
  Window window_;
  Atom property_;
};

ClipboardImage pattern(int w, int h) {
  ClipboardImage image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
  // Noise compresses badly, so a large image stays large as PNG.
  uint32_t state = 12345;
  for (auto& byte : image.rgba) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return image;
}

ClipboardImage decode(const std::string& png) {
  SDL_RWops* in = SDL_RWFromConstMem(png.data(), static_cast<int>(png.size()));
  SDL_Surface* loaded = IMG_Load_RW(in, 1);
  if (!loaded) return {};
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  ClipboardImage out{rgba->w, rgba->h, {}};
  for (int y = 0; y < rgba->h; ++y) {
    const auto* row = static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch;
    out.rgba.insert(out.rgba.end(), row, row + rgba->w * 4);
  }
  SDL_FreeSurface(rgba);
  return out;
}

TEST_F(DesktopTest, CopiedImagesArePastedAsPng) {
  struct Case {
    const char* name;
    int width;
    int height;
    bool in_pieces;
  };
  const Case cases[] = {
      {"a small image in one answer", 3, 2, false},
      {"a large image in pieces", 400, 400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    ClipboardImage image = pattern(c.width, c.height);
    bridge_->copy_image(image);
    frame();
    EXPECT_TRUE(log.contains("Copied image to clipboard"));
    Paster paster;
    auto targets = paster.targets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), "image/png"), targets.end());
    auto png = paster.paste("image/png");
    ASSERT_TRUE(png);
    EXPECT_EQ(paster.pieces > 0, c.in_pieces);
    ClipboardImage pasted = decode(*png);
    EXPECT_EQ(pasted.width, c.width);
    EXPECT_EQ(pasted.height, c.height);
    EXPECT_TRUE(pasted.rgba == image.rgba);
    EXPECT_FALSE(paster.paste("UTF8_STRING")) << "the image is no text";
  }
}

TEST_F(DesktopTest, CopiedTextReplacesTheImage) {
  bridge_->copy_image(pattern(2, 2));
  frame();
  Paster paster;
  ASSERT_TRUE(paster.paste("image/png"));
  // SDL answers for its text as it handles its events.
  paster.while_waiting = [] { SDL_PumpEvents(); };
  SDL_SetClipboardText("words");
  EXPECT_TRUE(test::eventually([&] {
    auto targets = paster.targets();
    return std::find(targets.begin(), targets.end(), "image/png") == targets.end();
  }));
  EXPECT_EQ(paster.paste("UTF8_STRING"), "words");
}

TEST_F(DesktopTest, AnImageThatIsNotItsSizeIsRefused) {
  test::LogCapture log;
  bridge_->copy_image(ClipboardImage{4, 4, std::vector<uint8_t>(10)});
  frame();
  EXPECT_TRUE(log.contains("Failed to copy or cut: 10 bytes are not 4x4 RGBA pixels"));
}

}  // namespace
}  // namespace vk::bridge
