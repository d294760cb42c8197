// A small colour scheme taken from an image (to theme a panel after an album
// cover, say): ten colours as "#rrggbb" texts, worked out on a 48 x 48 copy
// of the picture, so the cost past decoding does not grow with its size.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace vk::ui {

// The colour names, in the order plugins see them.
inline constexpr std::array<const char*, 10> kPaletteNames = {"average", "dominant", "vibrant", "base", "grad1",
                                                              "grad2",   "light",    "dark",    "text", "accent"};

// The texts by the order of kPaletteNames.
using ImagePalette = std::array<std::string, 10>;

// Side of the square every image is resampled to before the analysis.
inline constexpr int kPaletteSide = 48;

// The palette of the image file; none when it cannot be read or decoded. The
// format comes from the content, else from the extension; alpha is dropped.
std::optional<ImagePalette> image_palette_analysis(const std::filesystem::path& path);

// The analysis itself over packed 8-bit RGB pixels (three bytes each); none
// for no pixels.
std::optional<ImagePalette> palette_of_pixels(std::span<const uint8_t> rgb);

}  // namespace vk::ui
