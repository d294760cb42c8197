/*
 * Decodes, checks, trims, cuts and compares UTF-8 text held as plain bytes. One routine measures
 * the well-formed sequence at a position, and the validity check, the decoder and the lossy copy
 * build on it; trimming and counting then step through the decoder. Functions that return a
 * string_view point into the caller's text, so that text must outlive the result. The case helpers
 * change ASCII letters only, apart from two special characters in the last function.
 */
#include "utils/text.h"

#include <algorithm>
#include <limits>

namespace vk::text {

namespace {

// Length of the well-formed sequence at s[i], or 0 when it is not one.
size_t utf8_seq_len(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  // The bounds test comes first, so a sequence cut off by the end of the text counts as ill-formed
  // instead of being read past the end.
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  // Leads 0xC0 and 0xC1 are left out because they could only spell values below 0x80, which take
  // one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // F0 followed by less than 90 would be an overlong form of a value below U+10000; on the next
    // line, F4 followed by 90 or more would exceed U+10FFFF.
    if (b0 == 0xF0 && b1 < 0x90) return 0;
    if (b0 == 0xF4 && b1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Needs i < s.size(), since the lead byte is read unchecked. i moves forward by at least one on
// every path, which is what ends the loops built on this function.
char32_t utf8_next(std::string_view s, size_t& i) {
  size_t n = utf8_seq_len(s, i);
  if (n == 0) {
    ++i;
    return 0xFFFD;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + i);
  char32_t c = 0;
  switch (n) {
    case 1: c = p[0]; break;
    // The lead gives its low bits and each continuation byte six more: C3 A9 becomes (0x03 << 6) |
    // 0x29 = 0xE9.
    case 2: c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu); break;
    case 3: c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu); break;
    default: c = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu); break;
  }
  i += n;
  return c;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (size_t n = utf8_seq_len(s, i); n != 0) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    // Skip the lead byte and the continuation bytes that still fitted it.
    const auto b0 = static_cast<unsigned char>(s[i]);
    // How many continuation bytes this lead calls for; 0 for a byte that cannot start a longer
    // sequence, which is then replaced alone.
    size_t need = b0 >= 0xC2 && b0 <= 0xDF ? 1 : b0 >= 0xE0 && b0 <= 0xEF ? 2 : b0 >= 0xF0 && b0 <= 0xF4 ? 3 : 0;
    size_t j = i + 1;
    for (size_t k = 0; k < need && j < s.size(); ++k, ++j) {
      const auto b = static_cast<unsigned char>(s[j]);
      // The first continuation byte has a narrower range after four of the leads, matching the
      // checks in utf8_seq_len. For E2 82 41, 82 fits and 41 does not, so one U+FFFD replaces E2
      // 82 and the loop resumes at 41.
      unsigned char lo = 0x80, hi = 0xBF;
      if (k == 0 && b0 == 0xE0) lo = 0xA0;
      if (k == 0 && b0 == 0xED) hi = 0x9F;
      if (k == 0 && b0 == 0xF0) lo = 0x90;
      if (k == 0 && b0 == 0xF4) hi = 0x8F;
      if (b < lo || b > hi) break;
    }
    out += "\xEF\xBF\xBD";
    i = j;
  }
  return out;
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = 9223372036854775807ULL;
  // The negative range reaches one further than the positive one, so the limit depends on the
  // sign.
  const std::uint64_t limit = negative ? kMax + 1 : kMax;
  std::uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the product cannot wrap. With 922337203685477580 read so far
    // and the positive limit, a next digit 7 passes (the quotient is the same number), while 8
    // lowers the quotient to ...579 and gives none.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // The lowest value is returned by name because its magnitude does not fit a signed 64-bit number
  // and so could not be converted first and negated after.
  return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

std::optional<std::uint16_t> parse_decimal_u16(std::string_view s) {
  // Turning the minus away here also refuses "-0", and leaves only the upper bound to check below.
  if (s.starts_with('-')) return std::nullopt;
  auto n = parse_decimal_i64(s);
  if (!n || *n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: {
        // Other control characters would break the message's lines.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (b >= 0x10) out += kHex[b >> 4];
          out += kHex[b & 0xf];
          out += '}';
        } else {
          out += c;
        }
      }
    }
  }
  return out + "\"";
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> lines;
  while (!s.empty()) {
    size_t nl = s.find('\n');
    lines.push_back(s.substr(0, nl));
    // Once the rest is empty the loop ends, so "a\n" gives one line, while "a\n\nb" gives three
    // with an empty one between.
    s = nl == std::string_view::npos ? std::string_view{} : s.substr(nl + 1);
  }
  return lines;
}

// Takes a valid code point, as surrogates and values above U+10FFFF are not filtered out. U+20AC
// falls in the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_start(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t next = i;
    char32_t c = utf8_next(s, next);
    // An invalid byte decodes to U+FFFD, which is not a space, so trimming stops there and keeps
    // the byte.
    if (!is_unicode_space(c)) break;
    i = next;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  // Walk forward, remembering where the last non-space character ended.
  size_t end = 0;
  // Text made only of spaces leaves end at 0 and yields an empty view.
  for (size_t i = 0; i < s.size();) {
    char32_t c = utf8_next(s, i);
    if (!is_unicode_space(c)) end = i;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string_view utf8_cut(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte to be dropped. If it is a continuation byte the cut would split a
  // character, so the cut moves back to that character's lead: a two-byte character cut at 1
  // leaves nothing.
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) utf8_next(s, i);
  return n;
}

std::string_view utf8_prefix_chars(std::string_view s, size_t max_chars) {
  size_t i = 0;
  for (size_t n = 0; n < max_chars && i < s.size(); ++n) utf8_next(s, i);
  return s.substr(0, i);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  // The sizes must match first, because this form of std::equal reads as many bytes from b as a
  // has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool istarts_with_ascii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

bool icontains_ascii(std::string_view haystack, std::string_view needle) {
  // std::search answers an empty needle with the start, which is also the end of an empty
  // haystack; without this test that pair would give false.
  if (needle.empty()) return true;
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
  return it != haystack.end();
}

std::string lower_for_ascii_match(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.substr(i).starts_with("\u212A")) {  // KELVIN SIGN
      out.push_back('k');
      i += 3;
    } else if (s.substr(i).starts_with("\u0130")) {  // LATIN CAPITAL LETTER I WITH DOT ABOVE
      out += "i\u0307";
      i += 2;
    } else {
      out.push_back(ascii_lower(s[i]));
      ++i;
    }
  }
  return out;
}

}  // namespace vk::text
