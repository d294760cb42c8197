/*
 * Checks that unpacking a zip archive cannot write outside the target folder. Names are first
 * tested on their own through confined_components, which splits a name into path parts or returns
 * nothing for one that leaves the folder. The other tests build small archives with write_archive
 * in a temporary folder, run extract_confined on them and look at what is on disk afterwards.
 */
#include "formats/zip_extract.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"
#include "support/zip_maker.h"
#include "utils/files.h"

namespace vk::zip {
namespace {
namespace fs = std::filesystem;

fs::path write_archive(const test::TempDir& dir, const std::vector<test::ZipEntry>& entries) {
  fs::path archive = dir / "a.zip";
  // EXPECT is needed here because ASSERT returns without a value, which does not compile in a
  // function that returns a path.
  EXPECT_TRUE(files::write_whole(archive, test::make_zip(entries)));
  return archive;
}

TEST(ZipNames, OnlyNamesInsideTheFolderPass) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> parts;
  } cases[] = {
      {"demo/init.lua", std::vector<std::string>{"demo", "init.lua"}},
      {"demo\\img\\b.png", std::vector<std::string>{"demo", "img", "b.png"}},
      {"./demo//a.lua", std::vector<std::string>{"demo", "a.lua"}},
      {"demo/", std::vector<std::string>{"demo"}},
      {"a..b/c", std::vector<std::string>{"a..b", "c"}},
      {"../evil.lua", std::nullopt},
      {"demo/../../evil.lua", std::nullopt},
      {"demo\\..\\..\\evil.lua", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\evil.lua", std::nullopt},
      {"C:/evil.lua", std::nullopt},
      {"c:evil.lua", std::nullopt},
      {"..", std::nullopt},
  };
  // Two empty optionals compare equal, so one check serves both the accepted names and the refused
  // ones.
  for (const auto& c : cases) EXPECT_EQ(confined_components(c.name), c.parts) << c.name;
}

TEST(ZipExtract, KeepsFoldersAndReplacesFiles) {
  test::TempDir dir;
  fs::path out = dir / "plugins";
  fs::create_directories(out / "demo");
  std::ofstream(out / "demo/init.lua") << "old";
  // The folder entry "demo/" names a folder that already exists, which must not count as a
  // failure. The backslash name must end up as nested folders, not as one file with backslashes in
  // its name.
  auto archive = write_archive(dir, {{"demo/", ""}, {"demo/init.lua", "new"}, {"demo\\img\\b.png", "png"}});
  ASSERT_TRUE(extract_confined(archive, out));
  EXPECT_EQ(*files::read_all(out / "demo/init.lua"), "new");
  EXPECT_EQ(*files::read_all(out / "demo/img/b.png"), "png");
}

// One bad entry anywhere refuses the archive before anything is written.
TEST(ZipExtract, RefusedEntriesWriteNothing) {
  // The good entry comes first in each archive, so an extractor that checked names while writing
  // would leave "demo" behind and fail the test.
  std::vector<std::vector<test::ZipEntry>> archives = {
      {{"demo/init.lua", "x"}, {"../evil.lua", "x"}},
      {{"demo/init.lua", "x"}, {"demo\\..\\..\\evil.lua", "x"}},
      {{"demo/init.lua", "x"}, {"/tmp/evil.lua", "x"}},
      {{"demo/init.lua", "x"}, {"demo/link", "/etc", true}},
  };
  for (const auto& entries : archives) {
    test::TempDir dir;
    fs::path out = dir / "plugins";
    auto result = extract_confined(write_archive(dir, entries), out);
    ASSERT_FALSE(result) << entries.back().name;
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_FALSE(fs::exists(out / "demo")) << entries.back().name;
    // Seen from "plugins", "../evil.lua" lands right here, beside the target folder.
    EXPECT_FALSE(fs::exists(dir / "evil.lua"));
  }
}

TEST(ZipExtract, FailsOnAnExistingLinkInsideTheFolder) {
  test::TempDir dir;
  fs::path out = dir / "plugins";
  fs::create_directories(out);
  fs::create_directories(dir / "elsewhere");
  // The link leads to a real folder, so a write that followed it would succeed and leave init.lua
  // in "elsewhere".
  fs::create_directory_symlink(dir / "elsewhere", out / "demo");
  EXPECT_FALSE(extract_confined(write_archive(dir, {{"demo/init.lua", "x"}}), out));
  EXPECT_FALSE(fs::exists(dir / "elsewhere/init.lua"));
}

TEST(ZipExtract, NotAZipAndTooLargeFail) {
  test::TempDir dir;
  ASSERT_TRUE(files::write_whole(dir / "a.zip", "<html>not found</html>"));
  auto not_zip = extract_confined(dir / "a.zip", dir / "out");
  ASSERT_FALSE(not_zip);
  EXPECT_EQ(not_zip.error().message, "Not a zip archive");

  auto archive = write_archive(dir, {{"a.bin", std::string(2000, 'a')}});
  // The one file unpacks to 2000 bytes, twice the limit of 1000 given as the last argument.
  EXPECT_FALSE(extract_confined(archive, dir / "out", 1000));
  EXPECT_FALSE(fs::exists(dir / "out/a.bin"));
}

}  // namespace
}  // namespace vk::zip
