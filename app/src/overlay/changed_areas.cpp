#include "overlay/changed_areas.h"

#include <algorithm>

namespace vk::overlay {
namespace {

int64_t area(const PixelBox& b) { return b.empty() ? 0 : static_cast<int64_t>(b.right - b.left) * (b.bottom - b.top); }

PixelBox joined(const PixelBox& a, const PixelBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return PixelBox{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

// Boxes whose joint box wastes little are sent as one: each put has a cost
// of its own, worth about this many pixels.
constexpr int64_t kPutCost = 16 * 1024;
constexpr size_t kMaxAreas = 16;

void add(std::vector<PixelBox>& areas, PixelBox box) {
  if (box.empty()) return;
  // Merging can make a box that now meets others: merge until none does.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < areas.size(); ++i) {
      PixelBox j = joined(areas[i], box);
      if (area(j) <= area(areas[i]) + area(box) + kPutCost) {
        box = j;
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
    }
  }
  areas.push_back(box);
  if (areas.size() > kMaxAreas) {  // many small changes: one box, and the work stays bounded
    PixelBox all;
    for (const auto& a : areas) all = joined(all, a);
    areas = {all};
  }
}

}  // namespace

std::vector<PixelBox> overlay_changed_areas(const std::vector<OverlayDrawCommand>& before,
                                            std::span<const PixelBox> before_boxes,
                                            const std::vector<OverlayDrawCommand>& now,
                                            std::span<const PixelBox> now_boxes, int width, int height) {
  const PixelBox whole{0, 0, width, height};
  if (before_boxes.size() != before.size() || now_boxes.size() != now.size()) return {whole};
  // The commands alike at both ends stay; what lies between changed.
  size_t head = 0;
  while (head < before.size() && head < now.size() && before[head] == now[head]) ++head;
  size_t tail = 0;
  while (tail < before.size() - head && tail < now.size() - head &&
         before[before.size() - 1 - tail] == now[now.size() - 1 - tail]) {
    ++tail;
  }
  std::vector<PixelBox> areas;
  for (size_t i = head; i < before.size() - tail; ++i) add(areas, before_boxes[i]);
  for (size_t i = head; i < now.size() - tail; ++i) add(areas, now_boxes[i]);
  for (size_t i = 0; i < now.size(); ++i) {
    if (draw_command_is_gif(now[i])) add(areas, now_boxes[i]);
  }
  for (auto& a : areas) {
    a = PixelBox{std::max(a.left, 0), std::max(a.top, 0), std::min(a.right, width), std::min(a.bottom, height)};
  }
  std::erase_if(areas, [](const PixelBox& a) { return a.empty(); });
  return areas;
}

}  // namespace vk::overlay
