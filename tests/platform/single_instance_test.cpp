#include "vk/platform/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
  // Without a runtime folder the lock lives in the user's own cache folder,
  // where no other user can create it first.
  for (std::optional<std::string> runtime : {std::optional<std::string>{}, std::optional<std::string>{"relative"}}) {
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    test::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").string());
    EXPECT_EQ(single_instance_lock_path(kName),
              dir / "cache" / "vostel-kova" / "vostel_KovaSingleInstanceMutex_v1.lock");
  }
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  test::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  test::ScopedEnv home("HOME", (dir / "home").string());
  EXPECT_EQ(single_instance_lock_path(kName),
            dir / "home" / ".cache" / "vostel-kova" / "vostel_KovaSingleInstanceMutex_v1.lock");
}

TEST(SingleInstance, WithoutARuntimeFolderAnotherUsersLockInTheTemporaryFolderIsNoObstacle) {
  test::TempDir dir;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  test::ScopedEnv tmp("TMPDIR", (dir / "tmp").string());
  test::ScopedEnv home("HOME", (dir / "home").string());
  test::ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  // What another user could leave in a shared temporary folder under our
  // lock's old name: a file of theirs, locked.
  fs::create_directories(dir / "tmp");
  fs::path foreign = dir / "tmp" / ("vostel_KovaSingleInstanceMutex_v1-" + std::to_string(::getuid()) + ".lock");
  int held = ::open(foreign.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::fchown(held, 4242, 4242), 0);
  }
  auto r = acquire_single_instance_guard(kName);
  ::close(held);
  EXPECT_EQ(r.state, InstanceGuard::first) << r.error;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "home" / ".cache" / "vostel-kova").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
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

TEST(SingleInstance, ALaterStartTellsTheRunningInstance) {
  test::TempDir dir;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  EXPECT_FALSE(tell_running_instance(kName)) << "nobody listens yet";

  // A stale socket of an instance that ended is replaced.
  auto stale = listen_for_later_starts(kName);
  ASSERT_TRUE(stale) << stale.error();
  ::close(*stale);
  auto listener = listen_for_later_starts(kName);
  ASSERT_TRUE(listener) << listener.error();
  EXPECT_EQ(single_instance_socket_path(kName), dir / "vostel_KovaSingleInstanceMutex_v1.sock");

  std::atomic<int> starts{0};
  std::jthread serving([&](std::stop_token stop) { serve_later_starts(*listener, stop, [&] { ++starts; }); });
  EXPECT_TRUE(tell_running_instance(kName));
  EXPECT_TRUE(test::eventually([&] { return starts.load() == 1; }));
  EXPECT_TRUE(tell_running_instance(kName));
  EXPECT_TRUE(test::eventually([&] { return starts.load() == 2; }));
  serving.request_stop();
  serving.join();
  ::close(*listener);

  // Something else at the socket's path is left alone.
  fs::remove(dir / "vostel_KovaSingleInstanceMutex_v1.sock");
  fs::create_directories(dir / "vostel_KovaSingleInstanceMutex_v1.sock" / "keep");
  EXPECT_FALSE(listen_for_later_starts(kName));
  EXPECT_TRUE(fs::exists(dir / "vostel_KovaSingleInstanceMutex_v1.sock" / "keep"));
}

}  // namespace
}  // namespace vk::platform
