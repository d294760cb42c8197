// Golden images for the executor: the painter's frame compared with a PNG
// under tests/fixtures/overlay/ within a small tolerance per channel.
// VK_UPDATE_GOLDEN=1 writes the PNGs instead (look at them before committing).
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "overlay/painter.h"

namespace vk::overlay::test {

::testing::AssertionResult matches_golden(OverlayPainter& painter, std::string_view name, int tolerance = 6);

// A pixel of the frame with straight alpha.
Rgba pixel_at(OverlayPainter& painter, int x, int y);

// The frame's raw words, for comparing two frames exactly.
std::vector<uint32_t> frame_words(OverlayPainter& painter);

// Writes the frame as a PNG (for looking at it).
void write_png(OverlayPainter& painter, const std::string& path);

}  // namespace vk::overlay::test
