// Themes in the program itself, on a private X server with a window manager:
// the theme picker as a user clicks it, a plugin window taking the theme's
// colours, and the window opacity over a red window lying behind the main
// window, with and without a compositing manager.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "support/child_process.h"
#include "support/stand_in.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {

using test::eventually;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Rgb = std::array<int, 3>;

std::string describe(const Rgb& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// The whole screen as a user sees it, read back as pixels.
class Screen {
 public:
  Screen(const test::XServer& x, const fs::path& file) {
    if (x.run({"import", "-window", "root", file.string()}).status != 0) return;
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) return;
    rgba_ = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
  }
  ~Screen() {
    if (rgba_) SDL_FreeSurface(rgba_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // -1s off the screen or without a screenshot.
  Rgb at(int x, int y) const {
    if (!rgba_ || x < 0 || y < 0 || x >= rgba_->w || y >= rgba_->h) return {-1, -1, -1};
    const auto* p = static_cast<const uint8_t*>(rgba_->pixels) + y * rgba_->pitch + x * 4;
    return {p[0], p[1], p[2]};
  }
  // How near white the whitest pixel of the box comes: its weakest channel.
  int whitest(int x, int y, int w, int h) const {
    int best = -1;
    for (int j = y; j < y + h; ++j) {
      for (int i = x; i < x + w; ++i) {
        Rgb c = at(i, j);
        best = std::max(best, std::min({c[0], c[1], c[2]}));
      }
    }
    return best;
  }
  // How near black the blackest pixel of the box comes: its strongest channel.
  int blackest(int x, int y, int w, int h) const {
    int best = 256;
    for (int j = y; j < y + h; ++j) {
      for (int i = x; i < x + w; ++i) {
        Rgb c = at(i, j);
        if (c[0] >= 0) best = std::min(best, std::max({c[0], c[1], c[2]}));
      }
    }
    return best;
  }

 private:
  SDL_Surface* rgba_ = nullptr;
};

// The dark page's own fill: grey, not black (nothing drawn yet) and not red
// (the window behind showing through).
bool dark_page(const Rgb& c) {
  return c[0] >= 5 && c[0] <= 60 && std::abs(c[0] - c[1]) <= 8 && std::abs(c[1] - c[2]) <= 8;
}

// The light page's own fill at full alpha: neither darkened nor red.
bool light_fill(const Rgb& c) { return std::min({c[0], c[1], c[2]}) >= 150 && c[0] - c[2] <= 16; }

class ThemeProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "data");
    // A configured Stats API: no notice covers the page.
    test::write_file(ini_, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\n");
  }
  // config.toml with these lines in its [settings] table and these in [plugins].
  void write_config(const std::string& settings, const std::string& plugins = {}) const {
    test::write_file(dir_ / "data" / "config.toml", "[window]\nwidth = 900\nheight = 600\n[settings]\nstatsapi_path = \"" +
                                                         ini_.string() + "\"\n" + settings + "[plugins]\n" + plugins);
  }
  std::string config_text() const {
    fs::path p = dir_ / "data" / "config.toml";
    return fs::exists(p) ? test::read_file(p) : std::string();
  }
  std::unique_ptr<test::ChildProcess> start(std::vector<std::string> args = {}) {
    test::EnvChanges env = test::program_env(dir_.path());
    args.insert(args.begin(), VK_PROGRAM_PATH);
    return std::make_unique<test::ChildProcess>(std::move(args), env);
  }
  std::string log() const { return test::program_log(dir_.path()); }
  bool logged(std::string_view text) const { return log().find(text) != std::string::npos; }
  // The visible window with exactly this title; empty when none shows.
  std::string window(const test::XServer& x, const std::string& title) const {
    std::string id = x.visible_window("^" + title + "$");
    if (id.empty()) ADD_FAILURE() << "no window " << title << "; log:\n" << log();
    return id;
  }
  static std::pair<int, int> origin(const test::XServer& x, const std::string& id) {
    std::string info = x.run({"xwininfo", "-id", id}).output;
    auto number = [&](std::string_view key) {
      auto at = info.find(key);
      return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
    };
    return {number("Absolute upper-left X:"), number("Absolute upper-left Y:")};
  }
  // A red window over the whole screen, for the main window to lie on.
  std::unique_ptr<test::StandInProcess> red_backdrop(const test::XServer& x) {
    auto backdrop = test::start_window_program(dir_ / "backdrop", x.display(), "Backdrop", {}, {}, {},
                                               {"VK_STAND_IN_SIZE=1280x800", "VK_STAND_IN_COLOUR=FF0000"});
    EXPECT_FALSE(window(x, "Backdrop").empty());
    return backdrop;
  }
  fs::path shot(std::string_view name) const { return fs::path(VK_BINARY_DIR) / name; }

  test::TempDir dir_;
  fs::path ini_ = dir_ / "DefaultStatsAPI.ini";
};

