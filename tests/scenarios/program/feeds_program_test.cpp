// The program with its service and its panel: a local HTTPS stand-in for the
// maker's service sends a notice, and the test's own session bus carries the
// tray, the test playing the panel's watcher.
#include <gtest/gtest.h>
#include <signal.h>


#include "config/config_io.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/session_bus.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FeedsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "runtime");
    panel_.become_watcher();
  }
  test::EnvChanges env() const {
    return test::program_env(dir_.path(), {{"VOSTEL_API_BASE", server_.base_url()},
                                           {"VOSTEL_CA_BUNDLE", ca_.ca_file()},
                                           {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}});
  }
  std::string log() const { return test::program_log(dir_.path()); }
  bool wait_for_log(std::string_view text) const {
    return test::eventually([&] { return log().find(text) != std::string::npos; }, 60s, 50ms);
  }
  // One pixel of the window in ImageMagick's text form.
  static std::string pixel(const test::XServer& x, const std::string& id, int px, int py) {
    auto r = x.run({"import", "-window", id, "-crop", "1x1+" + std::to_string(px) + "+" + std::to_string(py),
                    "txt:-"});
    auto hash = r.output.find('#', r.output.find('\n'));
    return hash == std::string::npos ? std::string() : r.output.substr(hash, 7);
  }
  std::vector<std::string> windows(const test::XServer& x) const {
    auto r = x.run({"xdotool", "search", "--onlyvisible", "--name", "^Vostel Kova$"});
    std::vector<std::string> ids;
    std::istringstream in(r.output);
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
  }

  test::TempDir dir_;
  test::TestCa ca_;
  test::LoopbackHttpServer server_{[](const test::HttpRequestSeen& r) {
                                     if (r.target == "/notifications") {
                                       return test::HttpReply{200, R"({"id": 6, "message": "Hello from the feed"})"};
                                     }
                                     return test::HttpReply{404, "none"};
                                   },
                                   &ca_};
  test::PrivateBus bus_;
  test::Panel panel_{bus_.address()};
};

TEST_F(FeedsProgram, NoticeDismissedTrayTogglesAndClosesInOrder) {
  test::XServer x({.window_manager = true});
  test::write_file(dir_ / "data" / "config.toml", "notification_id = 5\n");
  test::ChildProcess program({VK_PROGRAM_PATH}, env());
  ASSERT_TRUE(panel_.pumped([&] { return !panel_.registered.empty(); })) << log() << program.errors();
  const std::string item = panel_.registered.front();
  std::string id;
  ASSERT_TRUE(test::eventually([&] {
    auto ids = windows(x);
    if (!ids.empty()) id = ids.front();
    return !id.empty();
  }, 90s, 100ms)) << log();
  ASSERT_TRUE(wait_for_log("first frame presented"));
  ASSERT_TRUE(test::eventually([&] { return server_.request_count() >= 1; }, 60s));

  // "Dismiss", bottom left in the dialog at the window's centre.
  auto info = x.run({"xwininfo", "-id", id}).output;
  auto extent = [&](std::string_view key) {
    auto at = info.find(key);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + key.size());
  };
  int width = extent("  Width: ");
  int height = extent("  Height: ");
  ASSERT_GT(width, 0) << info;
  const int dismiss_x = width / 2 - 191, dismiss_y = height / 2 + 34;
  // The button has its own colour; the same row far to the left keeps the page's.
  ASSERT_TRUE(test::eventually([&] {
    return pixel(x, id, dismiss_x, dismiss_y) != pixel(x, id, 40, dismiss_y);
  }, 60s, 100ms)) << log();
  // Kept for a person to look at: the notice over the main window.
  fs::path shot = fs::path(VK_BINARY_DIR) / "ui-notice.png";
  EXPECT_EQ(x.run({"import", "-window", "root", shot.string()}).status, 0);
  x.run({"xdotool", "mousemove", "--window", id, std::to_string(dismiss_x), std::to_string(dismiss_y), "click", "1"});
  EXPECT_TRUE(test::eventually([&] {
    return test::read_file(dir_ / "data" / "config.toml").find("notification_id = 6") != std::string::npos;
  }, 60s, 100ms)) << test::read_file(dir_ / "data" / "config.toml");

  // The icon's click hides the window and shows it again.
  ASSERT_TRUE(panel_.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii", 0, nullptr));
  EXPECT_TRUE(test::eventually([&] { return windows(x).empty(); }, 60s, 100ms));
  ASSERT_TRUE(wait_for_log("window visibility transition complete hidden=true"));
  EXPECT_EQ(panel_.labels(item), (std::vector<std::string>{"Show", "Close"}));
  ASSERT_TRUE(panel_.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", "ii", 0, nullptr));
  EXPECT_TRUE(test::eventually([&] { return !windows(x).empty(); }, 60s, 100ms));
  ASSERT_TRUE(wait_for_log("window visibility transition complete hidden=false"));

  // The menu's Close: the orderly quit, the window size kept.
  ASSERT_TRUE(panel_.call(item, "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu", 2, "clicked"));
  EXPECT_EQ(program.wait_for(60s), 0) << program.errors();
  EXPECT_NE(log().find("handling tray quit on UI thread"), std::string::npos);
  config::Config saved = config::load_config(dir_ / "data");
  EXPECT_GT(saved.window.width, 0u);
  EXPECT_GT(saved.window.height, 0u);
  EXPECT_EQ(saved.notification_id, 6u);
}

}  // namespace
}  // namespace vk
