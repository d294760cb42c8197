// Image kinds and sizes read from headers alone, and the limits on them.
#include "formats/image_header.h"

#include <gtest/gtest.h>

#include <string>

#include "support/image_bytes.h"

namespace vk::formats {
namespace {

using namespace std::string_literals;
using test::le16;
using test::le32;

std::string png(uint32_t w, uint32_t h) { return test::png_header(w, h); }

// Builds a JPEG up to the start of its scan data. The frame stores its numbers with the high byte
// first and its height before its width; before_frame goes between the APP0 segment and the frame,
// so a case can add bytes the reader has to pass over.
std::string jpeg(uint32_t w, uint32_t h, std::string before_frame = {}) {
  auto be16 = [](uint32_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
  std::string app0 = "\xFF\xE0" + be16(16) + std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
  std::string sof = "\xFF\xC2" + be16(17) + "\x08" + be16(h) + be16(w) + std::string(12, '\1');
  return "\xFF\xD8" + app0 + before_frame + sof + "\xFF\xDA";
}

// The RIFF size covers the "WEBP" tag as well as the chunk, hence the 4: an 18-byte VP8X chunk
// gives 22.
std::string riff(std::string chunk) { return "RIFF" + le32(static_cast<uint32_t>(chunk.size() + 4)) + "WEBP" + chunk; }

std::string webp_lossy(uint32_t w, uint32_t h) {
  // The s suffix keeps the zero byte inside the literal; as a plain C string it would end after
  // two bytes. The chunk length 10 is three bytes of frame tag, three of start code and two for
  // each side.
  return riff("VP8 " + le32(10) + "\x10\x02\x00\x9D\x01\x2A"s + le16(w) + le16(h));
}

std::string webp_lossless(uint32_t w, uint32_t h) {
  // Both sides are stored less one in 14 bits each, the height above the width. A width of 16384
  // becomes 16383, which fills its 14 bits completely.
  uint32_t bits = (w - 1) | (h - 1) << 14;
  return riff("VP8L" + le32(5) + "\x2F" + le32(bits));
}

std::string webp_extended(uint32_t w, uint32_t h) {
  // The canvas sides are also stored less one, in three bytes, so 1 << 24 is the largest side and
  // is written as FF FF FF.
  auto le24 = [](uint32_t v) { return le32(v).substr(0, 3); };
  return riff("VP8X" + le32(10) + le32(0) + le24(w - 1) + le24(h - 1));
}

std::string bmp(int32_t w, int32_t h) { return test::bmp_image(w, h); }

// After the 14-byte file header comes a 12-byte header with 16-bit sides. A width of 65535 reads
// correctly only as an unsigned number.
std::string bmp_core(uint16_t w, uint16_t h) { return "BM" + std::string(12, '\0') + le32(12) + le16(w) + le16(h) + le16(1) + le16(24); }

// One icon entry whose directory says 16 x 16 while its own header says otherwise.
std::string ico(std::string image) {
  // The directory is 6 bytes and its one entry 16, so the image starts at offset 22, the last
  // number written in the entry.
  std::string dir = std::string("\0\0\1\0", 4) + le16(1);
  dir += std::string("\x10\x10\0\0", 4) + le16(1) + le16(32) + le32(static_cast<uint32_t>(image.size())) + le32(22);
  return dir + image;
}

std::string gif(uint16_t sw, uint16_t sh, uint16_t fw, uint16_t fh) {
  // The flag byte 0x80 announces a colour table of two entries of three bytes, which are the six
  // zeros after it. The first block therefore starts at byte 19.
  std::string out = "GIF89a" + le16(sw) + le16(sh) + "\x80\0\0"s + std::string(6, '\0');  // two-colour table
  out += "\x21\xF9\x04\0\0\0\0\0"s;                                                    // graphics control
  out += "\x2C" + le16(0) + le16(0) + le16(1) + le16(1) + '\0' + "\x02\x02\x4C\x01\0"s;  // a 1 x 1 frame
  // The second frame starts at byte 42: 19 bytes of header and table, 8 of graphics control and 15
  // of first frame. The case with stray bytes cuts at 19 and 42, so these lengths must not change
  // without it.
  out += "\x2C" + le16(0) + le16(0) + le16(fw) + le16(fh) + '\0' + "\x02\x02\x4C\x01\0"s;
  return out + "\x3B";
}

// An 18-byte header for uncompressed true colour (type 2) at 24 bits a pixel, with the sides at
// bytes 12 and 14.
std::string tga(uint16_t w, uint16_t h) { return std::string("\0\0\2", 3) + std::string(9, '\0') + le16(w) + le16(h) + "\x18\0"s; }

TEST(ImageHeader, KindAndSizeOfEachKind) {
  struct Case {
    const char* what;
    std::string bytes;
    ImageKind kind;
    uint32_t width, height;
  };
  // A side can come from different places: the GIF takes its width of 60000 from a frame and its
  // height of 10 from the screen, and the icon's PNG is 4 tall but reports the directory's 16. A
  // bitmap in an icon stores twice its height, so 600 reads as 300. SVG lengths use 96 pixels to
  // the inch: 2in is 192 and 72pt is 96.
  const Case cases[] = {
      {"PNG", png(16000, 16000), ImageKind::png, 16000, 16000},
      {"JPEG, progressive frame after an APP0", jpeg(640, 480), ImageKind::jpeg, 640, 480},
      {"JPEG with fill bytes and a restart marker before its frame", jpeg(3, 2, "\xFF\xFF\xD0"), ImageKind::jpeg, 3, 2},
      {"WebP lossy", webp_lossy(300, 200), ImageKind::webp, 300, 200},
      {"WebP lossless", webp_lossless(16384, 1), ImageKind::webp, 16384, 1},
      {"WebP extended canvas", webp_extended(1 << 24, 5), ImageKind::webp, 1 << 24, 5},
      {"BMP", bmp(9000, 2), ImageKind::bmp, 9000, 2},
      {"BMP stored top-down", bmp(4, -70000), ImageKind::bmp, 4, 70000},
      {"BMP with the smallest header", bmp_core(65535, 3), ImageKind::bmp, 65535, 3},
      // The decoder takes the entry's own header, not the directory.
      {"ICO holding a bitmap", ico(le32(40) + le32(20000) + le32(2 * 300) + std::string(28, '\0')), ImageKind::ico, 20000, 300},
      {"ICO holding a PNG", ico(png(5000, 4)), ImageKind::ico, 5000, 16},
      {"GIF whose second frame is larger than its screen", gif(10, 10, 60000, 3), ImageKind::gif, 60000, 10},
      // A decoder passes over bytes that start no block and finds the frame after them.
      {"GIF with stray bytes before a frame", gif(5, 3, 0, 0).substr(0, 19) + "\xF9\x04\x42" + gif(5, 3, 1542, 1542).substr(42),
       ImageKind::gif, 1542, 1542},
      {"SVG in pixels", "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' width='120' height=\"80.5px\">",
       ImageKind::svg, 120, 81},
      {"SVG in inches and points", "<svg height='2in' stroke-width='900' width = '72pt'>", ImageKind::svg, 96, 192},
      {"SVG sized by its view box", "<svg width='100%' viewBox='0,0 20000 10'>", ImageKind::svg, 20000, 10},
      {"SVG with a quoted '>' before its size", "<svg id='a>b' width='7' height='9'>", ImageKind::svg, 7, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto header = read_image_header(c.bytes);
    ASSERT_TRUE(header) << header.error().message;
    EXPECT_EQ(header->kind, c.kind);
    EXPECT_EQ(header->width, c.width);
    EXPECT_EQ(header->height, c.height);
  }
  // TGA has no signature: read only when the caller says the file is one.
  EXPECT_FALSE(read_image_header(tga(30, 20)));
  auto targa = read_image_header(tga(30, 20), true);
  ASSERT_TRUE(targa);
  EXPECT_EQ(targa->kind, ImageKind::tga);
  EXPECT_EQ(targa->width, 30u);
}

TEST(ImageHeader, WhatIsNoImageOrIsCutShortIsRefused) {
  std::string whole_png = png(10, 10);
  // The cuts fall just before a needed number. The PNG at 20 bytes and the lossy WebP at 28 keep
  // their width but lose their height; the JPEG at 24 ends after the frame's length field.
  const std::string cases[] = {
      "",
      "plain words",
      whole_png.substr(0, 20),
      jpeg(5, 5).substr(0, 24),
      std::string("\xFF\xD8\xFF\xDA", 4),  // data before any frame
      webp_lossy(5, 5).substr(0, 28),
      riff("VP9 " + std::string(20, '\0')),
      "BM" + std::string(14, '\0'),
      std::string("\0\0\1\0\0\0", 6),  // an icon of no entries
      ico(std::string(8, '\0')),         // an entry whose header is unknown
      "GIF89a\1",
      gif(5, 3, 4, 0),                   // a frame without pixels
      "<svg>",                           // no size at all
      "<svg width='10em' height='5'>",   // relative, and no view box
      "<svg width='-3' height='5'>",
      "<svg width='1e999' height='5'>",
      "<svg width='5' height='5'",       // the tag never ends
      std::string(5000, ' ') + "<svg width='5' height='5'>",  // past where the decoder looks
  };
  for (const auto& bytes : cases) {
    EXPECT_FALSE(read_image_header(bytes)) << bytes.substr(0, 40);
  }
}

TEST(ImageHeader, TheLimitsOnASideAndInAll) {
  struct Case {
    uint32_t w, h;
    ImageCheck check;
    bool passes;
  };
  // Both limits must hold, and both include their own value. 8192 x 4883 is 40,001,536 pixels,
  // over the total although each side fits. A caller's max_side can only tighten the side limit,
  // and a side of zero is refused however small the image.
  const Case cases[] = {
      {8192, 4882, {}, true},    // 39,993,344 pixels
      {8192, 4883, {}, false},   // just over 40 megapixels
      {8193, 1, {}, false},
      {1, 8193, {}, false},
      {16000, 16000, {}, false},
      {1024, 1024, {.max_side = 1024}, true},
      {1025, 8, {.max_side = 1024}, false},
      {9000, 9000, {.max_side = 10000}, false},  // a caller cannot raise the limit
      {0, 5, {}, false},
  };
  for (const auto& c : cases) {
    auto checked = check_image_header(png(c.w, c.h), c.check);
    EXPECT_EQ(checked.has_value(), c.passes) << c.w << " x " << c.h;
  }
  auto refused = check_image_header(png(16000, 16000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "the image is 16000 x 16000 pixels, more than the 8192 pixels on a side and 40 megapixels an image may have");
}

}  // namespace
}  // namespace vk::formats
