#include "ui/text_pieces.h"

#include <imgui.h>

namespace vk::ui {

size_t text_piece_length(std::string_view s, size_t limit) {
  if (limit == 0) limit = 1;
  if (s.size() <= limit) return s.size();
  size_t soft = s.substr(0, limit).find_last_of(" \n");
  if (soft != std::string_view::npos && soft >= limit / 2) return soft + 1;
  size_t cut = limit;
  // Back to the first byte of a character (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut > 0 ? cut : limit;
}

void text_unformatted(std::string_view s) {
  do {
    size_t n = text_piece_length(s);
    ImGui::TextUnformatted(s.data(), s.data() + n);
    s.remove_prefix(n);
  } while (!s.empty());
}

}  // namespace vk::ui
