// The tray against a private session bus: the test's own dbus-daemon, with
// the test playing the panel's StatusNotifierWatcher.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/localisation.h"
#include "shell/tray_menu.h"
#include "shell/visibility.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vk::shell {
namespace {
namespace fs = std::filesystem;

// A session bus of the test's own.
class PrivateBus {
 public:
  PrivateBus()
      : address_("unix:path=" + (dir_ / "bus").string()),
        daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_}) {
    EXPECT_TRUE(test::eventually([&] { return fs::exists(dir_ / "bus"); })) << daemon_.errors();
  }
  const std::string& address() const { return address_; }

 private:
  test::TempDir dir_;
  std::string address_;
  test::ChildProcess daemon_;
};

// The panel: owns the watcher's name when asked, records registrations and
// LayoutUpdated signals.
class Panel {
 public:
  explicit Panel(const std::string& address) {
    EXPECT_GE(sd_bus_new(&bus_), 0);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    EXPECT_GE(sd_bus_start(bus_), 0);
    sd_bus_match_signal(bus_, nullptr, nullptr, "/MenuBar", "com.canonical.dbusmenu", "LayoutUpdated",
                        &Panel::on_layout_updated, this);
  }
  ~Panel() { sd_bus_flush_close_unref(bus_); }

  void become_watcher() {
    ASSERT_GE(sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                       kWatcherVtable, this),
              0);
    ASSERT_GE(sd_bus_request_name(bus_, "org.kde.StatusNotifierWatcher", 0), 0);
  }
  // Handles what has arrived, then asks.
  bool pumped(const std::function<bool()>& done) {
    return test::eventually([&] {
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
    if (sd_bus_call_method(bus_, name.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout", &error, &reply,
                           "iias", 0, -1, 0) < 0) {
      sd_bus_error_free(&error);
      return out;
    }
    std::uint32_t revision = 0;
    sd_bus_message_read(reply, "u", &revision);
    sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
    int id = 0;
    sd_bus_message_read(reply, "i", &id);
    sd_bus_message_skip(reply, "a{sv}");
    sd_bus_message_enter_container(reply, 'a', "v");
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
          out.emplace_back(label);
        } else {
          sd_bus_message_skip(reply, "v");
        }
        sd_bus_message_exit_container(reply);
      }
      sd_bus_message_exit_container(reply);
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
      sd_bus_message_enter_container(reply, 'r', "iiay");
      sd_bus_message_read(reply, "ii", &w, &h);
      const void* data = nullptr;
      size_t size = 0;
      sd_bus_message_read_array(reply, 'y', &data, &size);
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
    return 0;
  }
  static constexpr sd_bus_vtable kWatcherVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", &Panel::on_register, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  sd_bus* bus_ = nullptr;
};

