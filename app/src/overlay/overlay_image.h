// Image files for the overlay's Image command: still images of any format
// the image decoder knows, and GIFs frame by frame. GIF frames are scaled
// to at most 256 pixels a side, and decoding stops at 200 frames or 64 MiB
// of kept pixels, so a large or endless GIF cannot take the memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vk::overlay {

inline constexpr size_t kGifMaxFrames = 200;
inline constexpr size_t kGifMaxBytes = 64u << 20;
inline constexpr int kGifMaxSide = 256;

// Premultiplied ARGB in one native-endian 32-bit word per pixel (0xAARRGGBB),
// rows top to bottom without padding.
struct ImageFrame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct OverlayImage {
  std::vector<ImageFrame> frames;
  std::vector<uint32_t> delays_ms;  // one per frame
  uint64_t total_ms = 0;
};

// The largest image file read.
inline constexpr size_t kMaxImageFileBytes = size_t{64} << 20;

// None when the file cannot be read or decoded (or a GIF yields no frame), or
// is over that size or the size limits of an outside image.
std::optional<OverlayImage> load_overlay_image(const std::filesystem::path& path);
std::optional<OverlayImage> decode_overlay_image(std::string_view bytes);

// The frame to show at a point of the animation's clock, in milliseconds.
size_t overlay_image_frame_index(const OverlayImage& image, uint64_t elapsed_ms);

// Straight RGBA to the premultiplied word above; each colour channel is
// c * a / 255, truncated.
uint32_t premultiply_argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace vk::overlay
