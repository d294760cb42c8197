// Pictures of other programs' windows: the desktop's windows a plugin may
// capture, and a capturer (one per capture thread, with its own display
// connection) that copies one window's picture, scaled to fit 1920 x 1080.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vk/platform/window_queries.h"

namespace vk::platform {

// A shown (or minimised) top-level window with a title.
struct DesktopWindow {
  WindowId id = 0;
  std::string title;
  std::optional<std::uint32_t> pid;
};

// The managed top-level windows that are shown or minimised and have a
// title, in the window manager's order; empty without a display.
std::vector<DesktopWindow> list_desktop_windows();

// One window as the listing would give it; none when it is gone, hidden or
// untitled.
std::optional<DesktopWindow> describe_desktop_window(WindowId id);

// One picture: BGRA bytes, alpha 255, rows top to bottom.
struct CapturedPicture {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a W x H window is captured at: scaled down (never up) to fit
// 1920 x 1080, keeping its shape, each side at least 1.
ScreenSize capture_frame_size(std::uint32_t width, std::uint32_t height);

// Scales BGRA pixels: bilinear down to half size, averaging areas below.
void scale_bgra(std::span<const std::uint8_t> src, std::uint32_t src_width, std::uint32_t src_height,
                std::uint32_t src_stride, std::span<std::uint8_t> dst, std::uint32_t width, std::uint32_t height);

class WindowCapturer {
 public:
  virtual ~WindowCapturer() = default;
  // The window's process while it exists and is shown or minimised; none
  // once it is gone or hidden (a process may state no id: then 0).
  virtual std::optional<std::uint32_t> shown_window_process() = 0;
  // One picture of the window, with the mouse cursor drawn in when asked;
  // none when this pass failed (a minimised window has no picture).
  virtual std::optional<CapturedPicture> capture(bool cursor) = 0;
};

// A capturer of the window with a display connection of its own; null
// without a display.
std::unique_ptr<WindowCapturer> open_window_capturer(WindowId id);

}  // namespace vk::platform
