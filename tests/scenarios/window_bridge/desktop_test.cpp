// What the bridge reads from the rest of the desktop: its light or dark theme.
#include <SDL.h>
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

}  // namespace
}  // namespace vk::bridge
