// Palettes of small generated images whose colours can be worked out by hand:
// the file is decoded, resampled to 48 x 48 and analysed as plugins get it.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/test_support.h"
#include "ui/image_palette.h"

namespace vk::ui {
namespace {

// Alpha defaults to 255, so a colour given as three values is opaque.
struct Px {
  uint8_t r, g, b, a = 255;
};

// A w x h RGBA image whose pixel (x, y) is paint(x, y), saved as PNG.
void save_png(const std::filesystem::path& path, int w, int h, const std::function<Px(int, int)>& paint) {
  // RGBA32 means the bytes lie in memory as r, g, b, a on any byte order, which the writes by
  // index below rely on.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(s, nullptr);
  for (int y = 0; y < h; ++y) {
    // Rows are pitch bytes apart, which may be more than w * 4, so each row start is computed from
    // pitch.
    auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < w; ++x) {
      Px p = paint(x, y);
      row[x * 4] = p.r, row[x * 4 + 1] = p.g, row[x * 4 + 2] = p.b, row[x * 4 + 3] = p.a;
    }
  }
  // A failed assertion returns from this function only; the calling test goes on and then fails
  // when it reads the missing palette.
  ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0) << SDL_GetError();
  SDL_FreeSurface(s);
}

// An uncompressed 24-bit TGA: a format with no signature, known by its extension.
std::string tga(int w, int h, Px p) {
  // The header is 18 bytes and the fields not set below stay zero. Type 2 is uncompressed true
  // colour; width and height are stored low byte first.
  std::string out(18, '\0');
  out[2] = 2;
  out[12] = static_cast<char>(w), out[13] = static_cast<char>(w >> 8);
  out[14] = static_cast<char>(h), out[15] = static_cast<char>(h >> 8);
  out[16] = 24;
  // TGA stores each pixel as blue, green, red.
  for (int i = 0; i < w * h; ++i) out += {static_cast<char>(p.b), static_cast<char>(p.g), static_cast<char>(p.r)};
  return out;
}

// Pairs each colour with its name, so a case can list just the entries it cares about without
// knowing their positions.
std::map<std::string, std::string> named(const ImagePalette& p) {
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < p.size(); ++i) out[kPaletteNames[i]] = p[i];
  return out;
}

// The expected values can be checked by hand. In the grey image 16 rows of 60 and 32 rows of 180
// average (16 * 60 + 32 * 180) / 48 = 140, which is 8c. In the one-colour image dark works out at
// 0.55 of the base with fractions dropped: 200, 40, 90 gives 110, 22, 49, or 6e1631.
TEST(ImagePalette, HandWorkedImages) {
  test::TempDir dir;
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    const char* file;
    std::map<std::string, std::string> expected;  // only the names worth checking
  } cases[] = {
      {"one colour gives the same four colours",
       [](auto& p) { save_png(p, 30, 70, [](int, int) {
                       return Px{200, 40, 90};
                     }); },
       "one.png",
       {{"average", "#c8285a"},
        {"dominant", "#c8285a"},
        {"vibrant", "#c8285a"},
        {"base", "#c8285a"},
        {"grad1", "#d04a74"},
        {"grad2", "#781836"},
        {"light", "#db7393"},
        {"dark", "#6e1631"}}},
      {"grey: vibrant is the first bucket met, base the largest",
       [](auto& p) { save_png(p, 48, 48, [](int, int y) {
                       return y < 16 ? Px{60, 60, 60} : Px{180, 180, 180};
                     }); },
       "grey.png",
       {{"average", "#8c8c8c"}, {"dominant", "#b4b4b4"}, {"vibrant", "#3c3c3c"}, {"base", "#b4b4b4"}}},
      {"black: white text, accent moved twice towards white",
       [](auto& p) { save_png(p, 5, 5, [](int, int) {
                       return Px{0, 0, 0};
                     }); },
       "black.png",
       {{"base", "#000000"},
        {"grad1", "#282828"},
        {"grad2", "#000000"},
        {"light", "#595959"},
        {"dark", "#000000"},
        {"text", "#ffffff"},
        {"accent", "#818181"}}},
      {"transparent pixels count with their stored colour",
       [](auto& p) { save_png(p, 48, 48, [](int, int) {
                       return Px{255, 0, 0, 0};
                     }); },
       "clear.png",
       {{"average", "#ff0000"}, {"dominant", "#ff0000"}}},
      {"a format known only by its extension",
       [](auto& p) {
         test::write_file(p, tga(4, 4, Px{0, 128, 255}));
       },
       "plain.tga",
       {{"average", "#0080ff"}, {"base", "#0080ff"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The extension in c.file matters: the TGA has no signature to be recognised by.
    c.make(dir / c.file);
    auto palette = image_palette_analysis(dir / c.file);
    ASSERT_TRUE(palette);
    auto all = named(*palette);
    // Indexing the map with a name the palette lacks yields an empty string, so a misspelt name
    // fails the comparison.
    for (const auto& [name, colour] : c.expected) EXPECT_EQ(all[name], colour) << name;
  }
}

TEST(ImagePalette, NothingForWhatIsNoImage) {
  test::TempDir dir;
  test::write_file(dir / "notes.png", "these are words");
  // A folder named like an image exists as a path but holds no image data, unlike the missing
  // file, which fails earlier.
  std::filesystem::create_directory(dir / "folder.png");
  for (const char* name : {"notes.png", "missing.png", "folder.png"}) {
    EXPECT_FALSE(image_palette_analysis(dir / name)) << name;
  }
}

}  // namespace
}  // namespace vk::ui
