/*
 * Finds the desktop's light or dark preference by asking two sources in turn. Portal keeps a
 * session bus connection whose callbacks store the answer in theme_; they run only while theme()
 * processes the bus, so system_theme has to be called regularly for changes to be seen. When the
 * portal gives no theme, the XSETTINGS property is fetched from the X server and parsed by
 * theme_from_xsettings, with the result cached between reads.
 */
#include "window_bridge/system_theme.h"

#include <X11/Xlib.h>
#include <spdlog/spdlog.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vk/platform/x_error_trap.h"

namespace vk::bridge {
namespace {

// Finds "dark" anywhere in the name, so "Adwaita-dark" and "DarkBlue" both match. Only ASCII
// letters are lowered, which keeps the result independent of the locale.
bool names_dark(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower.find("dark") != std::string::npos;
}

// The desktop portal's colour scheme: asked once a session bus is named,
// then kept up to date by the portal's change signal.
class Portal {
 public:
  std::optional<Theme> theme() {
    const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string address = env ? env : "";
    // address_ starts empty, so without the variable no connection is tried. If the variable
    // changes later, connect drops the old bus and its answer.
    if (address != address_) connect(address);
    if (bus_) {
      int r = 0;
      // Handles everything already queued and stops at 0 without waiting, so a frame is not held
      // up. on_reply and on_changed run inside this call.
      while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (r < 0) {
        // The bus went away; the last answer stands until another is named.
        close();
      }
    }
    return theme_;
  }

 private:
  static constexpr const char* kName = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.Settings";

  // Also run at the start of connect, when nothing may be open yet: the unref calls accept null,
  // and clearing the pointers makes a second close harmless.
  void close() {
    sd_bus_slot_unref(call_);
    sd_bus_slot_unref(signal_);
    sd_bus_flush_close_unref(bus_);
    call_ = signal_ = nullptr;
    bus_ = nullptr;
  }

  void connect(const std::string& address) {
    close();
    // Stored before the attempt, so an address that fails is not tried again on every call, only
    // after it changes.
    address_ = address;
    theme_.reset();
    if (address.empty()) return;
    if (sd_bus_new(&bus_) < 0) {
      bus_ = nullptr;
      return;
    }
    sd_bus_set_address(bus_, address.c_str());
    // Makes sd-bus introduce itself to the bus daemon on connecting; it has to be set before
    // sd_bus_start.
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) {
      spdlog::debug("the session bus at {} cannot be reached; the desktop portal is not asked", address);
      close();
      return;
    }
    // Subscribed before the first question, so a change made while the reply is on its way is
    // still reported.
    sd_bus_match_signal_async(bus_, &signal_, kName, kPath, kInterface, "SettingChanged", &Portal::on_changed,
                              nullptr, this);
    ask("ReadOne");
  }

  // Neither call starts a portal that is not running.
  void ask(const char* method) {
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_method_call(bus_, &m, kName, kPath, kInterface, method) < 0) return;
    sd_bus_message_append(m, "ss", "org.freedesktop.appearance", "color-scheme");
    sd_bus_message_set_auto_start(m, 0);
    // Releasing the slot drops any earlier call, so at most one reply is awaited. on_reply comes
    // through here when it falls back to Read.
    sd_bus_slot_unref(call_);
    call_ = nullptr;
    // Keeps the pointer, not a copy, so callers must pass a string that outlives the call, as the
    // literals do.
    asked_ = method;
    // The timeout is in microseconds, so five seconds; when it expires, on_reply receives an error
    // and leaves theme_ as it was.
    sd_bus_call_async(bus_, &call_, m, &Portal::on_reply, this, 5'000'000);
    sd_bus_message_unref(m);
  }

  // 1 asks for dark, 2 for light, 0 states no preference.
  static std::optional<Theme> scheme_theme(sd_bus_message* m) {
    // The older Read wraps the value in a second variant.
    for (int depth = 0; depth < 2; ++depth) {
      char type = 0;
      const char* contents = nullptr;
      // Stops at the first type that is not a variant, so one loop serves both the singly and the
      // doubly wrapped value.
      if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v') break;
      if (sd_bus_message_enter_container(m, 'v', contents) < 0) return std::nullopt;
    }
    uint32_t scheme = 0;
    if (sd_bus_message_read(m, "u", &scheme) < 0) return std::nullopt;
    if (scheme == 1) return Theme::dark;
    if (scheme == 2) return Theme::light;
    return std::nullopt;
  }

  static int on_reply(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Portal*>(data);
    if (sd_bus_message_is_method_error(m, nullptr)) {
      // Only ReadOne falls back, and only when the portal does not know the method; an error from
      // Read ends the asking, so the two cannot loop.
      if (std::strcmp(self->asked_, "ReadOne") == 0 &&
          sd_bus_message_is_method_error(m, "org.freedesktop.DBus.Error.UnknownMethod")) {
        self->ask("Read");
      }
      return 0;
    }
    self->theme_ = scheme_theme(m);
    return 0;
  }

