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
#include "support/session_bus.h"
#include "support/test_support.h"

namespace vk::shell {
namespace {
namespace fs = std::filesystem;

// Threads are found by the name the kernel keeps in comm, which holds at most 15 characters;
// "tray-forwarder" has 14 and so compares whole. A thread that ends during the walk gives an empty
// name and no match.
bool tray_thread_runs() {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "tray-forwarder") return true;
  }
  return false;
}

// Each test gets its own bus, panel, data folder and event channel. bus_ stands before panel_
// because members are built in declaration order and the panel needs the bus address.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::init_localisation("en", data_ / "locales"); }

  desktop::TrayPtr start(bool hidden) {
    // The address is overridden only until start returns, so the tray has to find its bus within
    // the start_tray call.
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    return start_tray(data_.path(), hidden, control_tx_, visibility_);
  }
  // Takes what is queued now without waiting, so a caller must know that the event has already
  // been sent. What one call returns is gone for the next, which lets a test check the requests
  // step by step.
  std::vector<events::AppEvent> requests() {
    std::vector<events::AppEvent> out;
    while (auto e = control_rx_.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  test::TempDir data_;
  test::PrivateBus bus_;
  test::Panel panel_{bus_.address()};
  // Shared with the tray: a toggle claims it, and the test plays the main window by releasing it.
  std::shared_ptr<MainWindowVisibility> visibility_ = std::make_shared<MainWindowVisibility>();
  // Must stay above control_rx_, whose initialiser assigns to it. Declared below, it would be
  // assigned before it was constructed and then reset by its own initialisation.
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
  // Two pixels in R, G, B, A byte order, the second half transparent. With one row of 8 bytes the
  // surface's pitch plays no part in the copy.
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
  // The panel gets alpha first: 10, 20, 30, 255 in the file becomes 255, 10, 20, 30 on the bus.
  EXPECT_EQ(argb, (std::vector<std::uint8_t>{255, 10, 20, 30, 128, 200, 100, 50}));

  // Started hidden, so the item offers "Show"; the relabel below passes false for hidden and turns
  // it into "Hide".
  EXPECT_EQ(panel_.labels(name), (std::vector<std::string>{"Show", "Close"}));
  relabel_tray_visibility_item(tray.get(), false);
  // The labels are read again only after the layout signal, and exactly one signal is expected for
  // one relabel.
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
  // One check covers both drops: the icon click and menu item 1 share the same claim.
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
  // No watcher owns its name yet; the start must still succeed and registration follow once one
  // appears.
  auto tray = start(false);
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray_icon_for(data_.path()).width, 32) << "the built-in icon without vostel.ico";
  panel_.become_watcher();
  ASSERT_TRUE(panel_.pumped([&] { return !panel_.registered.empty(); }));
  EXPECT_EQ(panel_.registered.front(), desktop::tray_bus_name(*tray));
}

TEST(TrayWithoutBus, NoTrayAndNoThread) {
  // With nullopt the variable is unset rather than empty, so no session bus is named.
  test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  auto [tx, rx] = events::make_channel<events::AppEvent>();
  test::TempDir data;
  auto tray = start_tray(data.path(), false, tx, std::make_shared<MainWindowVisibility>());
  EXPECT_FALSE(tray);
  EXPECT_FALSE(tray_thread_runs());
  desktop::TrayIcon plain = desktop::fallback_tray_icon();
  // 32 by 32 pixels of 4 bytes make 4096; the size is asserted first because the next check reads
  // the last four bytes.
  ASSERT_EQ(plain.argb.size(), 32u * 32u * 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(plain.argb.end() - 4, plain.argb.end()),
            (std::vector<std::uint8_t>{255, 30, 30, 30}));
}

}  // namespace
}  // namespace vk::shell
