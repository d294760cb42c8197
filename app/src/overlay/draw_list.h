// The UI thread's overlay draw list, which the draw functions fill while the
// frame step collects, and the frame cache, which remembers the last frame
// painted completely so that an unchanged overlay is not painted again.
// Both are thread-local: a draw call on another thread is dropped.
#pragma once

#include <vector>

#include "overlay/draw_command.h"
#include "vk/platform/window_queries.h"

namespace vk::overlay {

// A rectangle in screen pixels (left, top, right, bottom).
using ScreenRect = platform::ScreenRect;

// Drops whatever the list held and starts collecting.
void overlay_draw_list_start();
// Appends while collecting; otherwise the command is dropped silently.
void overlay_draw_list_push(OverlayDrawCommand command);
// The collected commands (empty when none was collecting); stops collecting.
std::vector<OverlayDrawCommand> overlay_draw_list_take();

// True when the cache is valid, holds the same rectangle and equal commands,
// and none of the commands is a GIF image.
bool overlay_frame_cache_matches(const ScreenRect& rect, const std::vector<OverlayDrawCommand>& commands);
// The commands of the last complete present when the cache is valid and holds
// the rectangle; otherwise null. Valid until the cache changes.
const std::vector<OverlayDrawCommand>* overlay_frame_cache_shown(const ScreenRect& rect);
void overlay_frame_cache_store(std::vector<OverlayDrawCommand> commands, bool valid, const ScreenRect& rect);
void overlay_frame_cache_clear();

}  // namespace vk::overlay
