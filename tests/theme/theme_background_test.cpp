/*
 * Checks how a theme's background image is loaded, named and limited, and what applying a theme
 * does when that image fails. A small PNG writer supplies the images, and a fixture places them
 * with theme files in a temporary directory. Two tests call the loader directly. The last goes
 * through apply_theme, where one UiContext carries the current look from step to step, so the
 * order of its steps matters.
 */
#include "theme/theme_background.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/format.h>

#include "support/test_support.h"
#include "theme/apply_theme.h"

namespace vk::theme {
namespace {

namespace fs = std::filesystem;

// The length field counts the data alone, while the CRC covers type and data together, as PNG
// requires. Both numbers are written high byte first: a 13-byte header gives 00 00 00 0D.
void chunk(std::string& out, std::string_view type, const std::string& data) {
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
  };
  be32(static_cast<uint32_t>(data.size()));
  std::string body = std::string(type) + data;
  out += body;
  be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A grey PNG of the given size, built by hand so any size costs little space.
std::string png(uint32_t width, uint32_t height) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  for (uint32_t v : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>(v >> s));
  }
  // The explicit length keeps the four zero bytes; a plain literal would end at the first of them.
  // With the two sizes this makes the 13 bytes an IHDR must have.
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey
  chunk(out, "IHDR", ihdr);
  // Each row has one filter byte ahead of its pixels: a 3 × 2 image takes 4 × 2 = 8 bytes, with
  // the filter bytes at offsets 0 and 4.
  std::string raw(static_cast<size_t>(width + 1) * height, '\x40');
  for (uint32_t y = 0; y < height; ++y) raw[static_cast<size_t>(y) * (width + 1)] = 0;  // filter: none
  // The buffer starts at zlib's worst case; compress then sets packed_size to the real length, and
  // the string is cut to it.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packed_size);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

class Background : public ::testing::Test {
 protected:
  void put(std::string_view rel, const std::string& bytes) { test::write_file(themes_ / rel, bytes); }
  std::string error_of(const std::string& rel) {
    auto r = load_theme_background(themes_, rel);
    return r ? "ok" : r.error().message;
  }
  void theme(std::string_view name, std::string_view text) {
    test::write_file(themes_ / (std::string(name) + ".toml"), std::string(text));
  }

  // Must be declared before the two paths, whose initialisers use it.
  test::TempDir dir_;
  fs::path themes_ = dir_ / "themes";
  fs::path fonts_ = dir_ / "fonts";
};

TEST_F(Background, UriNamesTheValueAndTheContent) {
  const std::string bytes = png(3, 2);
  put("assets/bg.png", bytes);
  auto r = load_theme_background(themes_, "assets/bg.png");
  ASSERT_TRUE(r) << r.error().message;
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  // The CRC runs over the whole file, and 08x pads it, so a small value such as 0x1f still gives
  // eight digits.
  EXPECT_EQ(r->uri, fmt::format("bytes://theme/assets/bg.png/{:08x}", crc));
  EXPECT_EQ(r->uri.size(), std::string("bytes://theme/assets/bg.png/").size() + 8);
  EXPECT_EQ(*r->bytes, bytes);
}

TEST_F(Background, Limits) {
  std::string full = png(4, 4);
  full.resize(kBackgroundMaxBytes, '\0');  // trailing bytes after the image's end
  put("assets/full.png", full);
  put("assets/over.png", full + '\0');
  put("assets/square.png", png(4096, 4096));
  put("assets/wide.png", png(4097, 10));
  put("assets/named.jpg", png(2, 2));
  put("assets/text.png", "this is no image at all, only text\n");
  fs::create_directories(dir_ / "outside");
  test::write_file(dir_ / "outside" / "bg.png", png(2, 2));
  // The link itself sits in assets but leads out of the themes directory, so its refusal shows
  // that the target counts.
  fs::create_symlink(dir_ / "outside" / "bg.png", themes_ / "assets" / "link.png");
  struct Case {
    std::string rel;
    std::string want;  // a prefix of the error, or "ok"
  } cases[] = {
      {"assets/full.png", "ok"},
      {"assets/over.png", "Background exceeds 8 MB"},
      {"assets/square.png", "ok"},
      {"assets/wide.png", "Background dimensions must be at most 4096 × 4096"},
      {"assets/named.jpg", "ok"},
      {"assets/text.png", "Invalid background image: "},
      {"assets/link.png", "Background escapes theme directory"},
      {"assets/none.png", "Background 'assets/none.png': No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.rel).substr(0, c.want.size()), c.want) << c.rel;
}

TEST_F(Background, FailureKeepsTheOldThemeAndSameBytesDecodeOnce) {
  put("assets/bg.png", png(8, 8));
  put("assets/bad.png", "no image");
  theme("good", "schema_version = 2\n[colors]\nwindow_bg = \"#112233\"\n[assets]\nbackground = \"assets/bg.png\"\n");
  theme("bad", "schema_version = 2\n[colors]\nwindow_bg = \"#445566\"\n[assets]\nbackground = \"assets/bad.png\"\n");
  UiContext ctx;
  ASSERT_TRUE(apply_theme(ctx, themes_, fonts_, "good"));
  auto before = current_theme_presentation(ctx);
  ASSERT_TRUE(before && before->background);
  // A copy, so it still holds the old look if the failed apply changes the style; the bad theme's
  // different window_bg would show.
  const UiStyle look = ctx.style();

  auto r = apply_theme(ctx, themes_, fonts_, "bad");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("Invalid background image: ", 0), 0u) << r.error().message;
  EXPECT_EQ(current_theme_presentation(ctx), before);
  EXPECT_EQ(ctx.style(), look);

  // New bytes decode once, however often the theme is applied.
  put("assets/bg.png", png(9, 9));
  // Only the difference counts, since earlier applies may have raised the counter. The first of
  // the ten applies decodes the 9 × 9 image and the other nine reuse it.
  const uint64_t decoded = background_decode_count();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(apply_theme(ctx, themes_, fonts_, "good"));
  EXPECT_EQ(background_decode_count() - decoded, 1u);

  ASSERT_TRUE(apply_theme(ctx, themes_, fonts_, "Light"));
  EXPECT_FALSE(current_theme_presentation(ctx));
}

}  // namespace
}  // namespace vk::theme
