// The input of one frame that Dear ImGui has no place for: touches,
// gestures, the input method's composition, raw mouse motion, dropped files,
// screenshots and the desktop's light or dark theme. The bridge collects it
// between frames and hands it over with the rest of the frame's input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "window_bridge/viewport.h"

namespace vk::bridge {

enum class TouchPhase { start, move, end, cancel };

namespace input {
struct Touch {
  uint64_t device_id;  // a stable hash of the touch device's id
  uint64_t touch_id;
  TouchPhase phase;
  Vec2 pos;  // points
  std::optional<float> force;  // 0 to 1
};
// Pinch: the factor the view should scale by.
struct Zoom {
  float factor;
};
// Turn, in radians, clockwise on screen.
struct Rotate {
  float radians;
};
// The mouse's own motion, unscaled, also where the pointer cannot follow
// (its cursor held in place).
struct MouseMoved {
  Vec2 delta;
};
// The text the input method is composing, with its cursor as a range of
// character indexes.
struct ImePreedit {
  std::string text;
  std::optional<std::pair<size_t, size_t>> cursor;
};
// The window as it showed after a screenshot command.
struct Screenshot {
  uint64_t user_data;
  int width;
  int height;
  std::vector<uint8_t> rgba;
};
}  // namespace input

using InputEvent = std::variant<input::Touch, input::Zoom, input::Rotate, input::MouseMoved, input::ImePreedit,
                                input::Screenshot>;

struct DroppedFile {
  std::optional<std::string> path;
  std::string name;
  std::string mime;
};

struct FrameInput {
  std::vector<InputEvent> events;
  std::vector<DroppedFile> dropped_files;
  std::optional<Theme> system_theme;
};

}  // namespace vk::bridge
