// Small image files made in memory for tests of image readers.
#pragma once

#include <cstdint>
#include <string>

namespace vk::test {

std::string le16(uint32_t v);
std::string le32(uint32_t v);

// A PNG signature and header chunk only: enough for a header, not a picture.
std::string png_header(uint32_t width, uint32_t height);

// A whole 24-bit BMP that decodes, every pixel of one colour (0xRRGGBB); a
// negative height stores the rows top-down.
std::string bmp_image(int32_t width, int32_t height, uint32_t rgb = 0x3080C0);

}  // namespace vk::test
