#include "formats/image_header.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace vk::formats {
namespace {

constexpr std::string_view kKnownKinds = "a PNG, JPEG, WebP, BMP, ICO, GIF or SVG image";

struct Size {
  uint64_t width = 0;
  uint64_t height = 0;
};

// Reading of fixed-width numbers; none past the end of the bytes.
struct Bytes {
  std::string_view data;

  bool has(size_t at, size_t n) const { return at <= data.size() && n <= data.size() - at; }
  uint32_t u8(size_t at) const { return static_cast<unsigned char>(data[at]); }
  std::optional<uint32_t> le16(size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return u8(at) | u8(at + 1) << 8;
  }
  std::optional<uint32_t> be16(size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return u8(at) << 8 | u8(at + 1);
  }
  std::optional<uint32_t> le24(size_t at) const {
    if (!has(at, 3)) return std::nullopt;
    return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16;
  }
  std::optional<uint32_t> le32(size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24;
  }
  std::optional<uint32_t> be32(size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return u8(at) << 24 | u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3);
  }
  bool starts(size_t at, std::string_view text) const { return has(at, text.size()) && data.substr(at, text.size()) == text; }
};

// A signed 32-bit field as a size: its magnitude (decoders flip rows on the sign).
uint64_t magnitude(uint32_t field) {
  auto v = static_cast<int64_t>(static_cast<int32_t>(field));
  return static_cast<uint64_t>(v < 0 ? -v : v);
}

std::unexpected<Error> cut_short(std::string_view kind) { return fail(fmt::format("the {} image's header is cut short", kind)); }

Result<Size> png_size(Bytes b) {
  // The first chunk is IHDR: width and height, big-endian.
  if (!b.starts(12, "IHDR")) return cut_short("PNG");
  auto w = b.be32(16), h = b.be32(20);
  if (!w || !h) return cut_short("PNG");
  return Size{*w, *h};
}

Result<Size> jpeg_size(Bytes b) {
  // Markers up to the first start of frame, which holds the size.
  size_t at = 2;
  while (b.has(at, 1)) {
    if (b.u8(at) != 0xFF) return fail("the JPEG image's markers are damaged");
    while (b.has(at, 1) && b.u8(at) == 0xFF) ++at;  // fill bytes
    if (!b.has(at, 1)) break;
    uint32_t marker = b.u8(at++);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) break;                            // end, or data before any frame
    auto length = b.be16(at);
    if (!length || *length < 2) break;
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      auto h = b.be16(at + 3), w = b.be16(at + 5);
      if (!w || !h) break;
      return Size{*w, *h};
    }
    at += *length;
  }
  return cut_short("JPEG");
}

Result<Size> webp_size(Bytes b) {
  if (b.starts(12, "VP8 ")) {
    // A key frame's start code, then 14-bit width and height.
    if (!b.has(23, 7) || b.u8(23) != 0x9D || b.u8(24) != 0x01 || b.u8(25) != 0x2A) return cut_short("WebP");
    return Size{*b.le16(26) & 0x3FFF, *b.le16(28) & 0x3FFF};
  }
  if (b.starts(12, "VP8L")) {
    auto bits = b.le32(21);
    if (!b.has(20, 1) || b.u8(20) != 0x2F || !bits) return cut_short("WebP");
    return Size{(*bits & 0x3FFF) + 1, ((*bits >> 14) & 0x3FFF) + 1};
  }
  if (b.starts(12, "VP8X")) {
    // The canvas: every frame lies inside it.
    auto w = b.le24(24), h = b.le24(27);
    if (!w || !h) return cut_short("WebP");
    return Size{uint64_t{*w} + 1, uint64_t{*h} + 1};
  }
  return cut_short("WebP");
}

// A bitmap information header at `at`: the core form has 16-bit sizes, the
// later ones signed 32-bit sizes.
std::optional<Size> dib_size(Bytes b, size_t at) {
  auto header = b.le32(at);
  if (!header) return std::nullopt;
  if (*header == 12) {
    auto w = b.le16(at + 4), h = b.le16(at + 6);
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
  }
  if (*header < 16) return std::nullopt;
  auto w = b.le32(at + 4), h = b.le32(at + 8);
  if (!w || !h) return std::nullopt;
  return Size{magnitude(*w), magnitude(*h)};
}

Result<Size> bmp_size(Bytes b) {
  if (auto size = dib_size(b, 14)) return *size;
  return cut_short("BMP");
}