bool tray_thread_runs() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "tray-forwarder") return true;
  }
  return false;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::init_localisation("en", data_ / "locales"); }

  desktop::TrayPtr start(bool hidden) {
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    return start_tray(data_.path(), hidden, control_tx_, visibility_);
  }
  std::vector<events::AppEvent> requests() {
    std::vector<events::AppEvent> out;
    while (auto e = control_rx_.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  test::TempDir data_;
  PrivateBus bus_;
  Panel panel_{bus_.address()};
  std::shared_ptr<MainWindowVisibility> visibility_ = std::make_shared<MainWindowVisibility>();
  events::Sender<events::AppEvent> control_tx_;
  events::Receiver<events::AppEvent> control_rx_ = [this] {
    auto [tx, rx] = events::make_channel<events::AppEvent>();
    control_tx_ = std::move(tx);
    return std::move(rx);
  }();
};

TEST_F(TrayTest, RegistersShowsTheIconAndTheMenuAndRelabels) {
  // A PNG under the icon's name is the icon.
  SDL_Surface* png = SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_TRUE(png);
  const std::uint8_t pixels[] = {10, 20, 30, 255, 200, 100, 50, 128};
  std::memcpy(png->pixels, pixels, sizeof pixels);
  ASSERT_EQ(IMG_SavePNG(png, (data_ / "vostel.ico").c_str()), 0);
  SDL_FreeSurface(png);

  panel_.become_watcher();
  auto tray = start(true);
  ASSERT_TRUE(tray);
  EXPECT_TRUE(test::eventually(tray_thread_runs)) << "the thread names itself once it runs";
  std::string name = desktop::tray_bus_name(*tray);
  ASSERT_TRUE(panel_.pumped([&] { return !panel_.registered.empty(); }));
  EXPECT_EQ(panel_.registered, std::vector<std::string>{name});

  auto [w, h, argb] = panel_.pixmap(name);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(argb, (std::vector<std::uint8_t>{255, 10, 20, 30, 128, 200, 100, 50}));

  EXPECT_EQ(panel_.labels(name), (std::vector<std::string>{"Show", "Close"}));
  relabel_tray_visibility_item(tray.get(), false);
  ASSERT_TRUE(panel_.pumped([&] { return panel_.layout_updates == 1; }));
  EXPECT_EQ(panel_.labels(name), (std::vector<std::string>{"Hide", "Close"}));
}

TEST_F(TrayTest, ClicksBecomeRequestsAndQuitSkipsTheClaim) {
  panel_.become_watcher();
  auto tray = start(false);
  ASSERT_TRUE(tray);
  std::string name = desktop::tray_bus_name(*tray);
  const char* item = "/StatusNotifierItem";
  const char* sni = "org.kde.StatusNotifierItem";

  // Other clicks and menu hovers send nothing.
  EXPECT_TRUE(panel_.call(name, item, sni, "SecondaryActivate", "ii", 0, nullptr));
  EXPECT_TRUE(panel_.call(name, item, sni, "ContextMenu", "ii", 0, nullptr));
  EXPECT_TRUE(panel_.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", 1, "hovered"));
  EXPECT_TRUE(requests().empty());

  // The reply comes after the handler ran: what it sent is queued by now.
  ASSERT_TRUE(panel_.call(name, item, sni, "Activate", "ii", 0, nullptr));
  auto first = requests();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::TrayToggleVisibility>(first[0]));
  // The first toggle has not settled: the second is dropped.
  ASSERT_TRUE(panel_.call(name, item, sni, "Activate", "ii", 0, nullptr));
  ASSERT_TRUE(panel_.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", 1, "clicked"));
  EXPECT_TRUE(requests().empty());
  // Close goes through even now.
  ASSERT_TRUE(panel_.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", 2, "clicked"));
  auto quit = requests();
  ASSERT_EQ(quit.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::TrayQuit>(quit[0]));

  // Settled: the menu's show/hide toggles again.
  visibility_->release();
  ASSERT_TRUE(panel_.call(name, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", 1, "clicked"));
  auto again = requests();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::TrayToggleVisibility>(again[0]));
}

TEST_F(TrayTest, AWatcherThatComesLaterGetsTheItem) {
  auto tray = start(false);
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray_icon_for(data_.path()).width, 32) << "the built-in icon without vostel.ico";
  panel_.become_watcher();
  ASSERT_TRUE(panel_.pumped([&] { return !panel_.registered.empty(); }));
  EXPECT_EQ(panel_.registered.front(), desktop::tray_bus_name(*tray));
}

TEST(TrayWithoutBus, NoTrayAndNoThread) {
  test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  auto [tx, rx] = events::make_channel<events::AppEvent>();
  test::TempDir data;
  auto tray = start_tray(data.path(), false, tx, std::make_shared<MainWindowVisibility>());
  EXPECT_FALSE(tray);
  EXPECT_FALSE(tray_thread_runs());
  desktop::TrayIcon plain = desktop::fallback_tray_icon();
  ASSERT_EQ(plain.argb.size(), 32u * 32u * 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(plain.argb.end() - 4, plain.argb.end()),
            (std::vector<std::uint8_t>{255, 30, 30, 30}));
}

}  // namespace
}  // namespace vk::shell
