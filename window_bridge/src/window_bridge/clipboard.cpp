/*
 * Moves text through SDL's clipboard and turns pixels into a PNG for the selection owner. An image
 * passes from set_image through encode_png to offer_clipboard_png. A failure in either step
 * arrives as one error string, which set_image logs.
 */
#include "window_bridge/clipboard.h"

#include <SDL.h>
#include <SDL_image.h>
#include <spdlog/spdlog.h>

#include <climits>
#include <memory>

namespace vk::bridge {

std::optional<std::string> BridgeClipboard::get_text() {
  char* text = SDL_GetClipboardText();
  if (!text) {
    spdlog::error("Failed to paste: {}", SDL_GetError());
    return std::nullopt;
  }
  std::string s(text);
  // SDL allocated the text, so its own free function releases it once the copy is made.
  SDL_free(text);
  return s;
}

void BridgeClipboard::set_text(const std::string& text) {
  if (SDL_SetClipboardText(text.c_str()) != 0) spdlog::error("Failed to copy or cut: {}", SDL_GetError());
}

void BridgeClipboard::set_image(const std::string& display, const ClipboardImage& image) {
  auto png = encode_png(image);
  auto offered = png ? offer_clipboard_png(display, std::move(*png)) : std::unexpected(png.error());
  if (!offered) {
    spdlog::error("Failed to copy or cut: {}", offered.error());
    return;
  }
  spdlog::debug("Copied image to clipboard");
}

std::expected<std::string, std::string> encode_png(const ClipboardImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    return std::unexpected(
        fmt::format("{} bytes are not {}x{} RGBA pixels", image.rgba.size(), image.width, image.height));
  }
  // The row length below, width * 4, is passed as an int and must not overflow.
  if (image.width > INT_MAX / 4) return std::unexpected(std::string("the image is too wide"));
  struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  };
  // The surface borrows the pixels without copying them, so image.rgba must stay unchanged until
  // the save is done.
  std::unique_ptr<SDL_Surface, SurfaceFree> surface(SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(image.rgba.data()), image.width, image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32));
  if (!surface) return std::unexpected(std::string(SDL_GetError()));
  // Compressed rows never outgrow the pixels by more than their filter bytes
  // and the stored blocks' headers.
  size_t bound = image.rgba.size() + image.rgba.size() / 1000 + static_cast<size_t>(image.height) + 4096;
  if (bound > static_cast<size_t>(INT_MAX)) return std::unexpected(std::string("the image is too large"));
  // Sized up front because SDL_RWFromMem cannot grow its buffer. A 100x10 image has 4000 bytes of
  // pixels and gets 4000 + 4 + 10 + 4096 = 8110.
  std::string png(bound, '\0');
  SDL_RWops* out = SDL_RWFromMem(png.data(), static_cast<int>(png.size()));
  if (!out) return std::unexpected(std::string(SDL_GetError()));
  // The 0 keeps the stream open, so its position can still be read as the PNG's length before
  // closing.
  int saved = IMG_SavePNG_RW(surface.get(), out, 0);
  Sint64 written = SDL_RWtell(out);
  SDL_RWclose(out);
  if (saved != 0 || written <= 0) return std::unexpected(std::string(IMG_GetError()));
  png.resize(static_cast<size_t>(written));
  return png;
}

}  // namespace vk::bridge