Result<Size> ico_size(Bytes b) {
  // Every entry counts, both as the directory states it and as its own
  // header does, since the decoder may pick any of them.
  uint32_t count = *b.le16(4);
  if (count == 0) return fail("the ICO image holds no picture");
  Size most;
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = 6 + size_t{i} * 16;
    auto offset = b.le32(entry + 12);
    if (!offset) return cut_short("ICO");
    uint64_t w = b.u8(entry) == 0 ? 256 : b.u8(entry), h = b.u8(entry + 1) == 0 ? 256 : b.u8(entry + 1);
    Size own;
    if (b.starts(*offset, "\x89PNG\r\n\x1a\n")) {
      auto png = png_size(Bytes{b.data.substr(*offset)});
      if (!png) return png;
      own = *png;
    } else if (auto dib = dib_size(b, *offset)) {
      // The height counts the colour rows and the mask rows.
      own = Size{dib->width, (dib->height + 1) / 2};
    } else {
      return cut_short("ICO");
    }
    most.width = std::max({most.width, w, own.width});
    most.height = std::max({most.height, h, own.height});
  }
  return most;
}

// Sub-blocks up to their terminator; the offset after it, none when cut short.
std::optional<size_t> skip_sub_blocks(Bytes b, size_t at) {
  while (b.has(at, 1)) {
    uint32_t n = b.u8(at);
    at += 1 + n;
    if (n == 0) return at;
  }
  return std::nullopt;
}

Result<Size> gif_size(Bytes b) {
  auto sw = b.le16(6), sh = b.le16(8);
  if (!sw || !sh || !b.has(10, 3)) return cut_short("GIF");
  Size most{*sw, *sh};
  size_t at = 13;
  if (b.u8(10) & 0x80) at += size_t{3} << ((b.u8(10) & 7) + 1);
  // Each frame has a size of its own, which a decoder may take whole.
  while (b.has(at, 1)) {
    uint32_t block = b.u8(at);
    if (block == 0x3B) break;
    if (block == 0x21) {
      auto next = skip_sub_blocks(b, at + 2);
      if (!next) break;
      at = *next;
    } else if (block == 0x2C) {
      auto w = b.le16(at + 5), h = b.le16(at + 7);
      if (!w || !h || !b.has(at + 9, 1)) break;
      // A decoder reads no data for a frame without pixels, and would take
      // the data that follows for blocks of its own.
      if (*w == 0 || *h == 0) return fail("the GIF image has a frame without pixels");
      most.width = std::max<uint64_t>(most.width, *w);
      most.height = std::max<uint64_t>(most.height, *h);
      uint32_t flags = b.u8(at + 9);
      at += 10;
      if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);
      auto next = skip_sub_blocks(b, at + 1);  // after the code size
      if (!next) break;
      at = *next;
    } else {
      // A decoder skips a byte that starts no block and reads on.
      ++at;
    }
  }
  return most;
}

// An SVG length in pixels (96 to the inch); none for a relative one.
std::optional<double> svg_length(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
  std::string_view unit(end, static_cast<size_t>(text.data() + text.size() - end));
  while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t' || unit.back() == '\n' || unit.back() == '\r'))
    unit.remove_suffix(1);
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"", 1}, {"px", 1}, {"pt", 96.0 / 72}, {"pc", 16}, {"mm", 96 / 25.4}, {"cm", 96 / 2.54}, {"in", 96}};
  for (const auto& [name, scale] : kUnits) {
    if (unit == name) return value * scale;
  }
  return std::nullopt;
}

// The value of an attribute of the tag text, quoted with either quote.
std::optional<std::string_view> svg_attribute(std::string_view tag, std::string_view name) {
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string_view::npos) {
    size_t after = at + name.size();
    bool starts = at > 0 && std::string_view(" \t\r\n").find(tag[at - 1]) != std::string_view::npos;
    at = after;
    if (!starts) continue;
    while (after < tag.size() && std::string_view(" \t\r\n").find(tag[after]) != std::string_view::npos) ++after;
    if (after >= tag.size() || tag[after] != '=') continue;
    ++after;
    while (after < tag.size() && std::string_view(" \t\r\n").find(tag[after]) != std::string_view::npos) ++after;
    if (after >= tag.size() || (tag[after] != '"' && tag[after] != '\'')) continue;
    size_t close = tag.find(tag[after], after + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return tag.substr(after + 1, close - after - 1);
  }
  return std::nullopt;
}

std::optional<double> pixels_up(std::optional<double> v) {
  if (!v || !(*v > 0)) return std::nullopt;
  return std::ceil(*v);
}

