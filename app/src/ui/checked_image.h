// Images from outside decoded only once their header passed the size limits,
// each by the decoder of the kind that header names, so that no other decoder
// can take bytes the check did not understand.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "formats/image_header.h"
#include "utils/error.h"

struct SDL_Surface;

namespace vk::ui {

struct SurfaceFree {
  void operator()(SDL_Surface* s) const;
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The decoded picture (the first frame of an animation). A vector image is
// drawn at `vector_size` when one is given (itself held to the limits), else
// at the size its header states. The error says why it was refused or did not decode.
Result<Surface> load_checked_surface(std::string_view bytes, std::optional<std::pair<int, int>> vector_size = {},
                                     formats::ImageCheck check = {});

}  // namespace vk::ui
