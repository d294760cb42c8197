// A schema-2 theme that puts the navigation at the side, with icons and a
// background image, in the program itself on a private X server: what the
// window shows, and a click on a tab as a user makes it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <array>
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

using Rgb = std::array<int, 3>;

// The window's pixels, read from a screenshot of it.
class Shot {
 public:
  explicit Shot(const fs::path& file) {
    if (SDL_Surface* loaded = IMG_Load(file.c_str())) {
      surface_ = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
      SDL_FreeSurface(loaded);
    }
  }
  ~Shot() {
    if (surface_) SDL_FreeSurface(surface_);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;
  bool ok() const { return surface_ != nullptr; }
  int width() const { return surface_ ? surface_->w : 0; }
  int height() const { return surface_ ? surface_->h : 0; }
  Rgb at(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return {-1, -1, -1};
    const auto* p = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch + x * 4;
    return {p[0], p[1], p[2]};
  }

 private:
  SDL_Surface* surface_ = nullptr;
};

bool near(Rgb a, Rgb b, int tolerance = 6) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

constexpr Rgb kSurface{0x20, 0x40, 0x60};
constexpr Rgb kSelected{0xC0, 0x80, 0x20};
// Black page fill under a pure green image at alpha 65 of 255.
constexpr Rgb kTintedBackground{0, 65, 0};
constexpr int kNavigationWidth = 200;

// Rows [first, last] of the selected tab button, read along a column right of its label.
std::optional<std::pair<int, int>> selected_band(const Shot& shot) {
  std::optional<std::pair<int, int>> band;
  for (int y = 0; y < shot.height(); ++y) {
    if (!near(shot.at(170, y), kSelected)) continue;
    if (!band) band = {y, y};
    band->second = y;
  }
  return band;
}

class ThemedNavigationProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "data" / "themes" / "assets");
    SDL_Surface* green = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(green, nullptr);
    SDL_FillRect(green, nullptr, SDL_MapRGBA(green->format, 0, 255, 0, 255));
    ASSERT_EQ(IMG_SavePNG(green, (dir_ / "data" / "themes" / "assets" / "bg.png").c_str()), 0);
    SDL_FreeSurface(green);
    test::write_file(dir_ / "data" / "themes" / "Side.toml",
                     "schema_version = 2\n"
                     "[colors]\npanel_bg = \"#000000\"\n"
                     "[layout]\nshell = \"sidebar\"\nnavigation_width = 200\n"
                     "[components.navigation]\nicons = true\nsurface = \"#204060\"\nselected = \"#C08020\"\n"
                     "text = \"#FFFFFF\"\nheight = 34\n"
                     "[assets]\nbackground = \"assets/bg.png\"\n");
    test::write_file(dir_ / "data" / "config.toml",
                     "[window]\nwidth = 800\nheight = 560\n[settings]\ntheme = \"Side\"\nwindow_opacity = 1.0\n");
  }
  std::unique_ptr<test::ChildProcess> start() {
    test::EnvChanges env = test::program_env(dir_.path());
    return std::make_unique<test::ChildProcess>(std::vector<std::string>{VK_PROGRAM_PATH}, env);
  }
  std::string log() const { return test::program_log(dir_.path()); }
  std::string wait_for_window(const test::XServer& x) const { return x.visible_window("^Vostel Kova$"); }
  // The window alone, kept under the build folder for a person to look at.
  fs::path screenshot(const test::XServer& x, const std::string& id, std::string_view name) const {
    fs::path shot = fs::path(VK_BINARY_DIR) / name;
    x.run({"import", "-window", id, shot.string()});
    return shot;
  }

  test::TempDir dir_;
};

TEST_F(ThemedNavigationProgram, SideNavigationWithIconsAndBackgroundAndATabClickChangesThePage) {
  test::XServer x({.window_manager = true});
  auto program = start();
  std::string id = wait_for_window(x);
  ASSERT_FALSE(id.empty()) << log();
  ASSERT_TRUE(eventually([&] { return log().find("first frame presented") != std::string::npos; }, 60s)) << log();

  // The side panel in the surface colour below its tabs, the page right of it
  // showing the tinted background, and the first tab (Console) selected.
  std::optional<std::pair<int, int>> console_band;
  const fs::path first = dir_ / "first.png";
  ASSERT_TRUE(eventually(
      [&] {
        x.run({"import", "-window", id, first.string()});
        Shot shot(first);
        console_band = selected_band(shot);
        return shot.ok() && near(shot.at(kNavigationWidth / 2, shot.height() - 120), kSurface) &&
               near(shot.at(kNavigationWidth + 200, 200), kTintedBackground, 10) && console_band;
      },
      60s, 200ms))
      << "see " << screenshot(x, id, "themed-navigation-unsettled.png");
  screenshot(x, id, "themed-navigation.png");

  // The selected tab's icon before its label: the console icon's frame makes
  // one run of inked columns at least 11 wide (a letter is far narrower).
  // Thin strokes at 16 points blend with the orange fill, so any pixel far
  // bluer than the fill is ink.
  Shot shot(first);
  auto [top, bottom] = *console_band;
  EXPECT_GE(bottom - top + 1, 34) << "a tab button is at least the theme's height";
  auto inked = [&](int column) {
    for (int y = top; y <= bottom; ++y) {
      if (shot.at(column, y)[2] > kSelected[2] + 80) return true;
    }
    return false;
  };
  int column = 8;
  while (column < kNavigationWidth && !inked(column)) ++column;
  int run = 0;
  while (inked(column + run)) ++run;
  EXPECT_GE(run, 11) << "no icon in the selected tab; its first ink is at x " << column;

  // The tab below (Settings) is clicked: it becomes the selected one and its page shows.
  const int settings_y = bottom + 20;
  x.run({"xdotool", "mousemove", "--window", id, std::to_string(kNavigationWidth / 2), std::to_string(settings_y),
         "click", "1"});
  const fs::path after = dir_ / "after.png";
  std::optional<std::pair<int, int>> band;
  ASSERT_TRUE(eventually(
      [&] {
        x.run({"import", "-window", id, after.string()});
        band = selected_band(Shot(after));
        return band && band->first > bottom;
      },
      30s, 200ms))
      << "see " << screenshot(x, id, "themed-navigation-click.png");
  Shot clicked(after);
  int changed = 0;
  for (int y = 0; y < clicked.height(); y += 2) {
    for (int x_at = kNavigationWidth + 1; x_at < clicked.width(); x_at += 2) {
      if (!near(clicked.at(x_at, y), shot.at(x_at, y), 2)) ++changed;
    }
  }
  EXPECT_GT(changed, 200) << "the page did not change";
  EXPECT_TRUE(program->running()) << "the program ended";
}

}  // namespace
}  // namespace vk
