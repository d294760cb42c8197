// The autostart entry under a private configuration folder: what the desktop
// runs from it, switching it off, and the entry's own text.
#include "desktop/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/desktop_entry.h"
#include "support/child_process.h"
#include "support/fake_home.h"
#include "support/test_support.h"
#include "vk/platform/known_folders.h"

namespace vk::desktop {
namespace {
namespace fs = std::filesystem;

struct ExecutableAt {
  explicit ExecutableAt(const fs::path& path) { platform::set_executable_path_for_testing(path); }
  ~ExecutableAt() { platform::set_executable_path_for_testing(std::nullopt); }
};

TEST(DesktopEntryExec, QuotesEscapesAndDoublesPercent) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"/opt/vk/vostel-kova", R"("/opt/vk/vostel-kova")"},
      {"/a b/x", R"("/a b/x")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a`$b", R"("/a\\`\\$b")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/x", R"("/100%%/x")"},
      {"/a\nb", R"("/a\nb")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_entry_exec_arg(c.in), c.want) << c.in;
}

class Autostart : public ::testing::Test {
 protected:
  test::FakeHome home_;
  fs::path entry_ = home_.home_dir() / ".config/autostart/vostel-kova.desktop";
};

TEST_F(Autostart, TheDesktopRunsTheEntrysProgramFromAnAwkwardPath) {
  // A recording program in a folder whose name holds blanks, quotes and a
  // dollar sign. (A percent sign is written doubled, as the quoting case
  // shows; GLib looks for the program before it undoes that.)
  fs::path dir = home_ / "my \"apps\" $HOME";
  fs::path program = dir / "vostel kova";
  fs::path record = home_ / "ran.txt";
  test::write_file(program, "#!/bin/sh\necho ran > '" + record.string() + "'\n");
  ::chmod(program.c_str(), 0755);
  ExecutableAt exe(program);

  EXPECT_FALSE(autostart_is_enabled());
  ASSERT_TRUE(set_autostart(true));
  EXPECT_TRUE(autostart_is_enabled());
  EXPECT_EQ(fs::status(entry_).permissions() & fs::perms::others_write, fs::perms::none);

  auto run = test::run_program({"gio", "launch", entry_.string()});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(test::eventually([&] { return fs::exists(record); })) << test::read_file(entry_);
}

TEST_F(Autostart, HiddenEntriesAreOffAndOffTwiceSucceeds) {
  test::write_file(entry_, "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
  EXPECT_FALSE(autostart_is_enabled());
  test::write_file(entry_, "[Desktop Entry]\nType=Application\nExec=x\n[Other]\nHidden=true\n");
  EXPECT_TRUE(autostart_is_enabled());

  ASSERT_TRUE(set_autostart(false));
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_TRUE(set_autostart(false));
  EXPECT_FALSE(autostart_is_enabled());
}

TEST_F(Autostart, OffFailsWhenSomethingElseStandsInTheEntrysPlace) {
  fs::create_directories(entry_);
  auto off = set_autostart(false);
  ASSERT_FALSE(off);
  EXPECT_NE(off.error().message.find("vostel-kova.desktop"), std::string::npos) << off.error().message;
  EXPECT_FALSE(autostart_is_enabled());
}

}  // namespace
}  // namespace vk::desktop