// The size the root element states: its width and height, else its view box.
Result<Size> svg_size(std::string_view text, size_t root) {
  size_t end = root;
  char quote = 0;
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (end >= text.size()) return cut_short("SVG");
  std::string_view tag = text.substr(root, end - root);
  auto width = pixels_up(svg_length(svg_attribute(tag, "width").value_or("")));
  auto height = pixels_up(svg_length(svg_attribute(tag, "height").value_or("")));
  if (!width || !height) {
    // "min-x min-y width height", separated by blanks or commas.
    std::string box(svg_attribute(tag, "viewBox").value_or(""));
    std::replace(box.begin(), box.end(), ',', ' ');
    double v[4];
    int n = 0;
    std::string_view rest(box);
    while (n < 4) {
      while (!rest.empty() && std::string_view(" \t\r\n").find(rest.front()) != std::string_view::npos) rest.remove_prefix(1);
      auto [next, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v[n]);
      if (ec != std::errc{} || !std::isfinite(v[n])) break;
      rest.remove_prefix(static_cast<size_t>(next - rest.data()));
      ++n;
    }
    if (n == 4) {
      width = pixels_up(v[2]);
      height = pixels_up(v[3]);
    }
  }
  if (!width || !height) return fail("the SVG image states no size in pixels");
  // Saturated: anything this large is refused by the limits anyway.
  constexpr double kMost = 1e12;
  return Size{static_cast<uint64_t>(std::min(*width, kMost)), static_cast<uint64_t>(std::min(*height, kMost))};
}

// Where the root element of an SVG document begins, as the SVG decoder
// recognises one: "<svg" within its first 4,096 bytes.
std::optional<size_t> svg_root(std::string_view bytes) {
  size_t at = bytes.substr(0, 4096).find("<svg");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

Result<Size> tga_size(Bytes b) {
  // Colour-mapped, true-colour or grey, plain or run-length coded.
  auto w = b.le16(12), h = b.le16(14);
  if (!w || !h || !b.has(16, 1)) return cut_short("TGA");
  uint32_t type = b.u8(2);
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return fail(fmt::format("not {}", kKnownKinds));
  return Size{*w, *h};
}

Result<ImageHeader> with_kind(ImageKind kind, Result<Size> size) {
  if (!size) return std::unexpected(size.error());
  constexpr uint64_t kMost = UINT32_MAX;
  return ImageHeader{kind, static_cast<uint32_t>(std::min(size->width, kMost)),
                     static_cast<uint32_t>(std::min(size->height, kMost))};
}

}  // namespace

Result<ImageHeader> read_image_header(std::string_view bytes, bool tga) {
  Bytes b{bytes};
  if (b.starts(0, "\x89PNG\r\n\x1a\n")) return with_kind(ImageKind::png, png_size(b));
  if (b.has(0, 3) && b.u8(0) == 0xFF && b.u8(1) == 0xD8 && b.u8(2) == 0xFF) return with_kind(ImageKind::jpeg, jpeg_size(b));
  if (b.starts(0, "RIFF") && b.starts(8, "WEBP")) return with_kind(ImageKind::webp, webp_size(b));
  if (b.starts(0, "BM")) return with_kind(ImageKind::bmp, bmp_size(b));
  if (b.starts(0, "GIF87a") || b.starts(0, "GIF89a")) return with_kind(ImageKind::gif, gif_size(b));
  if (b.starts(0, std::string_view("\0\0\1\0", 4)) && b.has(4, 2)) return with_kind(ImageKind::ico, ico_size(b));
  if (auto root = svg_root(bytes)) return with_kind(ImageKind::svg, svg_size(bytes, *root));
  if (tga) return with_kind(ImageKind::tga, tga_size(b));
  return fail(fmt::format("not {}", kKnownKinds));
}

Result<ImageHeader> check_image_header(std::string_view bytes, ImageCheck check) {
  auto header = read_image_header(bytes, check.tga);
  if (!header) return header;
  const uint32_t side = std::min(check.max_side, kMaxImageSide);
  if (header->width == 0 || header->height == 0) {
    return fail(fmt::format("the image is {} x {} pixels: it has no pixels", header->width, header->height));
  }
  if (header->width > side || header->height > side ||
      uint64_t{header->width} * header->height > kMaxImagePixels) {
    return fail(fmt::format("the image is {} x {} pixels, more than the {} pixels on a side and {} megapixels "
                            "an image may have",
                            header->width, header->height, side, kMaxImagePixels / 1'000'000));
  }
  return header;
}

}  // namespace vk::formats
