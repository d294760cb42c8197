/*
 * Checks writing and reading of whole files against real ones in a temporary folder. Writing uses
 * a sibling named after the target with ".tmp" added, so the tests look at both names: contents,
 * permission bits, leftovers and symbolic links. Reading must return the exact bytes, and must
 * refuse folders, special files and files above a given length.
 */
#include "utils/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace vk::files {
namespace {
namespace fs = std::filesystem;

TEST(WriteWhole, CreatesAndReplacesWithoutLeavingTemporaryFile) {
  test::TempDir dir;
  fs::path target = dir / "config.toml";
  ASSERT_TRUE(write_whole(target, "one"));
  ASSERT_TRUE(write_whole(target, "two"));
  EXPECT_EQ(test::read_file(target), "two");
  EXPECT_FALSE(fs::exists(dir / "config.toml.tmp"));
}

TEST(WriteWhole, KeepsPermissionBitsAndOverwritesStaleTemporaryFile) {
  test::TempDir dir;
  fs::path target = dir / "settings.toml";
  test::write_file(target, "old");
  ::chmod(target.c_str(), 0640);
  // Longer than the new text, so leftovers from it would show behind "new".
  test::write_file(dir / "settings.toml.tmp", "stale leftovers");
  ASSERT_TRUE(write_whole(target, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // With the common umask 022 a new file would get 0644, so 0640 can only come from the file that
  // was replaced.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(test::read_file(target), "new");
}

TEST(WriteWhole, NewFileTakesItsModeNotAStaleTemporaryFilesOrALinksTarget) {
  test::TempDir dir;
  fs::path target = dir / "credentials";
  test::write_file(dir / "credentials.tmp", "stale");
  ::chmod((dir / "credentials.tmp").c_str(), 0644);
  // The target does not exist yet, so the mode argument decides. Reusing the stale file as it is
  // would leave 0644.
  ASSERT_TRUE(write_whole(target, "sealed", 0600));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted as the temporary file is replaced, not written through.
  test::write_file(dir / "elsewhere", "untouched");
  fs::create_symlink(dir / "elsewhere", dir / "credentials.tmp");
  ASSERT_TRUE(write_whole(target, "again"));
  EXPECT_EQ(test::read_file(dir / "elsewhere"), "untouched");
  EXPECT_EQ(test::read_file(target), "again");
}

TEST(WriteWhole, LeavesReadOnlyTargetAlone) {
  test::TempDir dir;
  fs::path target = dir / "settings.toml";
  test::write_file(target, "keep me");
  ::chmod(target.c_str(), 0444);
  // Renaming over a file needs write permission on the folder only, so a read-only target is kept
  // only if it is checked for.
  auto r = write_whole(target, "changed");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("settings.toml"), std::string::npos);
  EXPECT_EQ(test::read_file(target), "keep me");
  EXPECT_FALSE(fs::exists(dir / "settings.toml.tmp"));
}

TEST(WriteWhole, FollowsSymbolicLinkAndKeepsIt) {
  test::TempDir dir;
  fs::path real = dir / "real.ini";
  test::write_file(real, "a");
  fs::create_symlink(real, dir / "link.ini");
  // The link has to be resolved first; a new file put at the link's own name would replace the
  // link and leave "a" in real.ini.
  ASSERT_TRUE(write_whole(dir / "link.ini", "b"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(test::read_file(real), "b");
}

TEST(WriteWhole, FailsInMissingFolder) {
  test::TempDir dir;
  EXPECT_FALSE(write_whole(dir / "missing" / "x.toml", "x"));
}

TEST(ReadAll, ReadsBytesAndRefusesFolders) {
  test::TempDir dir;
  // The explicit length keeps the null byte; without it the string would end after "a".
  test::write_file(dir / "f", std::string("a\0b", 3));
  auto r = read_all(dir / "f");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::string("a\0b", 3));
  EXPECT_FALSE(read_all(dir.path()));
  EXPECT_FALSE(read_all(dir / "none"));
}

TEST(ReadAll, RefusesWhatIsNotARegularFileWithoutWaitingAndCapsTheLength) {
  test::TempDir dir;
  // Nobody opens the other end, so an ordinary blocking open for reading would hang here.
  // /dev/zero has no end, so reading it without a cap would not finish either.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "fifo", dir / "fifo-link");
  test::write_file(dir / "big", std::string(1000, 'x'));
  struct Case {
    fs::path path;
    size_t cap;
    std::string message;
  } cases[] = {
      {dir / "fifo", kNoCap, "not a regular file"},
      {dir / "fifo-link", kNoCap, "not a regular file"},
      {dir / "zero", kNoCap, "not a regular file"},
      {dir / "big", 999, "file is too large"},
  };
  for (const auto& c : cases) {
    auto r = read_all(c.path, c.cap);
    ASSERT_FALSE(r) << c.path;
    // The message names the path as it was passed, so for a link it is the link and not its
    // target.
    EXPECT_EQ(r.error().message, c.path.string() + ": " + c.message);
  }
  // The cap is inclusive: 1000 bytes pass at 1000 and are refused at 999.
  EXPECT_EQ(read_all(dir / "big", 1000).value_or(""), std::string(1000, 'x'));
}

}  // namespace
}  // namespace vk::files
