/*
 * Reads a painter's frame for the tests, as a copy on a cairo surface, as single pixels or as raw
 * words, and compares it with a stored PNG. Pixels are 32-bit words with alpha in the top byte and
 * colours premultiplied by it, the same layout in the painter's frame and in cairo's ARGB32, so
 * words can be compared without converting.
 */
#include "golden_image.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_support.h"

namespace vk::overlay::test {
namespace {

cairo_surface_t* copy_frame(OverlayPainter& painter) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, painter.width(), painter.height());
  cairo_surface_flush(s);
  unsigned char* out = cairo_image_surface_get_data(s);
  int out_stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < painter.height(); ++y) {
    // Row by row, since the painter's stride and cairo's may differ.
    std::memcpy(out + y * out_stride, painter.pixels() + y * painter.stride(), painter.width() * 4);
  }
  // cairo has to be told that its pixels were written directly.
  cairo_surface_mark_dirty(s);
  return s;
}

uint32_t word_at(const unsigned char* data, int stride, int x, int y) {
  uint32_t w;
  // memcpy reads the word without needing an aligned address.
  std::memcpy(&w, data + y * stride + x * 4, 4);
  return w;
}

}  // namespace

void write_png(OverlayPainter& painter, const std::string& path) {
  cairo_surface_t* s = copy_frame(painter);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

::testing::AssertionResult matches_golden(OverlayPainter& painter, std::string_view name, int tolerance) {
  std::string path = vk::test::fixture("overlay/" + std::string(name) + ".png").string();
  const char* update = std::getenv("VK_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites the golden image; nothing is compared then, so the check
  // passes.
  if (update && std::string(update) == "1") {
    write_png(painter, path);
    return ::testing::AssertionSuccess() << "written " << path;
  }
  cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(golden) != CAIRO_STATUS_SUCCESS) {
    // When reading fails cairo returns an error surface, not null, and it is released in the same
    // way.
    cairo_surface_destroy(golden);
    return ::testing::AssertionFailure() << "cannot read " << path;
  }
  int w = cairo_image_surface_get_width(golden), h = cairo_image_surface_get_height(golden);
  if (w != painter.width() || h != painter.height()) {
    cairo_surface_destroy(golden);
    return ::testing::AssertionFailure() << name << ": size " << painter.width() << "x" << painter.height()
                                         << ", golden " << w << "x" << h;
  }
  const unsigned char* g = cairo_image_surface_get_data(golden);
  int gs = cairo_image_surface_get_stride(golden);
  int bad = 0, worst = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t a = word_at(painter.pixels(), painter.stride(), x, y), b = word_at(g, gs, x, y);
      int diff = 0;
      // The largest gap among the four channels: 0xFF102030 against 0xFF10283A has gaps of 8 and
      // 10, so diff is 10.
      for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(int((a >> (8 * c)) & 0xFF) - int((b >> (8 * c)) & 0xFF)));
      if (diff > tolerance) {
        if (!bad++) first_x = x, first_y = y;
      }
      // Gaps within the tolerance count here too, but the value is reported only if some pixel
      // exceeded it.
      worst = std::max(worst, diff);
    }
  }
  cairo_surface_destroy(golden);
  if (bad) {
    std::string seen = ::testing::TempDir() + std::string(name) + ".actual.png";
    write_png(painter, seen);
    return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ (worst " << worst << ", first at "
                                         << first_x << "," << first_y << "); painted frame in " << seen;
  }
  return ::testing::AssertionSuccess();
}

Rgba pixel_at(OverlayPainter& painter, int x, int y) {
  uint32_t w = word_at(painter.pixels(), painter.stride(), x, y);
  auto a = static_cast<uint8_t>(w >> 24);
  // Undoes the premultiplying, rounded to nearest: colour 64 at alpha 128 gives (64 * 255 + 64) /
  // 128 = 128. Alpha 0 gives 0, which avoids dividing by it.
  auto un = [a](uint32_t c) { return static_cast<uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
  return Rgba{un((w >> 16) & 0xFF), un((w >> 8) & 0xFF), un(w & 0xFF), a};
}

std::vector<uint32_t> frame_words(OverlayPainter& painter) {
  std::vector<uint32_t> out;
  for (int y = 0; y < painter.height(); ++y)
    for (int x = 0; x < painter.width(); ++x) out.push_back(word_at(painter.pixels(), painter.stride(), x, y));
  return out;
}

}  // namespace vk::overlay::test
