// Images of the UI by URI ("bytes://plugin/<slug>/<name>", ...): decoded once
// (PNG, JPEG, WebP, GIF, BMP, ICO, SVG) and uploaded as textures on the UI
// thread, kept for the life of the program. Bytes that do not decode are
// remembered as such, so a broken image costs one attempt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/image_header.h"
#include "utils/error.h"

namespace vk::ui {

struct DecodedImage {
  std::vector<uint8_t> rgba;  // straight alpha, row-major
  int width = 0;
  int height = 0;
};

// Still images and the first frame of an animation; a vector image at the
// pixel size when one is given, else at its own size. An error for bytes that
// do not decode or whose header is over the size limits of an outside image.
Result<DecodedImage> decode_image(std::string_view bytes, std::optional<std::pair<int, int>> vector_size = {},
                                  formats::ImageCheck check = {});

// Where decoded images become textures.
class TextureStore {
 public:
  virtual ~TextureStore() = default;
  // 0 when no texture could be made.
  virtual uint64_t upload(const DecodedImage& image) = 0;
};

// Textures of the OpenGL context current on the UI thread.
std::unique_ptr<TextureStore> gl_texture_store();

struct ImageTexture {
  uint64_t texture = 0;  // 0: decoded, but no texture could be made
  int width = 0;         // pixels
  int height = 0;
};

class ImageCache {
 public:
  explicit ImageCache(std::unique_ptr<TextureStore> store) : store_(std::move(store)) {}

  // The image under the URI, decoded from the bytes the first time the URI
  // is asked for; none when they did not decode. A vector image is kept per
  // pixel size when a size is asked for.
  std::optional<ImageTexture> texture(std::string_view uri, std::string_view bytes,
                                      std::optional<std::pair<int, int>> pixel_size = {});
  size_t size() const { return entries_.size(); }

 private:
  std::unique_ptr<TextureStore> store_;
  std::unordered_map<std::string, std::optional<ImageTexture>> entries_;
  std::unordered_map<std::string, bool> vector_;  // by URI: the bytes are an SVG
};

// The program's cache (UI thread only), with GL textures.
ImageCache& image_cache();

}  // namespace vk::ui
