// The rules of window capture that need no display: window ids, frame rates,
// frame sizes and the scaling of pictures.
#include <gtest/gtest.h>

#include "plugin_host/window_capture.h"
#include "vk/platform/window_capture.h"

namespace vk::plugin_host {
namespace {

TEST(WindowCapture, WindowIds) {
  // The prefix must match exactly, case included, and everything after it must be one signed
  // decimal number that fits 64 bits and is not zero. So 9223372036854775807 is accepted and the
  // next higher number gives no id, as do trailing spaces or letters.
  struct Case {
    const char* text;
    std::optional<int64_t> id;
  } cases[] = {
      {"hwnd:42", 42},
      {"hwnd:+42", 42},
      {"hwnd:-7", -7},
      {"hwnd:9223372036854775807", INT64_MAX},
      {"hwnd:-9223372036854775808", INT64_MIN},
      {"hwnd:9223372036854775808", std::nullopt},
      {"hwnd:99999999999999999999", std::nullopt},
      {"hwnd:0", std::nullopt},
      {"hwnd:+", std::nullopt},
      {"hwnd:", std::nullopt},
      {"hwnd:12 ", std::nullopt},
      {"hwnd:12x", std::nullopt},
      {"HWND:12", std::nullopt},
      {" hwnd:12", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_capture_window_id(c.text), c.id) << c.text;
}

TEST(WindowCapture, FrameRates) {
  // Rates are held between 1 and 30, so 0 becomes 1 and 100 becomes 30.
  EXPECT_EQ(effective_capture_fps(0), 1u);
  EXPECT_EQ(effective_capture_fps(12), 12u);
  EXPECT_EQ(effective_capture_fps(30), 30u);
  EXPECT_EQ(effective_capture_fps(100), 30u);
}

TEST(WindowCapture, FrameSizes) {
  using platform::ScreenSize;
  // Frames shrink to fit 1920x1080 with their proportions kept, and small ones are not enlarged.
  // For 4000x1000 the factor is 1920/4000 = 0.48, giving 1920x480. For 1x5000 it is 0.216, and the
  // width is held at 1 instead of dropping to 0.
  struct Case {
    uint32_t w, h;
    ScreenSize frame;
  } cases[] = {{2560, 1440, {1920, 1080}},
               {800, 600, {800, 600}},
               {4000, 1000, {1920, 480}},
               {1, 5000, {1, 1080}},
               {1920, 1080, {1920, 1080}}};
  for (const Case& c : cases) EXPECT_EQ(platform::capture_frame_size(c.w, c.h), c.frame) << c.w << "x" << c.h;
}

TEST(WindowCapture, ScalingKeepsColoursAndAveragesFineDetail) {
  // Columns alternating black and white: shrunk below half size every
  // source pixel counts, so the picture turns an even grey, not stripes.
  const uint32_t w = 40, h = 8;
  std::vector<uint8_t> stripes(w * h * 4);
  for (uint32_t i = 0; i < w * h; ++i) {
    uint8_t v = (i % w) % 2 ? 255 : 0;
    stripes[i * 4] = stripes[i * 4 + 1] = stripes[i * 4 + 2] = v;
    stripes[i * 4 + 3] = 255;
  }
  std::vector<uint8_t> small(10 * 2 * 4);
  platform::scale_bgra(stripes, w, h, w * 4, small, 10, 2);
  // Each output pixel covers four columns, two black and two white, so the mean is 127.5 and
  // rounding either way passes.
  for (size_t i = 0; i < small.size(); i += 4) EXPECT_NEAR(small[i], 128, 1) << i;

  std::vector<uint8_t> solid(30 * 20 * 4);
  for (size_t i = 0; i < solid.size(); i += 4) solid[i] = 10, solid[i + 1] = 20, solid[i + 2] = 30, solid[i + 3] = 255;
  // Going from 30x20 to 23x15 is no whole ratio, so source pixels are shared between outputs. A
  // solid colour must still come out exact, and the three different channel values would reveal a
  // swap.
  std::vector<uint8_t> scaled(23 * 15 * 4);
  platform::scale_bgra(solid, 30, 20, 30 * 4, scaled, 23, 15);
  for (size_t i = 0; i < scaled.size(); i += 4) {
    ASSERT_EQ((std::vector<int>{scaled[i], scaled[i + 1], scaled[i + 2]}), (std::vector<int>{10, 20, 30}));
  }
}

}  // namespace
}  // namespace vk::plugin_host
