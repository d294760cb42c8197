/*
 * Defines when two commands count as the same picture and which ones are animated, the two tests
 * the frame cache makes before a paint is skipped.
 */
#include "overlay/draw_command.h"

#include "utils/text.h"

namespace vk::overlay {

namespace cmd {

bool CaptureImage::operator==(const CaptureImage& o) const {
  // A missing frame becomes nullopt, so two commands without one match, but neither equals a
  // command whose frame has seq 0.
  auto seq_of = [](const std::shared_ptr<const CaptureFrame>& f) { return f ? std::optional(f->seq) : std::nullopt; };
  return capture_id == o.capture_id && frame_seq == o.frame_seq && x == o.x && y == o.y && w == o.w && h == o.h &&
         opacity == o.opacity && seq_of(frame) == seq_of(o.frame);
}

}  // namespace cmd

bool overlay_draw_lists_equal(const std::vector<OverlayDrawCommand>& a, const std::vector<OverlayDrawCommand>& b) {
  return a == b;
}

bool draw_command_is_gif(const OverlayDrawCommand& command) {
  const auto* image = std::get_if<cmd::Image>(&command);
  if (!image || image->path.size() < 4) return false;
  return text::iequals_ascii(std::string_view(image->path).substr(image->path.size() - 4), ".gif");
}

}  // namespace vk::overlay
