// The plugin UI in the program itself, on a private X server with a window
// manager and a compositing manager: a demo plugin that uses every widget
// shows its settings page and its own window, as a user sees and uses them.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <signal.h>

#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {

using test::eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PluginUiProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "data" / "plugins");
    fs::copy(test::fixture("plugin_ui/demo"), dir_ / "data" / "plugins" / "demo", fs::copy_options::recursive);
    test::write_file(dir_ / "data" / "config.toml", "[window]\nwidth = 900\nheight = 640\n[plugins]\ndemo = true\n");
  }
  std::unique_ptr<test::ChildProcess> start() {
    test::EnvChanges env = test::program_env(dir_.path(), {{"XDG_CONFIG_HOME", (dir_ / "config").string()}});
    return std::make_unique<test::ChildProcess>(std::vector<std::string>{VK_PROGRAM_PATH}, env);
  }
  std::string log() const { return test::program_log(dir_.path()); }
  fs::path settings() const { return dir_ / "data" / "plugins" / "config" / "demo" / "settings.toml"; }
  std::string settings_text() const { return fs::exists(settings()) ? test::read_file(settings()) : std::string(); }
  // The visible window with exactly this title; empty until it shows.
  std::string wait_for_window(const test::XServer& x, std::string_view title) const {
    std::string id = x.visible_window("^" + std::string(title) + "$");
    if (id.empty()) ADD_FAILURE() << "no window " << title << "; log:\n" << log();
    return id;
  }
  static std::pair<int, int> position_of(const test::XServer& x, const std::string& id) {
    std::string info = x.run({"xwininfo", "-id", id}).output;
    auto number = [&](std::string_view key) {
      auto at = info.find(key);
      return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
    };
    return {number("Absolute upper-left X:"), number("Absolute upper-left Y:")};
  }
  // Red, green and blue of a screen pixel.
  static std::array<int, 3> pixel(const fs::path& shot, int x, int y) {
    SDL_Surface* loaded = IMG_Load(shot.c_str());
    if (!loaded) return {-1, -1, -1};
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    const auto* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    std::array<int, 3> out{p[0], p[1], p[2]};
    SDL_FreeSurface(rgba);
    return out;
  }
  fs::path screenshot(const test::XServer& x, std::string_view name) const {
    fs::path shot = fs::path(VK_BINARY_DIR) / name;
    auto r = x.run({"import", "-window", "root", shot.string()});
    EXPECT_EQ(r.status, 0) << r.errors;
    return shot;
  }

  test::TempDir dir_;
};

TEST_F(PluginUiProgram, SettingsPageAndWindowOfTheDemoPlugin) {
  test::XServer x({.window_manager = true, .compositor = true});
  auto program = start();
  std::string main = wait_for_window(x, "Vostel Kova");
  std::string panel = wait_for_window(x, "Widget Demo Window");
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(panel.empty());
  ASSERT_TRUE(eventually([&] { return log().find("first frame presented") != std::string::npos; }));

  // The Settings tab, then its plugin pages: the demo's page shows.
  x.run({"xdotool", "mousemove", "--window", main, "94", "15", "click", "1"});
  std::this_thread::sleep_for(500ms);
  x.run({"xdotool", "mousemove", "--window", main, "161", "38", "click", "1"});
  // The combo box took its first option at once; nothing else was written.
  ASSERT_TRUE(eventually([&] { return settings_text().find("mode = \"easy\"") != std::string::npos; })) << log();
  std::this_thread::sleep_for(1s);
  // Kept for a person to look at: the settings page and the plugin's window over it.
  screenshot(x, "ui-plugin-settings.png");
  test::FileStamp idle = test::file_stamp(settings());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(test::file_stamp(settings()), idle) << "frames without a change wrote the settings";

  // Toggled and typed on the page: written once the value changes.
  x.run({"xdotool", "mousemove", "--window", main, "226", "312", "click", "1"});
  EXPECT_TRUE(eventually([&] { return settings_text().find("enabled = false") != std::string::npos; })) << settings_text();
  x.run({"xdotool", "mousemove", "--window", main, "240", "337", "click", "1"});
  std::this_thread::sleep_for(300ms);
  x.run({"xdotool", "type", "--delay", "40", "ace"});
  EXPECT_TRUE(eventually([&] { return settings_text().find("nickname = \"ace\"") != std::string::npos; }))
      << settings_text();
  x.run({"xdotool", "mousemove", "--window", main, "420", "36", "click", "1"});  // off the field
  std::this_thread::sleep_for(500ms);
  idle = test::file_stamp(settings());
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(test::file_stamp(settings()), idle);

  // Another program in front: the always-on-top window stays shown, above it.
  test::ChildProcess other({"xmessage", "-geometry", "1280x800+0+0", "another program"}, {{"DISPLAY", x.display()}});
  std::string other_id = wait_for_window(x, "xmessage");
  ASSERT_FALSE(other_id.empty());
  x.run({"xdotool", "windowactivate", "--sync", other_id});
  std::this_thread::sleep_for(1s);
  EXPECT_NE(x.run({"xwininfo", "-id", panel}).output.find("IsViewable"), std::string::npos);
  auto [px, py] = position_of(x, panel);
  fs::path shot = screenshot(x, "ui-plugin-window-on-top.png");
  // Near the window's bottom edge only its own dark fill shows, not the other program's light face.
  auto seen = pixel(shot, px + 20, py + 410);
  EXPECT_LT(seen[0] + seen[1] + seen[2], 3 * 80) << seen[0] << "," << seen[1] << "," << seen[2];
  other.stop();

  // Moved by the user; the place outlives the program.
  x.run({"xdotool", "windowmove", "--sync", panel, "700", "150"});
  ASSERT_TRUE(eventually([&] { return settings_text().find("__win_x = 700.0") != std::string::npos; })) << settings_text();
  ::kill(program->pid(), SIGTERM);
  auto status = program->wait_for(60s);
  ASSERT_TRUE(status) << log();
  EXPECT_EQ(*status, 0);

  program = start();
  panel = wait_for_window(x, "Widget Demo Window");
  ASSERT_FALSE(panel.empty());
  EXPECT_TRUE(eventually([&] { return position_of(x, panel) == std::pair{700, 150}; }, 20s, 100ms))
      << position_of(x, panel).first << "," << position_of(x, panel).second;
  ::kill(program->pid(), SIGTERM);
  EXPECT_TRUE(program->wait_for(60s));
}

}  // namespace
}  // namespace vk
