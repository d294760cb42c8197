// Small text helpers used across the program: Unicode white-space trim,
// UTF-8 checks and cuts, ASCII case rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::text {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view s);

// True for the code points Unicode calls White_Space.
bool is_unicode_space(char32_t c);

// Removes Unicode white space from both ends (or one end) of UTF-8 text.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// The longest prefix of at most max_bytes that ends on a character boundary.
std::string_view utf8_cut(std::string_view s, size_t max_bytes);

// Number of code points (invalid bytes count one each).
size_t utf8_length(std::string_view s);

// The first max_chars code points.
std::string_view utf8_prefix_chars(std::string_view s, size_t max_chars);

// Decodes one code point at i and advances i; an invalid byte gives U+FFFD and advances one.
char32_t utf8_next(std::string_view s, size_t& i);

// The text with every ill-formed sequence replaced by U+FFFD, one for each
// maximal prefix of a sequence that could have been valid.
std::string utf8_lossy(std::string_view s);

// A signed 64-bit decimal number: an optional "+" or "-", then ASCII digits
// only; none for anything else or on overflow.
std::optional<std::int64_t> parse_decimal_i64(std::string_view s);

// An unsigned 16-bit decimal number (a port): an optional "+", then ASCII
// digits only; none for anything else or above 65535.
std::optional<std::uint16_t> parse_decimal_u16(std::string_view s);

// The text in double quotes with the escapes of a debugging print: \" \\ \n
// \r \t \0, and other control characters as \u{hex}, so it stays on one line.
std::string debug_quoted(std::string_view s);

// The text cut at each line feed, without the line feeds; a carriage return
// before one stays with its line. A final line feed starts no further line.
std::vector<std::string_view> split_lines(std::string_view s);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view s, std::string_view prefix);
bool icontains_ascii(std::string_view haystack, std::string_view needle);

// Lower-cases text as full Unicode lower-casing would, as far as a comparison
// with ASCII text can tell: A-Z, the Kelvin sign (to "k") and the capital I
// with a dot (to "i" and a combining dot) are the only characters whose lower
// case holds ASCII letters, so they are mapped and every other byte is kept.
std::string lower_for_ascii_match(std::string_view s);

}  // namespace vk::text
