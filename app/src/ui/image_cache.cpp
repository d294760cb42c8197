/*
 * Turns image bytes into OpenGL textures and remembers the outcome by URI. ImageCache::texture
 * looks for an entry first; on a miss it decodes the bytes to tightly packed RGBA and passes them
 * to the texture store. A vector image gets an entry for each size it is asked for, a raster image
 * a single one. Uploading needs a current OpenGL context on the calling thread.
 */
#include "ui/image_cache.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <GL/gl.h>

#include <cstring>

#include "ui/checked_image.h"
#include "window_bridge/gl_surface.h"

namespace vk::ui {
namespace {

SDL_RWops* reader(std::string_view bytes) {
  return SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
}

bool is_vector(std::string_view bytes) {
  SDL_RWops* rw = reader(bytes);
  if (!rw) return false;
  bool svg = IMG_isSVG(rw) != 0;
  SDL_RWclose(rw);
  return svg;
}

class GlTextureStore final : public TextureStore {
 public:
  uint64_t upload(const DecodedImage& image) override {
    // Without a context (no window yet) there is nothing to upload into.
    if (!bridge::gl_context_current()) return 0;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return 0;
    // The earlier binding is put back after the upload, so drawing code that relies on it is not
    // disturbed.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete; linear filtering needs only the one level uploaded.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return texture;
  }
};

}  // namespace

Result<DecodedImage> decode_image(std::string_view bytes, std::optional<std::pair<int, int>> vector_size,
                                  formats::ImageCheck check) {
  auto loaded = load_checked_surface(bytes, vector_size, check);
  if (!loaded) return std::unexpected(loaded.error());
  // RGBA32 means the bytes R, G, B, A in memory on any machine, which is the layout glTexImage2D
  // is told to expect.
  Surface rgba(SDL_ConvertSurfaceFormat(loaded->get(), SDL_PIXELFORMAT_RGBA32, 0));
  if (!rgba || rgba->w <= 0 || rgba->h <= 0) return fail(fmt::format("the image does not convert: {}", SDL_GetError()));
  DecodedImage image;
  image.width = rgba->w;
  image.height = rgba->h;
  size_t row = static_cast<size_t>(image.width) * 4;
  image.rgba.resize(row * static_cast<size_t>(image.height));
  SDL_LockSurface(rgba.get());
  // Copied row by row because the surface may pad its rows, while the result has exactly four
  // bytes per pixel.
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.rgba.data() + row * static_cast<size_t>(y),
                static_cast<const uint8_t*>(rgba->pixels) + static_cast<ptrdiff_t>(y) * rgba->pitch, row);
  }
  SDL_UnlockSurface(rgba.get());
  return image;
}

std::unique_ptr<TextureStore> gl_texture_store() { return std::make_unique<GlTextureStore>(); }

std::optional<ImageTexture> ImageCache::texture(std::string_view uri, std::string_view bytes,
                                                std::optional<std::pair<int, int>> pixel_size) {
  std::string key(uri);
  // The kind is worked out from the bytes once per URI and reused for later sizes.
  auto vector = vector_.find(key);
  if (vector == vector_.end()) vector = vector_.emplace(key, is_vector(bytes)).first;
  // Raster images are one texture whatever size they are shown at.
  if (!vector->second) pixel_size.reset();
  // A vector image at 64 by 32 is kept as "a.svg@64x32"; with no size given, the plain URI is the
  // key.
  if (pixel_size) key += "@" + std::to_string(pixel_size->first) + "x" + std::to_string(pixel_size->second);
  // A remembered failure is found here as well and returned as an empty result, so the bytes are
  // not decoded again.
  if (auto found = entries_.find(key); found != entries_.end()) return found->second;

  std::optional<ImageTexture> entry;
  if (auto decoded = decode_image(bytes, pixel_size)) {
    entry = ImageTexture{store_->upload(*decoded), decoded->width, decoded->height};
  } else {
    // Said once: the failure is remembered under the URI.
    spdlog::warn("image {} is not shown: {}", uri, decoded.error().message);
  }
  entries_.emplace(std::move(key), entry);
  return entry;
}

ImageCache& image_cache() {
  // Created on first use and kept to the end of the process, as its textures are.
  static ImageCache* cache = new ImageCache(gl_texture_store());
  return *cache;
}

}  // namespace vk::ui
