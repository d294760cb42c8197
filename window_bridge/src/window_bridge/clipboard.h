// The system clipboard as the bridge reads and writes it: text through SDL,
// images as PNG through a selection owner of the bridge's own (SDL's
// clipboard carries text only). Failures are logged, never thrown.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vk::bridge {

// RGBA8 pixels, row-major.
struct ClipboardImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

class BridgeClipboard {
 public:
  // The clipboard's text; none (with an error line) when it cannot be read.
  std::optional<std::string> get_text();
  void set_text(const std::string& text);
  // Offers the image to other programs as image/png until something else
  // takes the clipboard. `display` is the X display the windows are on.
  void set_image(const std::string& display, const ClipboardImage& image);
};

// The image as a PNG file's bytes; fails when it is not width x height RGBA pixels.
std::expected<std::string, std::string> encode_png(const ClipboardImage& image);

// Makes the PNG the clipboard's content on the display, as image/png: a
// thread of the bridge's own owns the selection and answers requests for
// it, in pieces when the image is large. Fails when the display cannot be
// reached or the selection not taken.
std::expected<void, std::string> offer_clipboard_png(const std::string& display, std::string png);

}  // namespace vk::bridge
