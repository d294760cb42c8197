/*
 * Runs the migration of legacy data on a temporary tree in which old is the executable's folder
 * and data the user's. The fixture points the platform layer at old, so migrate_legacy_data finds
 * its source there; the tests then look at the copied files, the marker and the captured warnings.
 * copy_tree_no_overwrite is also called directly, for sources with nothing to copy and for a link
 * at the target.
 */
#include "config/migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"
#include "vk/platform/known_folders.h"

namespace vk::config {
namespace {
namespace fs = std::filesystem;

class MigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(exe_dir());
    platform::set_executable_path_for_testing(exe_dir() / "vostel-kova");
  }
  // The override outlives the fixture, so leaving it set would carry over into later tests.
  void TearDown() override { platform::set_executable_path_for_testing(std::nullopt); }
  fs::path exe_dir() const { return root / "old"; }
  fs::path data() const { return root / "data"; }
  fs::path marker() const { return data() / ".appdata-migration-v1"; }

  test::TempDir root;
  test::LogCapture log;
};

TEST_F(MigrationTest, CopiesLegacyEntriesWithoutOverwriting) {
  test::write_file(exe_dir() / "config.ini", "[legacy]\n");
  test::write_file(exe_dir() / "plugins/a/main.lua", "-- legacy main");
  test::write_file(exe_dir() / "plugins/a/extra.lua", "-- legacy extra");
  test::write_file(exe_dir() / "plugins/b/main.lua", "-- b");
  fs::create_directories(exe_dir() / "plugins/empty");
  test::write_file(exe_dir() / "not-legacy.txt", "x");
  test::write_file(root / "elsewhere/dark.toml", "theme");
  fs::create_directory_symlink(root / "elsewhere", exe_dir() / "themes");  // links are followed
  // This file is there before the run, so plugins/a has to be merged file by file: main.lua stays
  // the user's and extra.lua is still added beside it.
  test::write_file(data() / "plugins/a/main.lua", "-- user's own main");

  ASSERT_TRUE(migrate_legacy_data(data()));

  EXPECT_EQ(test::read_file(data() / "config.ini"), "[legacy]\n");
  EXPECT_EQ(test::read_file(data() / "plugins/a/main.lua"), "-- user's own main");
  EXPECT_EQ(test::read_file(data() / "plugins/a/extra.lua"), "-- legacy extra");
  EXPECT_EQ(test::read_file(data() / "plugins/b/main.lua"), "-- b");
  EXPECT_TRUE(fs::is_directory(data() / "plugins/empty"));
  EXPECT_FALSE(fs::is_symlink(data() / "themes"));
  EXPECT_EQ(test::read_file(data() / "themes/dark.toml"), "theme");
  EXPECT_FALSE(fs::exists(data() / "not-legacy.txt"));
  EXPECT_EQ(test::read_file(marker()), "migrated from the legacy executable directory\n");
  EXPECT_EQ(fs::file_size(marker()), 46u);
  EXPECT_TRUE(log.messages("warning").empty());
}

TEST_F(MigrationTest, NothingToCopyStillLeavesTheMarker) {
  // The fixture does not create data(), so the call has to make the folder itself to leave the
  // marker.
  ASSERT_TRUE(migrate_legacy_data(data()));
  EXPECT_TRUE(fs::exists(marker()));
  EXPECT_EQ(std::distance(fs::directory_iterator(data()), fs::directory_iterator()), 1);
}

TEST_F(MigrationTest, MarkerStopsEveryCopy) {
  // The marker is empty here: its presence decides, not its text.
  test::write_file(marker(), "");
  test::write_file(exe_dir() / "config.toml", "x");
  ASSERT_TRUE(migrate_legacy_data(data()));
  EXPECT_FALSE(fs::exists(data() / "config.toml"));
}

TEST_F(MigrationTest, PortableRunCopiesNothingAndLeavesNoMarker) {
  test::write_file(exe_dir() / "config.toml", "x");
  // Three spellings of one folder. Compared as written, the trailing slash and the ./ would make
  // the last two look like another place, and the folder would be migrated onto itself.
  for (const fs::path& same : {exe_dir(), fs::path(exe_dir().string() + "/"), root / "./old"}) {
    ASSERT_TRUE(migrate_legacy_data(same));
    EXPECT_FALSE(fs::exists(exe_dir() / ".appdata-migration-v1")) << same;
  }
}

TEST_F(MigrationTest, StopsAtTheFirstErrorAndRetriesLater) {
  test::write_file(exe_dir() / "themes/t.toml", "t");        // entry 1
  test::write_file(exe_dir() / "plugins/p/main.lua", "p");  // entry 3: its target is a file
  test::write_file(exe_dir() / "config.ini", "c");          // entry 12
  test::write_file(data() / "plugins", "in the way");

  // The second pass acts as the next start. With no marker left, the migration is tried again and
  // meets the same file at data/plugins, so the warnings grow from 1 to 2. The call succeeds both
  // times; the failure shows in the log alone.
  for (int start = 0; start < 2; ++start) {
    ASSERT_TRUE(migrate_legacy_data(data()));
    EXPECT_TRUE(fs::exists(data() / "themes/t.toml"));
    EXPECT_FALSE(fs::exists(data() / "config.ini"));
    EXPECT_FALSE(fs::exists(marker()));
    auto warnings = log.messages("warning");
    ASSERT_EQ(warnings.size(), static_cast<size_t>(start + 1));
    EXPECT_TRUE(warnings.back().starts_with("could not finish legacy data migration: ")) << warnings.back();
    EXPECT_NE(warnings.back().find((data() / "plugins").string()), std::string::npos) << warnings.back();
  }
  EXPECT_EQ(test::read_file(data() / "plugins"), "in the way");
}

TEST_F(MigrationTest, DataDirectoryThatCannotBeCreatedIsAnError) {
  test::write_file(root / "file", "x");
  // A regular file cannot hold a folder, so data cannot be created. Unlike a failed copy, this is
  // returned to the caller.
  auto r = migrate_legacy_data(root / "file/data");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find((root / "file/data").string()), std::string::npos);
}

TEST_F(MigrationTest, UnknownExecutableFolderCopiesNothing) {
  // A bare file name has an empty parent path, so there is no source folder. Without a marker, a
  // later run can still migrate.
  platform::set_executable_path_for_testing(fs::path("vostel-kova"));
  ASSERT_TRUE(migrate_legacy_data(data()));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST(CopyTree, SkipsMissingSourcesAndSpecialFiles) {
  test::TempDir dir;
  EXPECT_TRUE(copy_tree_no_overwrite(dir / "missing", dir / "target"));
  EXPECT_FALSE(fs::exists(dir / "target"));
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_TRUE(copy_tree_no_overwrite(dir / "dangling", dir / "target"));
  EXPECT_FALSE(fs::exists(dir / "target"));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // never opened, so never blocks
  EXPECT_TRUE(copy_tree_no_overwrite(dir / "fifo", dir / "target"));
  EXPECT_FALSE(fs::exists(dir / "target"));
  // A dangling link at the target is the user's: it is not written through.
  test::write_file(dir / "src", "new");
  // fs::exists follows links and reports this one as missing, so a copy that relied on it would
  // create the file "through".
  fs::create_symlink(dir / "through", dir / "linked");
  EXPECT_TRUE(copy_tree_no_overwrite(dir / "src", dir / "linked"));
  EXPECT_FALSE(fs::exists(dir / "through"));
}

}  // namespace
}  // namespace vk::config
