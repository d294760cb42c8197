#include "theme/theme_background.h"

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>
#include <stb/stb_image.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <system_error>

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
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int len = static_cast<int>(bytes.size());  // at most 8 MiB here
  int w = 0, h = 0, comp = 0;
  if (stbi_info_from_memory(data, len, &w, &h, &comp)) return Size{w, h};
  const char* reason = stbi_failure_reason();
  if (WebPGetInfo(data, bytes.size(), &w, &h)) return Size{w, h};
  return fail(fmt::format("Invalid background image: {}", reason ? reason : "unknown image type"));
}

Result<void> decode(const std::string& bytes) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return fail(fmt::format("Invalid background image: {}", SDL_GetError()));
  SDL_Surface* surface = IMG_Load_RW(rw, 1);
  ++decodes;
  if (!surface) return fail(fmt::format("Invalid background image: {}", IMG_GetError()));
  SDL_FreeSurface(surface);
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
    last_decoded = {bytes->size(), crc, true};
  }
  return ThemeBackground{fmt::format("bytes://theme/{}/{:08x}", background, crc), std::move(bytes)};
}

uint64_t background_decode_count() { return decodes; }

}  // namespace vk::theme
