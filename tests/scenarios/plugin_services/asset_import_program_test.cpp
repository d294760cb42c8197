// A user imports a picture into a plugin in the program itself, on a private
// X server with a window manager: the plugin asks for a PNG, the stand-in
// zenity picks one, and the plugin's window shows it with ui.image.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>

#include <sstream>
#include <thread>

#include "support/child_process.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A PNG of one colour.
void write_png(const fs::path& path, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(surface, nullptr);
  SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, r, g, b, 255));
  ASSERT_EQ(IMG_SavePNG(surface, path.c_str()), 0) << IMG_GetError();
  SDL_FreeSurface(surface);
}

// How many pixels of the screenshot inside the rectangle are near the colour.
int pixels_near(const fs::path& shot, int x0, int y0, int w, int h, int r, int g, int b) {
  SDL_Surface* loaded = IMG_Load(shot.c_str());
  // A screenshot that cannot be read gives -1, which is below any threshold, so a polling caller
  // simply tries again.
  if (!loaded) return -1;
  // RGBA32 puts red, green, blue and alpha in this byte order on every platform, so the loop can
  // index the bytes directly.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  int count = 0;
  // The rectangle is clipped to the image, because a window may reach past the edge of the screen.
  for (int y = std::max(0, y0); y < std::min(rgba->h, y0 + h); ++y) {
    for (int x = std::max(0, x0); x < std::min(rgba->w, x0 + w); ++x) {
      // Rows are `pitch` bytes apart, which can be more than the width times 4.
      const auto* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
      // Each channel may differ by up to 23. For 255, 0, 255 that accepts red and blue from 232
      // and green up to 23; alpha is ignored.
      if (std::abs(p[0] - r) < 24 && std::abs(p[1] - g) < 24 && std::abs(p[2] - b) < 24) ++count;
    }
  }
  SDL_FreeSurface(rgba);
  return count;
}

TEST(AssetImportProgram, APluginShowsAPictureTheUserImported) {
  test::TempDir dir;
  fs::create_directories(dir / "runtime");
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "pictures");
  write_png(dir / "pictures" / "sunset.png", 255, 0, 255);
  // The script ignores its arguments and prints the path, as the real dialog does after a choice.
  // It must be executable, and its directory comes first in PATH so that it is found before an
  // installed zenity.
  test::write_file(dir / "bin" / "zenity", "#!/bin/sh\nprintf '%s\\n' '" + (dir / "pictures" / "sunset.png").string() + "'\n");
  ::chmod((dir / "bin" / "zenity").c_str(), 0755);

  test::write_file(dir / "data" / "plugins" / "gallery" / "plugin.toml", "name = \"Gallery\"\nentry = \"main.lua\"\n");
  // The window opens at once, but the picture is drawn only after the import callback has stored
  // its name. Logging the name and error lets the test follow the import from outside.
  test::write_file(dir / "data" / "plugins" / "gallery" / "main.lua", R"(
local picture
return {
  on_load = function()
    vostel.window.open({ title = "Gallery Window", width = 300, height = 260, always_on_top = true })
    vostel.import_asset_async('pick', { title = 'Choose a picture', extensions = { 'png' } })
  end,
  on_asset_imported = function(id, name, err)
    vostel.log('imported ' .. id .. ' ' .. tostring(name) .. ' ' .. tostring(err))
    picture = name
  end,
  on_window = function(ui)
    ui.label('Gallery')
    if picture then ui.image(picture, { width = 128, height = 128 }) end
  end,
}
)");
  test::write_file(dir / "data" / "config.toml", "[window]\nwidth = 600\nheight = 400\n[plugins]\ngallery = true\n");

  // The display has to exist before the program starts.
  test::XServer x({.window_manager = true});
  test::EnvChanges env{{"VOSTEL_BASE_DIR", (dir / "data").string()},
                       {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                       {"XDG_CONFIG_HOME", (dir / "config").string()},
                       {"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")},
                       {"VOSTEL_LANG", "en"},
                       {"ASAN_OPTIONS", "detect_leaks=0"}};
  test::add_private_home(env, dir.path());
  test::ChildProcess program({VK_PROGRAM_PATH}, env);
  fs::path log_file = dir / "data" / "vostel-kova.log";
  // The program creates the log some time after its start; until then this gives an empty string
  // and the wait goes on.
  auto log = [&] { return fs::exists(log_file) ? test::read_file(log_file) : std::string(); };
  // The callback gets the bare file name, and the final nil means no error. On failure both the
  // log and the program's error output are printed.
  ASSERT_TRUE(test::eventually([&] { return log().find("[Gallery] imported pick sunset.png nil") != std::string::npos; },
                               90s, 50ms))
      << log() << "\nstderr:\n" << program.errors();
  // The picture was copied into the plugin's own assets directory, not merely referred to where
  // the user keeps it.
  EXPECT_TRUE(fs::exists(dir / "data" / "plugins" / "gallery" / "assets" / "sunset.png"));

  std::string id = x.visible_window("^Gallery Window$");
  ASSERT_FALSE(id.empty());
  std::string info = x.run({"xwininfo", "-id", id}).output;
  // Reads the integer after a label in the xwininfo output; `stoi` skips the spaces between. A
  // missing label gives -1.
  auto number = [&](std::string_view key) {
    auto at = info.find(key);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + key.size()));
  };
  int wx = number("Absolute upper-left X:"), wy = number("Absolute upper-left Y:");
  // Stored in the build directory, so the screenshot outlives the temporary directory and can be
  // looked at after a failure.
  fs::path shot = fs::path(VK_BINARY_DIR) / "plugin-imported-picture.png";
  // The window redraws continuously; the picture shows once the callback has run.
  EXPECT_TRUE(test::eventually(
      [&] {
        // The whole screen is captured, which is why the window's absolute position is needed. The
        // source has 64 x 64 = 4096 pixels and is drawn at 128 x 128 = 16384, so more than 4096
        // matches show that it was scaled up, with room for a partly covered window.
        auto r = x.run({"import", "-window", "root", shot.string()});
        return r.status == 0 && pixels_near(shot, wx, wy, 300, 260, 255, 0, 255) > 64 * 64;
      },
      30s, 200ms))
      << "no picture in the window; see " << shot;
  // Drawing the picture must not have ended the program.
  EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace vk
