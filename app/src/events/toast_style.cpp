/*
 * Renders a toast's style as one line of text and cuts long toast text. Absent fields print as
 * None, present ones as Some(...).
 */
#include "events/toast_style.h"

#include <fmt/format.h>

#include "formats/toml_writer.h"
#include "utils/text.h"

namespace vk::events {

namespace {

std::string colour_debug(const std::optional<Rgba>& c) {
  if (!c) return "None";
  return fmt::format("Some([{}, {}, {}, {}])", c->r, c->g, c->b, c->a);
}

}  // namespace

std::string toast_style_debug(const ToastStyle& s) {
  std::string duration = s.duration ? "Some(" + toml::format_f32(*s.duration) + ")" : "None";
  std::string image = "None";
  if (s.image) {
    // Quoting can fail, and the placeholder then keeps the rest of the record printable.
    auto quoted = toml::format_string(*s.image);
    image = "Some(" + (quoted ? *quoted : std::string("<not UTF-8>")) + ")";
  }
  return fmt::format("ToastStyle {{ accent: {}, background: {}, text: {}, duration: {}, image: {} }}",
                     colour_debug(s.accent), colour_debug(s.background), colour_debug(s.text), duration, image);
}

// The result is a view, so it must not outlive the caller's text.
std::string_view truncate_toast_text(std::string_view text) {
  return text::utf8_prefix_chars(text, kToastTextMaxChars);
}

}  // namespace vk::events
