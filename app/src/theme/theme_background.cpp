/*
 * Turns a theme's background path into its encoded bytes plus a URI. The path is resolved and
 * confined to the themes folder; then file size, header dimensions and a full decode are checked
 * in that order, cheapest first. Size and CRC of the last good decode stay in file-level state
 * that calls share without a lock, so calls must not overlap.
 */
#include "theme/theme_background.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <system_error>

#include "formats/image_header.h"
#include "ui/checked_image.h"
#include "utils/files.h"

namespace vk::theme {

namespace fs = std::filesystem;

namespace {

// The last background that decoded: the same bytes give the same answer, so
// re-applying a theme (the opacity slider does so on every move) skips the decode.
struct LastDecoded {
  size_t size = 0;
  uint32_t crc = 0;
  bool valid = false;
};
LastDecoded last_decoded;
uint64_t decodes = 0;

// Compares whole path components, so /a/themes2/x is not inside /a/themes although the text
// matches as a prefix. Both paths must be canonical, since ".." counts here as a plain name.
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

struct Size {
  int width = 0;
  int height = 0;
};

Result<Size> header_size(const std::string& bytes) {
  auto header = formats::read_image_header(bytes);
  if (!header) return fail(fmt::format("Invalid background image: {}", header.error().message));
  // A width of 4294967295 would turn into -1 in a plain cast; clamped to INT_MAX it stays positive
  // and fails the side limit.
  return Size{static_cast<int>(std::min<uint32_t>(header->width, INT_MAX)),
              static_cast<int>(std::min<uint32_t>(header->height, INT_MAX))};
}

Result<void> decode(const std::string& bytes) {
  auto surface = ui::load_checked_surface(bytes, std::nullopt, formats::ImageCheck{.max_side = kBackgroundMaxSide});
  // Counted before the result is looked at, so a failed decode counts too.
  ++decodes;
  if (!surface) return fail(fmt::format("Invalid background image: {}", surface.error().message));
  return {};
}

}  // namespace

Result<ThemeBackground> load_theme_background(const fs::path& themes_dir, const std::string& background) {
  std::error_code ec;
  const fs::path root = fs::canonical(themes_dir, ec);
  if (ec) return fail(ec.message());
  const fs::path file = fs::canonical(themes_dir / background, ec);
  if (ec) return fail(fmt::format("Background '{}': {}", background, ec.message()));
  if (!within(file, root)) return fail("Background escapes theme directory");

  // The size first, so a huge file is never read.
  const auto size = fs::file_size(file, ec);
  if (!ec && size > kBackgroundMaxBytes) return fail("Background exceeds 8 MB");
  // Asking for one byte over the limit lets a file that grew since the size check, or whose size
  // could not be read, show up as too long.
  auto read = files::read_bytes(file, kBackgroundMaxBytes + 1);
  if (!read) return fail(read.error().message());
  if (read->size() > kBackgroundMaxBytes) return fail("Background exceeds 8 MB");
  auto bytes = std::make_shared<const std::string>(std::move(*read));

  auto dims = header_size(*bytes);
  if (!dims) return std::unexpected(dims.error());
  if (dims->width <= 0 || dims->height <= 0 || dims->width > kBackgroundMaxSide || dims->height > kBackgroundMaxSide) {
    return fail("Background dimensions must be at most 4096 × 4096");
  }

  const auto crc = static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes->data()), static_cast<uInt>(bytes->size())));
  const bool known = last_decoded.valid && last_decoded.size == bytes->size() && last_decoded.crc == crc;
  if (!known) {
    if (auto decoded = decode(*bytes); !decoded) return std::unexpected(decoded.error());
    // Set only after success, so a broken image is decoded and reported again on each call.
    last_decoded = {bytes->size(), crc, true};
  }
  return ThemeBackground{fmt::format("bytes://theme/{}/{:08x}", background, crc), std::move(bytes)};
}

uint64_t background_decode_count() { return decodes; }

}  // namespace vk::theme
