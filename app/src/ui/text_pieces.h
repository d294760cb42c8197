// Text of any length through Dear ImGui. Debian's ImGui indexes vertices with
// 16 bits, and one wrapped text call of some 16,000 glyphs overflows its draw
// list and aborts the program; plugins and files supply texts of any length,
// so long texts are handed over in pieces that each stay well below that.
#pragma once

#include <cstddef>
#include <string_view>

namespace vk::ui {

// Bytes per piece: at most four vertices a byte, half the 16-bit range.
inline constexpr size_t kTextPieceBytes = 8192;

// The length of the first piece of s: all of it when short, else a cut at a
// space or a line end in the piece's second half, else at the last whole
// UTF-8 character, never 0 for a non-empty text.
size_t text_piece_length(std::string_view s, size_t limit = kTextPieceBytes);

// ImGui::TextUnformatted for a text of any length: one call per piece, each
// on its own line after the first.
void text_unformatted(std::string_view s);

}  // namespace vk::ui
