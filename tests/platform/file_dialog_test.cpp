// File pickers through stand-in picker programs on PATH.
#include "vk/platform/file_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace vk::platform {
namespace {
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A picker named `name` that writes its arguments, one a line, prints
// `answer` and ends with `status`.
class StandInPicker {
 public:
  // The script ends each argument with a newline in the args file, so args() shows where one stops
  // and the next begins. The answer is printed with no newline added, and it stands in single
  // quotes inside the script, so it must not hold a single quote itself.
  StandInPicker(const std::string& name, const std::string& answer, int status) {
    fs::create_directories(dir_ / "bin");
    test::write_file(dir_ / "bin" / name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                              (dir_ / "args").string() + "'\nprintf '%s' '" + answer + "'\nexit " +
                                              std::to_string(status) + "\n");
    ::chmod((dir_ / "bin" / name).c_str(), 0755);
  }
  std::string args() const { return test::read_file(dir_ / "args"); }

 private:
  test::TempDir dir_;

 public:
  // Declared after dir_ because members are initialised in order of declaration and this value
  // needs the folder's path. PATH holds this one folder, so a real picker on the machine is not
  // found.
  test::ScopedEnv path{"PATH", (dir_ / "bin").string()};
};

FileDialog zip_picker() {
  FileDialog dialog;
  dialog.title = "Install from zip";
  dialog.start_dir = "/srv/downloads";
  dialog.filters = {{"Zip archives", {"zip"}}};
  dialog.parent = 4242;
  return dialog;
}

TEST(FileDialog, ZenityIsModalOverTheParentWithACaseBlindFilter) {
  StandInPicker zenity("zenity", "/srv/downloads/a plugin.zip\n", 0);
  auto chosen = run_file_dialog(zip_picker());
  ASSERT_TRUE(chosen) << chosen.error();
  // The newline that ends the answer is dropped, while the space inside the path stays.
  EXPECT_THAT(*chosen, ElementsAre(fs::path("/srv/downloads/a plugin.zip")));
  EXPECT_EQ(zenity.args(),
            "--file-selection\n--modal\n--attach=4242\n--title=Install from zip\n"
            "--filename=/srv/downloads/\n--file-filter=Zip archives | *.[zZ][iI][pP]\n");
}

TEST(FileDialog, ACancelGivesNoFile) {
  StandInPicker zenity("zenity", "", 1);
  auto chosen = run_file_dialog(zip_picker());
  // Status 1 with no output is a success holding an empty list, so a caller can tell a cancel from
  // an error.
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_THAT(*chosen, IsEmpty());
}

TEST(FileDialog, KdialogWhenThereIsNoZenityAndNothingWithoutEither) {
  {
    StandInPicker kdialog("kdialog", "/a.zip\n/b.ZIP\n", 0);
    FileDialog dialog = zip_picker();
    // Asking for several files adds the two options after the title, and each line of the answer
    // becomes a path of its own.
    dialog.mode = FileDialogMode::open_files;
    auto chosen = run_file_dialog(dialog);
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_THAT(*chosen, ElementsAre(fs::path("/a.zip"), fs::path("/b.ZIP")));
    EXPECT_EQ(kdialog.args(),
              "--attach\n4242\n--title\nInstall from zip\n--multiple\n--separate-output\n"
              "--getopenfilename\n/srv/downloads/\nZip archives (*.[zZ][iI][pP])\n");
  }
  test::TempDir empty;
  // With neither program to be found the result is an error, not the empty list of a cancel.
  test::ScopedEnv path{"PATH", empty.path().string()};
  EXPECT_FALSE(find_dialog_program());
  EXPECT_FALSE(run_file_dialog(zip_picker()));
}

TEST(FileDialog, GlobsMatchEveryLetterCaseAndOnlyTheirOwnSymbols) {
  EXPECT_EQ(case_blind_glob("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(case_blind_glob("mp3"), "*.[mM][pP]3");
  // A star in the extension is put in brackets, so it matches a literal star and not any text.
  EXPECT_EQ(case_blind_glob("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace vk::platform
