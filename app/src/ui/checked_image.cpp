#include "ui/checked_image.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>

#include <algorithm>
#include <climits>

namespace vk::ui {

namespace {

// The decoder of the one kind: the general loader would try every decoder in
// turn, and one of them could take bytes the check read as another kind.
SDL_Surface* load_kind(SDL_RWops* rw, formats::ImageKind kind) {
  switch (kind) {
    case formats::ImageKind::png: return IMG_LoadPNG_RW(rw);
    case formats::ImageKind::jpeg: return IMG_LoadJPG_RW(rw);
    case formats::ImageKind::webp: return IMG_LoadWEBP_RW(rw);
    case formats::ImageKind::bmp: return IMG_LoadBMP_RW(rw);
    case formats::ImageKind::ico: return IMG_LoadICO_RW(rw);
    case formats::ImageKind::gif: return IMG_LoadGIF_RW(rw);
    case formats::ImageKind::tga: return IMG_LoadTGA_RW(rw);
    case formats::ImageKind::svg: return IMG_LoadSVG_RW(rw);
  }
  return nullptr;
}

}  // namespace

void SurfaceFree::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

Result<Surface> load_checked_surface(std::string_view bytes, std::optional<std::pair<int, int>> vector_size,
                                     formats::ImageCheck check) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return fail("the image file is too large");
  auto header = formats::check_image_header(bytes, check);
  if (!header) return std::unexpected(header.error());
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return fail(SDL_GetError());
  Surface loaded;
  if (header->kind == formats::ImageKind::svg) {
    // Drawn no larger than the checked size: the decoder scales the picture to fit.
    int width = static_cast<int>(header->width), height = static_cast<int>(header->height);
    if (vector_size) {
      const auto side = static_cast<int>(std::min(check.max_side, formats::kMaxImageSide));
      width = std::max(1, vector_size->first);
      height = std::max(1, vector_size->second);
      if (width > side || height > side ||
          static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > formats::kMaxImagePixels) {
        SDL_RWclose(rw);
        return fail(fmt::format("the image is asked for at {} x {} pixels, more than an image may have", width, height));
      }
    }
    loaded.reset(IMG_LoadSizedSVG_RW(rw, width, height));
    SDL_RWclose(rw);
  } else {
    loaded.reset(load_kind(rw, header->kind));
    SDL_RWclose(rw);
  }
  if (!loaded || loaded->w <= 0 || loaded->h <= 0) return fail(fmt::format("the image does not decode: {}", IMG_GetError()));
  return loaded;
}

}  // namespace vk::ui
