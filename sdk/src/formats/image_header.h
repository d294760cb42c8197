// The kind and pixel size of an image file read from its header alone, so
// that a picture too large to decode is refused before any decoder sees it.
#pragma once

#include <cstdint>
#include <string_view>

#include "utils/error.h"

namespace vk::formats {

enum class ImageKind { png, jpeg, webp, bmp, ico, gif, svg, tga };

struct ImageHeader {
  ImageKind kind = ImageKind::png;
  // The largest width and height of any picture the file holds (an icon's
  // entries, a GIF's frames and screen); an SVG's size in pixels, rounded up.
  uint32_t width = 0;
  uint32_t height = 0;
};

// What an image from outside may have: pixels on a side, and pixels in all.
inline constexpr uint32_t kMaxImageSide = 8192;
inline constexpr uint64_t kMaxImagePixels = 40'000'000;

struct ImageCheck {
  // Lowers the side limit for a caller with a smaller one.
  uint32_t max_side = kMaxImageSide;
  // The file's name says TGA, a kind without a signature: bytes that match
  // no signature are read as one.
  bool tga = false;
};

// The kind and size from the header; an error for bytes that are no image of
// these kinds, or whose header is cut short or states no size.
Result<ImageHeader> read_image_header(std::string_view bytes, bool tga = false);

// read_image_header, then the limits; the error names the size and the limit.
Result<ImageHeader> check_image_header(std::string_view bytes, ImageCheck check = {});

}  // namespace vk::formats
