// Toast records: the style a plugin may give a toast and the cut of an
// over-long toast text. The anchor position setting (ToastPos) lives with the
// configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/colour.h"

namespace vk::events {

using ui::Rgba;

struct ToastStyle {
  std::optional<Rgba> accent;
  std::optional<Rgba> background;
  std::optional<Rgba> text;
  std::optional<float> duration;     // the plugin's number, carried unchanged
  std::optional<std::string> image;  // full path inside the plugin's assets folder

  bool operator==(const ToastStyle&) const = default;
};

// The record for logs: "ToastStyle { accent: Some([255, 128, 0, 255]), background: None, ... }".
std::string toast_style_debug(const ToastStyle& style);

inline constexpr size_t kToastTextMaxChars = 2000;

// The text itself when it holds at most 2000 characters, else its first 2000
// characters; never cuts inside a character.
std::string_view truncate_toast_text(std::string_view text);

}  // namespace vk::events
