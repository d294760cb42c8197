/*
 * Decodes image bytes into an SDL surface behind a header check that runs before any decoder sees
 * them. The kind found in the header then picks one of three paths: SVG is drawn at a checked
 * size, GIF goes through giflib, and the rest go to the matching SDL_image loader. The SDL stream
 * is a raw pointer that load_checked_surface closes itself on each path, while surfaces are owned
 * by the smart pointer. The paths meet in one final test that turns a missing or empty surface
 * into an error.
 */
#include "ui/checked_image.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>
#include <gif_lib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace vk::ui {

namespace {

// A read position over borrowed bytes, which must outlive the giflib handle. pos never passes the
// end, so the subtraction in read_gif_input cannot wrap.
struct GifInput {
  std::string_view bytes;
  size_t pos = 0;
};

// Hands giflib at most what is left; a short count is how it learns that the data ended. With 10
// bytes, pos 8 and size 4, it copies 2 and the next call returns 0.
int read_gif_input(GifFileType* gif, GifByteType* buf, int size) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  size_t n = std::min(static_cast<size_t>(std::max(size, 0)), in->bytes.size() - in->pos);
  std::memcpy(buf, in->bytes.data() + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

// The first frame of a GIF at its own size, by giflib: SDL_image's own GIF
// decoder frees memory it never allocated on some damaged files.
SDL_Surface* first_gif_frame(std::string_view bytes) {
  GifInput input{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&input, read_gif_input, &error);
  if (!gif) return nullptr;
  // Closes the handle on every way out below, success included.
  struct Closer {
    GifFileType* g;
    ~Closer() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } closer{gif};
  // Starts with no transparent colour; a graphics control extension met before the image replaces
  // this.
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) return nullptr;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return nullptr;
      // Every sub-block has to be read before the next record can be. The first byte of a block is
      // its length, so the data starts at block + 1.
      while (block) {
        if (code == GRAPHICS_EXT_FUNC_CODE) DGifExtensionToGCB(block[0], block + 1, &control);
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return nullptr;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return nullptr;
    const GifImageDesc& frame = gif->Image;
    // The frame's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || frame.Width <= 0 || frame.Height <= 0) return nullptr;
    Surface surface(SDL_CreateRGBSurfaceWithFormat(0, frame.Width, frame.Height, 32, SDL_PIXELFORMAT_RGBA32));
    if (!surface) return nullptr;
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    // Decodes the next line in file order and stores it at the given row, so the calls must follow
    // the order in which the file holds its rows.
    auto put_row = [&](int row) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
      // Rows are stepped by pitch, which may be larger than four bytes times the width.
      auto* out = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(row) * surface->pitch;
      for (int x = 0; x < frame.Width; ++x) {
        int index = line[static_cast<size_t>(x)];
        // An index past the colour table is drawn transparent, like the transparent colour,
        // instead of being looked up: with 4 colours, index 7 gives {0, 0, 0, 0}.
        bool shown = index != control.TransparentColor && index < map->ColorCount;
        const GifColorType& c = map->Colors[shown ? index : 0];
        out[x * 4] = shown ? c.Red : 0;
        out[x * 4 + 1] = shown ? c.Green : 0;
        out[x * 4 + 2] = shown ? c.Blue : 0;
        out[x * 4 + 3] = shown ? 255 : 0;
      }
      return true;
    };
    if (frame.Interlace) {
      // Interlaced rows come in four passes. At height 10 they are 0, 8, then 4, then 2, 6, then
      // 1, 3, 5, 7, 9.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int row = kStart[pass]; row < frame.Height; row += kStep[pass])
          if (!put_row(row)) return nullptr;
    } else {
      for (int row = 0; row < frame.Height; ++row)
        if (!put_row(row)) return nullptr;
    }
    return surface.release();
  }
}

// The decoder of the one kind: the general loader would try every decoder in
// turn, and one of them could take bytes the check read as another kind.
SDL_Surface* load_kind(SDL_RWops* rw, formats::ImageKind kind) {
  // Leaves the stream open for the caller to close.
  switch (kind) {
    case formats::ImageKind::png: return IMG_LoadPNG_RW(rw);
    case formats::ImageKind::jpeg: return IMG_LoadJPG_RW(rw);
    case formats::ImageKind::webp: return IMG_LoadWEBP_RW(rw);
    case formats::ImageKind::bmp: return IMG_LoadBMP_RW(rw);
    case formats::ImageKind::ico: return IMG_LoadICO_RW(rw);
    case formats::ImageKind::gif: return nullptr;  // first_gif_frame
    case formats::ImageKind::tga: return IMG_LoadTGA_RW(rw);
    case formats::ImageKind::svg: return IMG_LoadSVG_RW(rw);
  }
  return nullptr;
}

}  // namespace

void SurfaceFree::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }

Result<Surface> load_checked_surface(std::string_view bytes, std::optional<std::pair<int, int>> vector_size,
                                     formats::ImageCheck check) {
  // SDL takes the length as an int, so a larger size would not survive the cast below.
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
      // A requested side of zero or less is raised to one pixel before the limits are tested.
      width = std::max(1, vector_size->first);
      height = std::max(1, vector_size->second);
      // Multiplied in 64 bits because two int sides can overflow an int: 50000 x 50000 is
      // 2,500,000,000.
      if (width > side || height > side ||
          static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > formats::kMaxImagePixels) {
        SDL_RWclose(rw);
        return fail(fmt::format("the image is asked for at {} x {} pixels, more than an image may have", width, height));
      }
    }
    loaded.reset(IMG_LoadSizedSVG_RW(rw, width, height));
    SDL_RWclose(rw);
  } else if (header->kind == formats::ImageKind::gif) {
    SDL_RWclose(rw);
    loaded.reset(first_gif_frame(bytes));
  } else {
    loaded.reset(load_kind(rw, header->kind));
    SDL_RWclose(rw);
  }
  if (!loaded || loaded->w <= 0 || loaded->h <= 0) return fail(fmt::format("the image does not decode: {}", IMG_GetError()));
  return loaded;
}

}  // namespace vk::ui
