// A window capture in the program itself, as a user meets it: a plugin asks
// to capture a red window, the user answers Yes in the prompt and goes back
// to the game, and the red picture shows over the game.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {

using test::eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPlugin = R"(local session
return {
  on_tick = function()
    if session ~= nil then return end
    for _, w in ipairs(vostel.capture.windows()) do
      if w.title == "Red Source" then
        session = vostel.capture.window_capture_start(w.id, {fps = 10}) or false
        vostel.log("capture session " .. tostring(session))
      end
    end
  end,
  on_overlay = function(draw)
    if session then draw.capture_image(session, 40, 40, 320, 180) end
  end,
}
)";

class CaptureProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "data" / "plugins" / "cap");
    test::write_file(dir_ / "data" / "plugins" / "cap" / "plugin.toml",
                     "name = \"Capper\"\nentry = \"main.lua\"\n");
    test::write_file(dir_ / "data" / "plugins" / "cap" / "main.lua", kPlugin);
    fs::path ini = dir_ / "DefaultStatsAPI.ini";
    test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\n");
    test::write_file(dir_ / "data" / "config.toml",
                     "[window]\nwidth = 760\nheight = 520\n[settings]\nstatsapi_path = \"" + ini.string() +
                         "\"\n[plugins]\ncap = true\n");
  }
  std::unique_ptr<test::ChildProcess> start() {
    test::EnvChanges env = test::program_env(dir_.path());
    return std::make_unique<test::ChildProcess>(std::vector<std::string>{VK_PROGRAM_PATH}, env);
  }
  std::string log() const { return test::program_log(dir_.path()); }
  std::string window(const test::XServer& x, const std::string& title) const { return x.visible_window(title); }
  // The window titled `title` in the window tree, for titles xdotool cannot
  // read in the C locale (UTF-8 only); empty when none shows in time.
  std::string window_in_tree(const test::XServer& x, const std::string& title,
                             std::chrono::milliseconds limit = 90s) const {
    std::string id;
    eventually(
        [&] {
          std::istringstream tree(x.run({"xwininfo", "-root", "-tree"}).output);
          for (std::string line; std::getline(tree, line);) {
            if (line.find(" \"" + title + "\":") == std::string::npos) continue;
            std::istringstream words(line);
            words >> id;
            return true;
          }
          return false;
        },
        limit, 100ms);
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
  // A screen pixel as "#RRGGBB".
  static std::string screen_pixel(const test::XServer& x, int px, int py) {
    auto r = x.run({"import", "-window", "root", "-crop", "1x1+" + std::to_string(px) + "+" + std::to_string(py),
                    "-depth", "8", "txt:-"});
    auto at = r.output.find(" #");
    return at == std::string::npos ? std::string() : r.output.substr(at + 1, 7);
  }

  test::TempDir dir_;
};

TEST_F(CaptureProgram, APluginShowsACapturedRedWindowOverTheGameAfterTheUserSaysYes) {
  test::XServer x({.window_manager = true, .compositor = true});
  auto game = test::start_window_program(dir_ / "RocketLeague.exe", x.display(), "Rocket League");
  auto red = test::start_window_program(dir_ / "painter", x.display(), "Red Source", {}, {}, {},
                                        {"VK_STAND_IN_COLOUR=FF0000"});
  std::string game_id = window(x, "^Rocket League$");
  ASSERT_FALSE(window(x, "^Red Source$").empty());
  ASSERT_FALSE(game_id.empty());
  // The game at the top left, the main window out of its way.
  x.run({"xdotool", "windowmove", "--sync", game_id, "0", "0"});
  auto program = start();
  std::string main_window = window(x, "^Vostel Kova$");
  ASSERT_FALSE(main_window.empty()) << log();
  x.run({"xdotool", "windowmove", "--sync", main_window, "660", "420"});

  // The plugin's start asks first; Yes is the Return key's answer. A key sent
  // before the prompt takes the keyboard is lost, so it is sent again while
  // the prompt is there.
  ASSERT_FALSE(window_in_tree(x, "Allow window capture?").empty()) << log();
  auto answered = [&] { return log().find("capture session ") != std::string::npos; };
  EXPECT_TRUE(eventually(
      [&] {
        if (answered()) return true;
        std::string prompt = window_in_tree(x, "Allow window capture?", 0s);
        if (!prompt.empty()) {
          x.run({"xdotool", "windowactivate", "--sync", prompt});
          x.run({"xdotool", "key", "Return"});
        }
        return answered();
      },
      60s, 500ms))
      << log();
  EXPECT_EQ(log().find("capture session false"), std::string::npos) << log();

  // Back in the game, the overlay shows the red picture in the plugin's rectangle.
  x.run({"xdotool", "windowactivate", "--sync", game_id});
  std::pair<int, int> at;
  auto game_pixel = [&](int dx, int dy) {
    at = position_of(x, game_id);
    return screen_pixel(x, at.first + dx, at.second + dy);
  };
  std::string seen;
  bool shown = eventually([&] { return (seen = game_pixel(200, 130)) == "#FF0000"; }, 60s, 200ms);
  // Kept for a person to look at.
  x.run({"import", "-window", "root", (fs::path(VK_BINARY_DIR) / "ui-capture-over-game.png").string()});
  EXPECT_TRUE(shown) << seen << " in the game at " << at.first << "," << at.second << "\n" << log();
  // Outside the rectangle the game shows.
  EXPECT_EQ(game_pixel(500, 300), "#203040");
  EXPECT_EQ(program->stop(), 0) << program->errors();
}

}  // namespace
}  // namespace vk
