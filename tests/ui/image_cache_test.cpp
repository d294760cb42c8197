// Images by URI: decoded once, uploaded once, failures remembered; vector
// images made at the size they are shown at.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "ui/image_cache.h"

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

}  // namespace
}  // namespace vk::ui
