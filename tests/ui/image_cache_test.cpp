// Images by URI: decoded once, uploaded once, failures remembered; vector
// images made at the size they are shown at.
#include <gtest/gtest.h>

#include "overlay/overlay_image.h"
#include "support/image_bytes.h"
#include "support/test_support.h"
#include "ui/image_cache.h"
#include "ui/image_palette.h"

namespace vk::ui {
namespace {

class CountingStore final : public TextureStore {
 public:
  explicit CountingStore(std::vector<std::pair<int, int>>& uploads) : uploads_(uploads) {}
  uint64_t upload(const DecodedImage& image) override {
    EXPECT_EQ(image.rgba.size(), static_cast<size_t>(image.width) * image.height * 4);
    uploads_.emplace_back(image.width, image.height);
    return uploads_.size();
  }

 private:
  std::vector<std::pair<int, int>>& uploads_;
};

constexpr std::string_view kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="20"><rect width="10" height="20" fill="red"/></svg>)";

TEST(ImageCache, DecodesEachUriOnceAndRemembersFailures) {
  std::vector<std::pair<int, int>> uploads;
  ImageCache cache(std::make_unique<CountingStore>(uploads));
  std::string png = test::read_file(test::fixture("plugin_ui/demo/assets/logo.png"));

  auto first = cache.texture("bytes://plugin/demo/logo.png", png);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 96);
  EXPECT_EQ(first->height, 48);
  // Raster images are one texture whatever size they are asked for at.
  EXPECT_EQ(cache.texture("bytes://plugin/demo/logo.png", png, std::pair{10, 10})->texture, first->texture);
  EXPECT_NE(cache.texture("bytes://plugin/demo//logo.png", png)->texture, first->texture);

  EXPECT_FALSE(cache.texture("bytes://plugin/demo/broken.png", "not an image"));
  EXPECT_FALSE(cache.texture("bytes://plugin/demo/broken.png", png)) << "a failure stands for its URI";
  EXPECT_FALSE(cache.texture("bytes://plugin/demo/empty.png", ""));

  auto small = cache.texture("bytes://gamepad-icon/a.svg", kSvg, std::pair{16, 32});
  auto large = cache.texture("bytes://gamepad-icon/a.svg", kSvg, std::pair{32, 64});
  ASSERT_TRUE(small && large);
  EXPECT_EQ((std::pair{small->width, small->height}), (std::pair{16, 32}));
  EXPECT_EQ((std::pair{large->width, large->height}), (std::pair{32, 64}));
  EXPECT_EQ(cache.texture("bytes://gamepad-icon/a.svg", kSvg, std::pair{16, 32})->texture, small->texture);
  EXPECT_EQ((std::pair{cache.texture("bytes://gamepad-icon/a.svg", kSvg)->width, 0}), (std::pair{10, 0}));

  EXPECT_EQ(uploads.size(), 5u);
}

// Pictures over the limits reach no decoder, wherever they come from; those
// within them decode as before.
TEST(OutsideImages, OverTheLimitsNothingIsDecoded) {
  struct Case {
    const char* what;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"a wide bitmap within the side limit", test::bmp_image(8192, 1), true},
      {"one pixel wider", test::bmp_image(8193, 1), false},
      {"a tall one", test::bmp_image(2, -9000), false},
      {"a vector image whose own size is over the limit",
       R"(<svg xmlns="http://www.w3.org/2000/svg" width="9000" height="10"><rect width="5" height="5"/></svg>)", false},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoded = decode_image(c.bytes);
    EXPECT_EQ(decoded.has_value(), c.decodes);
    if (!c.decodes) {
      EXPECT_NE(decoded.error().message.find("pixels"), std::string::npos) << decoded.error().message;
    }
    EXPECT_EQ(overlay::decode_overlay_image(c.bytes).has_value(), c.decodes);
    test::write_file(dir / "picture.bmp", c.bytes);
    EXPECT_EQ(image_palette_analysis(dir / "picture.bmp").has_value(), c.decodes);
  }
  // GIFs: the first frame at its own size; a damaged frame (which the image
  // library's own GIF decoder freed memory over) fails cleanly.
  auto gif = decode_image(test::read_file(test::fixture("images/small.gif")));
  ASSERT_TRUE(gif) << gif.error().message;
  EXPECT_EQ(gif->width, 5);
  EXPECT_EQ(gif->height, 3);
  EXPECT_EQ(gif->rgba[(1 * 5 + 1) * 4], 255) << "the red point";
  EXPECT_EQ(gif->rgba[3], 255) << "opaque";
  EXPECT_FALSE(decode_image(test::read_file(test::fixture("images/damaged-frame.gif"))));
  // A vector image is not drawn larger than the limits either.
  EXPECT_TRUE(decode_image(kSvg, std::pair{8192, 8}));
  EXPECT_FALSE(decode_image(kSvg, std::pair{8193, 10}));
  EXPECT_FALSE(decode_image(kSvg, std::pair{7000, 7000}));  // 49 megapixels
}

}  // namespace
}  // namespace vk::ui
