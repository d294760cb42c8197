/*
 * Keeps two pieces of per-thread state: an optional list that is engaged only from start to take,
 * and a record of the last stored frame. The optional doubles as the collecting flag, so a push
 * outside that window has nowhere to go. The record answers only while it is marked valid and for
 * the very rectangle it was stored with.
 */
#include "overlay/draw_list.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace vk::overlay {
namespace {

struct FrameCache {
  std::vector<OverlayDrawCommand> commands;
  bool valid = false;
  ScreenRect rect;
};

thread_local std::optional<std::vector<OverlayDrawCommand>> t_draw_list;
thread_local FrameCache t_frame_cache;

}  // namespace

void overlay_draw_list_start() { t_draw_list.emplace(); }

void overlay_draw_list_push(OverlayDrawCommand command) {
  if (t_draw_list) t_draw_list->push_back(std::move(command));
}

std::vector<OverlayDrawCommand> overlay_draw_list_take() {
  std::vector<OverlayDrawCommand> out;
  if (t_draw_list) out = std::move(*t_draw_list);
  // Moving out leaves the optional engaged around a moved-from vector; this reset is what ends
  // collecting.
  t_draw_list.reset();
  return out;
}

bool overlay_frame_cache_matches(const ScreenRect& rect, const std::vector<OverlayDrawCommand>& commands) {
  const FrameCache& cache = t_frame_cache;
  if (!cache.valid || cache.rect != rect) return false;
  if (std::ranges::any_of(commands, draw_command_is_gif)) return false;
  return overlay_draw_lists_equal(cache.commands, commands);
}

const std::vector<OverlayDrawCommand>* overlay_frame_cache_shown(const ScreenRect& rect) {
  const FrameCache& cache = t_frame_cache;
  return cache.valid && cache.rect == rect ? &cache.commands : nullptr;
}

void overlay_frame_cache_store(std::vector<OverlayDrawCommand> commands, bool valid, const ScreenRect& rect) {
  t_frame_cache = FrameCache{std::move(commands), valid, rect};
}

void overlay_frame_cache_clear() { t_frame_cache = FrameCache{}; }

}  // namespace vk::overlay
