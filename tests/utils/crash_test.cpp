/*
 * Makes threads and child processes fail on purpose, then reads back the entries that the crash
 * reporter left in a file. The fixture points the shared crash file at a temporary folder, so its
 * tests throw in a worker, join it and only then read. The layout of an entry and the shortening
 * of thread names are checked as plain functions. Fatal signals and std::terminate run in forked
 * children, whose file the parent reads once they are dead.
 */
#include "utils/crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "support/test_support.h"
#include "utils/threads.h"

namespace vk::crash {
namespace {

// The crash file of each test, restored afterwards.
class CrashFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before it is replaced, since the setting outlives this object; TearDown passes an
    // empty path if there was none.
    previous_ = crash_file();
    set_crash_file(dir_ / "crash.txt");
  }
  void TearDown() override { set_crash_file(previous_.value_or("")); }
  // A missing file reads as an empty string, so a test in which nothing was written fails on its
  // text checks rather than on opening the file.
  std::string entries() { return std::filesystem::exists(dir_ / "crash.txt") ? test::read_file(dir_ / "crash.txt") : ""; }

  test::TempDir dir_;
  std::optional<std::filesystem::path> previous_;
};

TEST_F(CrashFile, WorkerPanicNamesTheFullThreadNameAndEndsOnlyThatThread) {
  test::LogCapture log;
  // The name has 19 bytes, more than the 15 Linux keeps for a thread, so finding it whole in the
  // entry shows that it was not taken from the system's shortened copy.
  auto worker = threads::spawn("kova-update-checker", [] { throw std::runtime_error("update check exploded"); });
  ASSERT_TRUE(worker);
  worker->join();

  std::string text = entries();
  const std::string head = "=== PANIC (unix time ";
  ASSERT_TRUE(text.starts_with(head)) << text;
  size_t comma = text.find(", thread kova-update-checker) ===\n");
  ASSERT_NE(comma, std::string::npos) << text;
  EXPECT_GT(std::stoull(text.substr(head.size(), comma - head.size())), 1'600'000'000u);
  // The description is the second line of the entry, between the first line feed and the next.
  size_t description = text.find('\n') + 1;
  EXPECT_EQ(text.substr(description, text.find('\n', description) - description),
            "uncaught std::runtime_error: update check exploded");
  EXPECT_NE(text.find("\n\nbacktrace:\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n\n"));
  EXPECT_TRUE(log.contains("PANIC: "));
  EXPECT_TRUE(log.contains("update check exploded"));

  // The program goes on: another thread still runs and reports.
  std::atomic<int> value{0};
  auto next = threads::spawn("kova-next", [&] { value = 42; });
  ASSERT_TRUE(next);
  next->join();
  EXPECT_EQ(value.load(), 42);
}

TEST_F(CrashFile, UnnamedThreadAndEntriesAppend) {
  for (int i = 0; i < 2; ++i) {
    // An int carries no message, so the entry can name only its type.
    auto worker = threads::spawn("", [] { throw 7; });
    ASSERT_TRUE(worker);
    worker->join();
  }
  std::string text = entries();
  size_t count = 0;
  // Going on from at + 1 steps past the header just found. Two appended entries count 2; a file
  // rewritten for each panic would count 1.
  for (size_t at = text.find("=== PANIC"); at != std::string::npos; at = text.find("=== PANIC", at + 1)) {
    ++count;
    EXPECT_NE(text.find(", thread <unnamed>) ===\nuncaught int\n\nbacktrace:\n", at), std::string::npos) << text;
  }
  EXPECT_EQ(count, 2u) << text;
}

TEST(CrashEntry, Layout) {
  EXPECT_EQ(format_entry(12, "main", "what happened", "  0: frame"),
            "=== PANIC (unix time 12, thread main) ===\nwhat happened\n\nbacktrace:\n  0: frame\n\n");
}

TEST(CrashEntry, ThreadNameCutForTheSystemOnly) {
  EXPECT_EQ(threads::os_thread_name("kova-update-checker"), "kova-update-che");
  // Never inside a character: "é" takes two bytes at bytes 14 and 15.
  EXPECT_EQ(threads::os_thread_name("abcdefghijklmné"), "abcdefghijklmn");
  std::string seen;
  // The worker writes seen and this thread reads it only after join, which orders the two
  // accesses.
  auto t = threads::spawn("kova-update-checker", [&] { seen = threads::current_thread_name(); });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(seen, "kova-update-checker");
}

// The fatal paths end the process, so they run in a child.
TEST(CrashHooksDeathTest, FatalSignalAndTerminateWriteTheirEntry) {
  // "fast": the child is a fork of this process, so it sees the same folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempDir dir;
  auto path = dir / "crash.txt";
  // The block runs in the child, so the crash file, hooks and thread name set there do not change
  // this process; only the file on disk is shared.
  EXPECT_EXIT(
      {
        set_crash_file(path);
        install_crash_hooks();
        threads::set_current_thread_name("main");
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  std::string text = test::read_file(path);
  EXPECT_TRUE(text.starts_with("=== PANIC (unix time ")) << text;
  EXPECT_NE(text.find(", thread main) ===\nfatal signal SIGSEGV"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nbacktrace:\n"), std::string::npos);

  std::filesystem::remove(path);
  // A plain std::thread, unlike threads::spawn above, lets the exception escape, which calls
  // std::terminate and ends the child with SIGABRT.
  EXPECT_EXIT(
      {
        set_crash_file(path);
        install_crash_hooks();
        std::thread([] { throw std::logic_error("nobody caught this"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  text = test::read_file(path);
  EXPECT_NE(text.find("uncaught std::logic_error: nobody caught this"), std::string::npos) << text;
  // std::terminate's abort does not add a second entry.
  EXPECT_EQ(text.find("=== PANIC", 1), std::string::npos) << text;
}

}  // namespace
}  // namespace vk::crash