// Where the main window's page shows only its fill, and where the console's
// first line stands, from the window's top left.
constexpr int kPageX = 450, kPageY = 300;
constexpr int kLineX = 12, kLineY = 40, kLineW = 290, kLineH = 18;

// Under a compositing manager the light page's fills at half opacity let the
// red window behind the main window show, while the dark text stays opaque.
// Without one, or with --safe-rendering, the window is opaque and its fills
// take full alpha: the page shows its own light grey, neither red nor darkened.
TEST_F(ThemeProgram, HalfOpacityShowsTheWindowBehindOnlyUnderACompositor) {
  struct Case {
    bool compositor, safe, see_through;
  };
  for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << "compositor " << c.compositor << ", safe rendering " << c.safe);
    test::XServer x({.window_manager = true, .compositor = c.compositor});
    auto backdrop = red_backdrop(x);
    fs::remove(dir_ / "data" / "vostel-kova.log");
    write_config("theme = \"Light\"\nwindow_opacity = 0.5\n");
    auto program = c.safe ? start({"--safe-rendering"}) : start();
    std::string id = window(x, "Vostel Kova");
    ASSERT_FALSE(id.empty());
    std::string mode = c.see_through ? "main window see_through=true" : "main window see_through=false";
    EXPECT_TRUE(eventually([&] { return logged(mode); })) << log();

    auto [wx, wy] = origin(x, id);
    Rgb page{};
    int text = -1;
    bool seen = eventually(
        [&, wx = wx, wy = wy] {
          Screen screen(x, shot(c.see_through ? "ui-theme-see-through.png" : "ui-theme-opaque.png"));
          page = screen.at(wx + kPageX, wy + kPageY);
          text = screen.blackest(wx + kLineX, wy + kLineY, kLineW, kLineH);
          // Half the light fill over red: red well above green and blue. The
          // console's dark letters unblended either way.
          bool page_as_expected = c.see_through ? page[0] >= 200 && page[0] - page[1] >= 60 : light_fill(page);
          return page_as_expected && text <= 60;
        },
        30s, 200ms);
    EXPECT_TRUE(seen) << "page " << describe(page) << ", text " << text;
    EXPECT_EQ(program->stop(), 0) << program->errors();
  }
}

// The theme row as a user picks from it: "Light" is saved, and the demo
// plugin's own window turns from the dark fill to the light one.
TEST_F(ThemeProgram, PickingLightSavesItAndRecoloursThePluginWindow) {
  test::XServer x({.window_manager = true});
  fs::create_directories(dir_ / "data" / "plugins");
  fs::copy(test::fixture("plugin_ui/demo"), dir_ / "data" / "plugins" / "demo", fs::copy_options::recursive);
  write_config("", "demo = true\n");
  auto program = start();
  std::string main = window(x, "Vostel Kova");
  std::string panel = window(x, "Widget Demo Window");
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(panel.empty());
  // Side by side: the clicks reach the main window, and the plugin's window shows its own fill.
  x.run({"xdotool", "windowmove", "--sync", main, "0", "0"});
  x.run({"xdotool", "windowmove", "--sync", panel, "910", "300"});
  auto [px, py] = origin(x, panel);
  auto [wx, wy] = origin(x, main);
  auto panel_fill = [&, px = px, py = py](std::string_view name) { return Screen(x, shot(name)).at(px + 20, py + 400); };
  Rgb fill{};
  EXPECT_TRUE(eventually([&] { return dark_page(fill = panel_fill("ui-theme-plugin-dark.png")); }, 30s, 200ms))
      << describe(fill);

  auto click = [&](int cx, int cy) {
    x.run({"xdotool", "mousemove", "--window", main, std::to_string(cx), std::to_string(cy), "click", "1"});
  };
  // The Settings tab opens on its Interface section: the theme drop-down's white arrow shows.
  ASSERT_TRUE(eventually(
      [&] {
        click(94, 15);
        return Screen(x, shot("ui-theme-settings.png")).whitest(wx + 692, wy + 148, 16, 16) >= 200;
      },
      30s, 500ms))
      << log();
  // The drop-down open with the pointer on "Light": its row shows the hovered blue.
  ASSERT_TRUE(eventually(
      [&] {
        x.run({"xdotool", "key", "Escape"});
        click(489, 156);
        x.run({"xdotool", "mousemove", "--window", main, "293", "201"});
        return eventually(
            [&] {
              Rgb row = Screen(x, shot("ui-theme-picker.png")).at(wx + 400, wy + 201);
              return row[2] - row[0] >= 60;
            },
            5s, 200ms);
      },
      60s, 100ms))
      << log();
  click(293, 201);
  EXPECT_TRUE(eventually([&] { return config_text().find("theme = \"Light\"\n") != std::string::npos; }))
      << config_text();
  EXPECT_TRUE(eventually([&] { return light_fill(fill = panel_fill("ui-theme-plugin-light.png")); }, 30s, 200ms))
      << describe(fill);
  EXPECT_EQ(program->stop(), 0) << program->errors();
}

}  // namespace
}  // namespace vk
