#include "vk/platform/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "support/child_process.h"
#include "support/test_support.h"

namespace vk::platform {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kName = "Global\\vostel_KovaSingleInstanceMutex_v1";

TEST(SingleInstance, LockFileNamedAfterTheMutex) {
  test::TempDir dir;
  {
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    EXPECT_EQ(single_instance_lock_path(kName), dir / "vostel_KovaSingleInstanceMutex_v1.lock");
  }
  for (std::optional<std::string> runtime : {std::optional<std::string>{}, std::optional<std::string>{"relative"}}) {
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    test::ScopedEnv tmp("TMPDIR", dir.path().string());
    EXPECT_EQ(single_instance_lock_path(kName),
              dir / ("vostel_KovaSingleInstanceMutex_v1-" + std::to_string(::getuid()) + ".lock"));
  }
}

TEST(SingleInstance, SecondHolderIsRefusedAndChildrenNeverInheritTheLock) {
  test::TempDir dir;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  ASSERT_EQ(acquire_single_instance_guard(kName).state, InstanceGuard::first);
  // flock belongs to the open file, so a second open in this process counts as a second instance.
  EXPECT_EQ(acquire_single_instance_guard(kName).state, InstanceGuard::already_running);

  // A program started now (the game, a launcher) must not keep the lock alive.
  test::ChildProcess child({"sleep", "30"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  fs::path lock = dir / "vostel_KovaSingleInstanceMutex_v1.lock";
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd")) {
    std::error_code ec;
    EXPECT_NE(fs::read_symlink(entry.path(), ec), lock);
  }
}

TEST(SingleInstance, UnopenableLockFails) {
  test::TempDir dir;
  fs::path planted = dir / "vostel_KovaSingleInstanceMutex_v1.lock";
  // A link planted at the lock's place is not followed.
  fs::create_symlink(dir / "elsewhere", planted);
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  auto r = acquire_single_instance_guard(kName);
  EXPECT_EQ(r.state, InstanceGuard::failed);
  EXPECT_NE(r.error.find("vostel_KovaSingleInstanceMutex_v1.lock"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace vk::platform