  static int on_changed(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* space = nullptr;
    const char* key = nullptr;
    // Reading the two strings moves the message on to the value, where scheme_theme expects it.
    if (sd_bus_message_read(m, "ss", &space, &key) < 0) return 0;
    if (std::strcmp(space, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) return 0;
    static_cast<Portal*>(data)->theme_ = scheme_theme(m);
    return 0;
  }

  std::string address_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* signal_ = nullptr;
  sd_bus_slot* call_ = nullptr;
  const char* asked_ = "";
  std::optional<Theme> theme_;
};

// XSETTINGS tells of no change unless its owner's window is watched, which
// would take events from SDL's own connection: it is read again instead, at
// most once a second.
struct XSettingsRead {
  void* display = nullptr;
  std::chrono::steady_clock::time_point at{};
  std::optional<Theme> theme;
};

std::optional<Theme> read_xsettings(Display* d) {
  platform::XErrorTrap trap(d);
  // Each X screen has its own settings manager: screen 0 uses the selection _XSETTINGS_S0.
  std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(d));
  Window owner = XGetSelectionOwner(d, XInternAtom(d, selection.c_str(), False));
  if (owner == None) return std::nullopt;
  Atom name = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Theme> theme;
  // A desktop's settings fill a few kilobytes; more is not read.
  if (XGetWindowProperty(d, owner, name, 0, 64 * 1024, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8) {
    theme = theme_from_xsettings(std::string_view(reinterpret_cast<const char*>(data), count));
  }
  if (data) XFree(data);
  // The owner's window can vanish between the lookup and the read; an X error then discards the
  // result. Checked after XFree so that the data is released either way.
  if (trap.finish() != 0) return std::nullopt;
  return theme;
}

}  // namespace

std::optional<Theme> theme_from_xsettings(std::string_view s) {
  size_t pos = 0;
  if (s.size() < 12) return std::nullopt;
  const bool big_endian = s[0] != 0;
  // Reads an unsigned number in the property's own byte order, or nothing if it would pass the
  // end. Little-endian bytes 05 00 are taken last to first and give 5.
  auto card = [&](size_t at, int bytes) -> std::optional<uint32_t> {
    if (at + static_cast<size_t>(bytes) > s.size()) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      auto byte = static_cast<uint8_t>(s[at + static_cast<size_t>(big_endian ? i : bytes - 1 - i)]);
      v = (v << 8) | byte;
    }
    return v;
  };
  // Names and strings are padded to four bytes: 13 becomes 16, and 12 stays 12. The 64-bit type
  // keeps a length near the 32-bit limit from wrapping to zero.
  auto padded = [](uint64_t n) { return (n + 3) & ~uint64_t{3}; };
  auto settings = card(8, 4);
  if (!settings) return std::nullopt;
  pos = 12;
  for (uint32_t i = 0; i < *settings; ++i) {
    auto type = card(pos, 1);
    auto name_length = card(pos + 2, 2);
    if (!type || !name_length) return std::nullopt;
    size_t name_at = pos + 4;
    if (name_at + *name_length > s.size()) return std::nullopt;
    std::string_view setting_name = s.substr(name_at, *name_length);
    // Leaves pos at the value. For "Net/ThemeName" (13 characters) in an entry starting at 12,
    // that is 12 + 4 + 16 + 4 = 36.
    pos = name_at + padded(*name_length) + 4;  // the name, then the serial of its last change
    switch (*type) {
      case 0:  // integer
        pos += 4;
        break;
      case 1: {  // string
        auto length = card(pos, 4);
        if (!length || pos + 4 + *length > s.size()) return std::nullopt;
        if (setting_name == "Net/ThemeName") {
          std::string_view value = s.substr(pos + 4, *length);
          if (value.empty()) return std::nullopt;
          return names_dark(value) ? Theme::dark : Theme::light;
        }
        pos += 4 + padded(*length);
        break;
      }
      case 2:  // colour: four 16-bit channels
        pos += 8;
        break;
      // The size of an unknown type is unknown too, so the next entry cannot be found and parsing
      // has to stop.
      default:
        return std::nullopt;
    }
    if (pos > s.size()) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Theme> system_theme(void* x_display) {
  // Kept for the whole run, never torn down.
  static Portal& portal = *new Portal;
  static XSettingsRead& last = *new XSettingsRead;
  if (auto theme = portal.theme()) return theme;
  if (!x_display) return std::nullopt;
  auto now = std::chrono::steady_clock::now();
  // A result of none is cached as well, so a desktop without XSETTINGS is not asked each frame. A
  // different display forces a read at once.
  if (last.display != x_display || now - last.at >= std::chrono::seconds(1)) {
    last.display = x_display;
    last.at = now;
    last.theme = read_xsettings(static_cast<Display*>(x_display));
  }
  return last.theme;
}

}  // namespace vk::bridge
