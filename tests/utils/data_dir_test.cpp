/*
 * Checks how the program picks the folder for its data. Finding a key in portable.txt and judging
 * its value are tested as plain functions, while the choice itself runs against a temporary tree
 * that holds the executable's folder and the XDG data folder. Together the cases fix an order: the
 * environment variable, portable.txt beside the executable, the roaming folder and last the
 * temporary folder.
 */
#include "utils/data_dir.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "vk/platform/known_folders.h"

namespace vk::data_dir {
namespace {
namespace fs = std::filesystem;

TEST(PortableTxt, ValueLookupRules) {
  struct Case {
    std::string text;
    std::string_view key;
    // An absent key gives nullopt, but "portable=" gives an empty string. The folder choice relies
    // on the difference: the first counts as portable, the second does not. Only the first equals
    // sign splits a line, so "portable=a=b" yields "a=b".
    std::optional<std::string> want;
  } cases[] = {
      {"portable=1\n", "portable", "1"},
      {"PORTABLE = Yes\r\n", "portable", "Yes"},
      {"  portable  \n", "portable", "true"},                       // bare key
      {"\xEF\xBB\xBFportable=true\r\nother=1\r\n", "portable", "true"},  // BOM and CRLF
      {"x=1\n\xEF\xBB\xBF\xEF\xBB\xBFportable=0", "portable", "0"},  // BOMs on any line
      {"portable=0\nportable=1\n", "portable", "0"},                 // first line wins
      {"#portable\n", "portable", std::nullopt},                     // no comment syntax
      {"portable=\n", "portable", ""},
      {"portable=a=b\n", "portable", "a=b"},
      {"skip_update_lock\n", "skip_update_lock", "true"},
      {"", "portable", std::nullopt},
      {"portables=1", "portable", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(portable_value_in(c.text, c.key), c.want) << c.text;
}

TEST(PortableTxt, Truthy) {
  for (auto v : {"1", "yes", "YES", "true", "True"}) EXPECT_TRUE(parse_truthy(v)) << v;
  // Whatever is not one of the accepted words is false, even "on" and "y". The case " 1" shows
  // that nothing is trimmed here; the lookup has already done that for "PORTABLE = Yes".
  for (auto v : {"0", "no", "off", "on", "", " 1", "y", "2"}) EXPECT_FALSE(parse_truthy(v)) << v;
}

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(exe_dir());
    // The executable itself is not created; only its parent folder matters, as portable.txt is
    // looked for there.
    platform::set_executable_path_for_testing(exe_dir() / "vostel-kova");
  }
  void TearDown() override { platform::set_executable_path_for_testing(std::nullopt); }
  fs::path exe_dir() const { return root / "bin"; }
  fs::path roaming() const { return root / "xdg-data"; }

  // Must stay ahead of xdg: members are initialized in this order, and xdg's initializer calls
  // roaming(), which reads root.
  test::TempDir root;
  // Unset, so that a value from the surrounding environment cannot decide the result of a test.
  test::ScopedEnv base{"VOSTEL_BASE_DIR", std::nullopt};
  test::ScopedEnv xdg{"XDG_DATA_HOME", roaming().string()};
};

TEST_F(DataDirTest, EnvironmentWinsVerbatim) {
  fs::path chosen = root / " spaced ";
  test::ScopedEnv env("VOSTEL_BASE_DIR", chosen.string());
  // An empty portable.txt would choose the executable's folder, so this also shows that the
  // variable is asked first.
  test::write_file(exe_dir() / "portable.txt", "");
  EXPECT_EQ(data_base_dir(), chosen);
  EXPECT_TRUE(fs::is_directory(chosen));
}

TEST_F(DataDirTest, EmptyEnvironmentValueIsIgnored) {
  test::ScopedEnv env("VOSTEL_BASE_DIR", "");
  EXPECT_EQ(data_base_dir(), roaming() / "Vostel");
}

TEST_F(DataDirTest, PortableTxtChoosesExecutableFolder) {
  // Once the file exists, only a portable key with a value that is not truthy turns portable mode
  // off. Empty, undecodable or unrelated content leaves it on.
  struct Case {
    std::string content;
    bool portable;
  } cases[] = {
      {"", true},
      {"PORTABLE = Yes\n", true},
      {"portable=TRUE", true},
      {"portable=1", true},
      {"portable", true},
      {"other=1\n", true},  // key absent
      {"\xEF\xBB\xBFportable=1\r\n", true},
      {std::string("\xFF\xFEportable=0"), true},  // not UTF-8
      {"portable=0", false},
      {"portable=no", false},
      {"portable=off", false},
      {"portable=", false},
      {"portable=on", false},
      {"portable=0\nportable=1", false},
      {"#portable=1\nportable=off", false},
  };
  for (const auto& c : cases) {
    test::write_file(exe_dir() / "portable.txt", c.content);
    EXPECT_EQ(data_base_dir(), c.portable ? exe_dir() : roaming() / "Vostel") << c.content;
  }
}

TEST_F(DataDirTest, PortableTxtFolderCountsAsUnreadable) {
  // A folder exists under that name but cannot be read as text, and is treated like the content
  // above that is not UTF-8.
  fs::create_directories(exe_dir() / "portable.txt");
  EXPECT_EQ(data_base_dir(), exe_dir());
}

TEST_F(DataDirTest, NoPortableTxtUsesRoamingFolder) {
  EXPECT_EQ(data_base_dir(), roaming() / "Vostel");
  EXPECT_TRUE(fs::is_directory(roaming() / "Vostel"));
}

TEST_F(DataDirTest, UnknownExecutableSkipsPortableTxt) {
  platform::set_executable_path_for_testing(fs::path("vostel-kova"));  // no parent folder
  EXPECT_EQ(portable_txt_path(), std::nullopt);
  EXPECT_EQ(data_base_dir(), roaming() / "Vostel");
}

TEST_F(DataDirTest, NoRoamingFolderUsesTemporaryFolder) {
  test::ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  // Without XDG_DATA_HOME the roaming folder would depend on HOME; a relative one is not used,
  // which leaves TMPDIR.
  test::ScopedEnv home("HOME", "relative-home");
  test::ScopedEnv tmp("TMPDIR", (root / "tmp").string());
  EXPECT_EQ(data_base_dir(), root / "tmp" / "Vostel");
}

TEST_F(DataDirTest, CreationFailureIsReportedAndPathStillReturned) {
  // A regular file in the parent's place makes creating the folder fail for any user, even root,
  // which a permission bit would not.
  test::write_file(root / "file", "x");
  fs::path wanted = root / "file" / "Vostel";
  test::ScopedEnv env("VOSTEL_BASE_DIR", wanted.string());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(data_base_dir(), wanted);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("failed to create Vostel data directory " + wanted.string() + ": ", 0), 0u) << err;
}

TEST_F(DataDirTest, PortableFlag) {
  // For a flag, a missing file or key means false, unlike the absent portable key in the folder
  // choice. The last case shows that a bare key is enough and that portable=0 does not switch
  // other flags off.
  EXPECT_FALSE(portable_txt_flag("skip_update_lock"));
  test::write_file(exe_dir() / "portable.txt", "portable=0\n");
  EXPECT_FALSE(portable_txt_flag("skip_update_lock"));
  test::write_file(exe_dir() / "portable.txt", "portable=0\nskip_update_lock\n");
  EXPECT_TRUE(portable_txt_flag("skip_update_lock"));
}

}  // namespace
}  // namespace vk::data_dir
