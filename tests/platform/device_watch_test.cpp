#include "vk/platform/device_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/test_support.h"

namespace vk::platform {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Notices are queued by the calls that make them, so a wait without a
// time-out answers at once whether one came.
TEST(DeviceWatch, NodesInTheFolderAndItsLaterInputFolderWake) {
  test::TempDir dir;
  auto watch = DeviceWatch::open({dir.path()});
  ASSERT_TRUE(watch);
  EXPECT_FALSE(watch->wait(milliseconds(0)));

  std::ofstream(dir / "hidraw0").put('x');
  EXPECT_TRUE(watch->wait(milliseconds(0)));
  EXPECT_FALSE(watch->wait(milliseconds(0)));  // taken

  // The input folder appears after the watch began, then a node in it.
  fs::create_directory(dir / "input");
  EXPECT_TRUE(watch->wait(milliseconds(0)));
  std::ofstream(dir / "input" / "event3").put('x');
  EXPECT_TRUE(watch->wait(milliseconds(0)));
  ::chmod((dir / "input" / "event3").c_str(), 0600);  // made readable by the device manager
  EXPECT_TRUE(watch->wait(milliseconds(0)));
  fs::remove(dir / "input" / "event3");
  EXPECT_TRUE(watch->wait(milliseconds(0)));

  // Gone and made again, the input folder is watched again.
  fs::remove(dir / "input");
  EXPECT_TRUE(watch->wait(milliseconds(0)));
  fs::create_directory(dir / "input");
  EXPECT_TRUE(watch->wait(milliseconds(0)));
  std::ofstream(dir / "input" / "event4").put('x');
  EXPECT_TRUE(watch->wait(milliseconds(0)));
  EXPECT_FALSE(watch->wait(milliseconds(0)));
}

TEST(DeviceWatch, InputFolderPresentAtTheStartIsWatched) {
  test::TempDir dir;
  fs::create_directory(dir / "input");
  auto watch = DeviceWatch::open({dir.path()});
  ASSERT_TRUE(watch);
  std::ofstream(dir / "input" / "js0").put('x');
  EXPECT_TRUE(watch->wait(std::nullopt));
}

TEST(DeviceWatch, NoneWithoutAFolderToWatch) {
  test::TempDir dir;
  EXPECT_FALSE(DeviceWatch::open({dir / "missing"}));
  EXPECT_FALSE(DeviceWatch::open({}));
}

}  // namespace
}  // namespace vk::platform
