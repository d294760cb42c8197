// Random messages through the page host's reader of the pages' pointer
// reports: it must never crash or keep more than its limit, and the input
// area made from what it kept must lie inside the window.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "webview/pointer_input.h"
#include "require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vk::webview::OverlayInput input;
  vk::webview::set_interactive(input, true);
  vk::webview::parse_pointer_hit(text, input.hits);
  require(input.hits.painted.size() <= vk::webview::kMaxPaintedRects);
  for (const auto& r : input.hits.painted) require(r.left < r.right && r.top < r.bottom);
  require(!input.hits.region_valid || (input.hits.region.left < input.hits.region.right &&
                                       input.hits.region.top < input.hits.region.bottom));
  for (int held = 0; held < 2; ++held) {
    input.held = held != 0;
    for (const auto& r : vk::webview::input_shape(input, 1920, 1080)) {
      require(r.left >= 0 && r.top >= 0 && r.right <= 1920 && r.bottom <= 1080);
      require(r.left < r.right && r.top < r.bottom);
    }
  }
  return 0;
}
