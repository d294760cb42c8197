// A session bus of a test's own (a private dbus-daemon) and a stand-in for
// the panel that shows tray items: it owns the StatusNotifierWatcher's name
// when asked, records registrations and LayoutUpdated signals, and calls the
// item and its menu as a panel would.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "support/child_process.h"
#include "support/test_support.h"

namespace vk::test {
// A session bus of the test's own.
class PrivateBus {
 public:
  // The declaration order folder, address, daemon matters: each is built from the one before, and
  // destruction runs backwards, so the daemon object goes before its folder. The socket file shows
  // up only once the daemon has started, hence the wait before a test may connect.
  PrivateBus()
      : address_("unix:path=" + (dir_ / "bus").string()),
        daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}) {
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(dir_ / "bus"); })) << daemon_.errors();
  }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::string address_;
  ChildProcess daemon_;
};

// The panel: owns the watcher's name when asked, records registrations and
// LayoutUpdated signals.
class Panel {
 public:
  explicit Panel(const std::string& address) {
    EXPECT_GE(sd_bus_new(&bus_), 0);
    sd_bus_set_address(bus_, address.c_str());
    // Makes sd_bus_start send the Hello call that a bus daemon expects before it routes messages
    // for a connection.
    sd_bus_set_bus_client(bus_, 1);
    EXPECT_GE(sd_bus_start(bus_), 0);
    // The null slot ties the match to the life of the connection, and the null sender accepts the
    // signal from any peer. The callback gets this object's address, so a Panel must stay where it
    // was built.
    sd_bus_match_signal(bus_, nullptr, nullptr, "/MenuBar", "com.canonical.dbusmenu", "LayoutUpdated",
                        &Panel::on_layout_updated, this);
  }
  ~Panel() { sd_bus_flush_close_unref(bus_); }

  // The object is exported before the name is requested, so a program that sees the name appear
  // can register at once. Answers go out only while pumped processes the bus.
  void become_watcher() {
    ASSERT_GE(sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                       kWatcherVtable, this),
              0);
    ASSERT_GE(sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0), 0);
  }
  // Handles what has arrived, then asks.
  bool pumped(const std::function<bool()>& done) {
    return eventually([&] {
      // Each sd_bus_process call handles one step and returns 0 when nothing is left. Draining
      // first means done sees up-to-date registrations and counts, including signals that were
      // queued while call or labels waited for a reply.
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      return done();
    });
  }
  // A call to the item's name; false when it failed.
  bool call(const std::string& name, const char* path, const char* interface, const char* member,
            const char* types, int a, const char* b) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // The second letter of types picks the form: "ii" sends a and 0 and ignores b. Otherwise types
    // is not sent at all; the call goes out as "isvu" with a, b, an empty string in a variant and
    // 0.
    int r = types[1] == 'i' ? sd_bus_call_method(bus_, name.c_str(), path, interface, member, &error, &reply, types, a, 0)
                            : sd_bus_call_method(bus_, name.c_str(), path, interface, member, &error, &reply, "isvu",
                                                 a, b, "s", "", 0u);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return r >= 0;
  }
  // The two item labels of GetLayout.
  std::vector<std::string> labels(const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> out;
    // Asks for the tree below the root (id 0) at any depth (-1), with an empty list of property
    // names, which stands for all properties.
    if (sd_bus_call_method(bus_, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", &error, &reply,
                           "iias", 0, -1, 0) < 0) {
      sd_bus_error_free(&error);
      return out;
    }
    std::uint32_t revision = 0;
    sd_bus_message_read(reply, "u", &revision);
    // A layout node is an id, a property map and an array of children wrapped in variants. The
    // root's own id and properties are stepped over to reach its children.
    sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
    int id = 0;
    sd_bus_message_read(reply, "i", &id);
    sd_bus_message_skip(reply, "a{sv}");
    sd_bus_message_enter_container(reply, 'a', "v");
    // Entering returns 0 at the end of the array, which ends the loop. Each container entered must
    // be left in reverse order before the next sibling can be read.
    while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
      sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
      sd_bus_message_read(reply, "i", &id);
      sd_bus_message_enter_container(reply, 'a', "{sv}");
      while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(reply, "s", &key);
        if (std::string(key) == "label") {
          const char* label = nullptr;
          sd_bus_message_read(reply, "v", "s", &label);
          // The string belongs to the reply, so it is copied before the reply is released.
          out.emplace_back(label);
        } else {
          // An unread value must be skipped, because sd-bus refuses to leave a container that
          // still has content.
          sd_bus_message_skip(reply, "v");
        }
        sd_bus_message_exit_container(reply);
      }
      sd_bus_message_exit_container(reply);
      // Deeper submenus are passed over, so just the root's direct children give labels.
      sd_bus_message_skip(reply, "av");
      sd_bus_message_exit_container(reply);
      sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    return out;
  }
  // IconPixmap's first image: width, height and bytes.
  std::tuple<int, int, std::vector<std::uint8_t>> pixmap(const std::string& name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int w = 0, h = 0;
    std::vector<std::uint8_t> bytes;
    if (sd_bus_get_property(bus_, name.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap",
                            &error, &reply, "a(iiay)") >= 0) {
      sd_bus_message_enter_container(reply, 'a', "(iiay)");
      // Only the first array element is entered; further sizes of the icon stay unread. When the
      // property call fails, the result is 0, 0 and no bytes.
      sd_bus_message_enter_container(reply, 'r', "iiay");
      sd_bus_message_read(reply, "ii", &w, &h);
      const void* data = nullptr;
      size_t size = 0;
      sd_bus_message_read_array(reply, 'y', &data, &size);
      // The array pointer leads into the message, so the bytes are copied out before the unref.
      bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
      sd_bus_message_unref(reply);
    }
    sd_bus_error_free(&error);
    return {w, h, bytes};
  }

  std::vector<std::string> registered;
  int layout_updates = 0;

 private:
  static int on_register(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* name = nullptr;
    sd_bus_message_read(m, "s", &name);
    static_cast<Panel*>(userdata)->registered.emplace_back(name);
    return sd_bus_reply_method_return(m, "");
  }
  static int on_layout_updated(sd_bus_message*, void* userdata, sd_bus_error*) {
    ++static_cast<Panel*>(userdata)->layout_updates;
    // Zero lets sd-bus offer the signal to other handlers as well.
    return 0;
  }
  static constexpr sd_bus_vtable kWatcherVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &Panel::on_register, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  sd_bus* bus_ = nullptr;
};

}  // namespace vk::test
