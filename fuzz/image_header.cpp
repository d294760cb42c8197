// Random bytes as the header of an image from outside (a banner, a cover, a
// plugin's picture, vostel.ico). The check may never crash or pass a size
// over the limits, and what passes it never decodes to a larger picture
// than the header said.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <string_view>

#include "formats/image_header.h"
#include "require.h"
#include "ui/checked_image.h"

namespace {

void check_as(std::string_view bytes, vk::formats::ImageCheck check) {
  using namespace vk::formats;
  auto read = read_image_header(bytes, check.tga);
  auto checked = check_image_header(bytes, check);
  if (!checked) {
    require(!checked.error().message.empty());
    return;
  }
  require(read && read->kind == checked->kind && read->width == checked->width && read->height == checked->height);
  require(checked->width > 0 && checked->height > 0 && checked->width <= kMaxImageSide &&
          checked->height <= kMaxImageSide && uint64_t{checked->width} * checked->height <= kMaxImagePixels);
  // SVG is drawn at the checked size, so it cannot come out larger; its
  // decoder keeps 16 bytes of some malformed documents for good, which would
  // end every run on the first of them.
  if (checked->kind == ImageKind::svg) return;
  auto surface = vk::ui::load_checked_surface(bytes, std::nullopt, check);
  if (surface) {
    require(static_cast<uint32_t>((*surface)->w) <= checked->width);
    require(static_cast<uint32_t>((*surface)->h) <= checked->height);
  } else {
    require(!surface.error().message.empty());
  }
}

}  // namespace

// What SDL keeps for the whole process is made before the first input, so
// that it is not taken for a leak of one: its error text buffer and the
// image libraries it loads on first use.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SDL_SetError("none yet");
  IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_WEBP);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_as(bytes, {});
  check_as(bytes, {.max_side = 1024, .tga = true});
  return 0;
}
