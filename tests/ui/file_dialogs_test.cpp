#include "ui/file_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vk::ui {
namespace {

TEST(ExtensionFilters, TrimmedUndottedLowerCasedAndEmptyOnesDropped) {
  EXPECT_THAT(normalize_extension_filters({" .PNG", "..jpg", ".", " WebP "}), ::testing::ElementsAre("png", "jpg", "webp"));
  EXPECT_THAT(normalize_extension_filters({"Zip", "zip", " ", "tar.GZ", "ÄB"}),
              ::testing::ElementsAre("zip", "zip", "tar.gz", "Äb"));
}

}  // namespace
}  // namespace vk::ui
