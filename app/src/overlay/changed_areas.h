// Which parts of an overlay frame can differ from the frame before it, so a
// present sends only those. Every frame is painted whole; a command that is
// equal and at the same place in the order paints the same pixels as before
// over the same pixels, unless something under or over it changed, which
// then lies in a changed command's box.
#pragma once

#include <span>
#include <vector>

#include "overlay/draw_command.h"
#include "overlay/painter.h"

namespace vk::overlay {

// The areas of a width x height frame painted from `now` that can differ from
// the one painted from `before`, given the boxes each frame's commands
// painted in (one per command; otherwise the whole frame). A changed run of
// commands counts with its boxes in both frames; an animated image always
// counts. Overlapping or near areas are merged, and many become their
// bounding box. Empty: nothing changed.
std::vector<PixelBox> overlay_changed_areas(const std::vector<OverlayDrawCommand>& before,
                                            std::span<const PixelBox> before_boxes,
                                            const std::vector<OverlayDrawCommand>& now,
                                            std::span<const PixelBox> now_boxes, int width, int height);

}  // namespace vk::overlay
