/*
 * Puts image files together as byte strings, writing each number byte by byte so the result does
 * not depend on the machine's byte order. BMP fields go lowest byte first, PNG fields highest
 * first.
 */
#include "support/image_bytes.h"

#include <cstdlib>

namespace vk::test {

std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

std::string png_header(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
  };
  // The lengths are given because a zero byte would end a plain C string early.
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
         std::string("\x08\x02\0\0\0", 5) + be32(0);
}

std::string bmp_image(int32_t width, int32_t height, uint32_t rgb) {
  const uint32_t w = static_cast<uint32_t>(std::abs(width)), h = static_cast<uint32_t>(std::abs(height));
  // BMP rows are padded to a multiple of 4 bytes: a width of 3 needs 9 bytes and takes 12.
  const uint32_t row = (w * 3 + 3) / 4 * 4;
  std::string pixels;
  pixels.reserve(size_t{row} * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      pixels += {static_cast<char>(rgb & 0xFF), static_cast<char>((rgb >> 8) & 0xFF), static_cast<char>(rgb >> 16)};
    }
    pixels.append(row - w * 3, '\0');
  }
  std::string info = le32(40) + le32(static_cast<uint32_t>(width)) + le32(static_cast<uint32_t>(height)) + le16(1) +
                     le16(24) + le32(0) + le32(static_cast<uint32_t>(pixels.size())) + le32(2835) + le32(2835) +
                     le32(0) + le32(0);
  // For 2 by 2 pixels: 14 + 40 + 16 = 70 bytes in all, with the pixels starting at 54.
  return "BM" + le32(static_cast<uint32_t>(14 + info.size() + pixels.size())) + le32(0) +
         le32(static_cast<uint32_t>(14 + info.size())) + info + pixels;
}

}  // namespace vk::test
