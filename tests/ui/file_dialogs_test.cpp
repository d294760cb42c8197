/*
 * Checks the clean-up of extension filters and both ways a file request gets its answer: from an
 * external picker program, or from a path typed into a popup when none is found. Each test sets
 * PATH to a folder of its own to decide which way is taken, and then polls the request until the
 * answer appears.
 */
#include "ui/file_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include "support/headless_ui.h"
#include "support/test_support.h"

namespace vk::ui {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;

TEST(ExtensionFilters, TrimmedUndottedLowerCasedAndEmptyOnesDropped) {
  EXPECT_THAT(normalize_extension_filters({" .PNG", "..jpg", ".", " WebP "}), ElementsAre("png", "jpg", "webp"));
  // Duplicates stay, inner dots stay, and only ASCII letters are lower-cased, so Ä is left alone.
  EXPECT_THAT(normalize_extension_filters({"Zip", "zip", " ", "tar.GZ", "ÄB"}),
              ElementsAre("zip", "zip", "tar.gz", "Äb"));
}

TEST(FileDialogRequest, ThePickersAnswerComesInALaterFrame) {
  test::TempDir dir;
  fs::create_directories(dir / "bin");
  // PATH will hold nothing but this folder, so the script names its shell by full path and relies
  // on the shell's built-in printf.
  test::write_file(dir / "bin/zenity", "#!/bin/sh\nprintf '/picked/a.zip\\n'\n");
  ::chmod((dir / "bin/zenity").c_str(), 0755);
  test::ScopedEnv path{"PATH", (dir / "bin").string()};

  FileDialogRequest request(platform::FileDialog{});
  EXPECT_FALSE(request.typed());
  std::optional<std::vector<fs::path>> answer;
  ASSERT_TRUE(test::eventually([&] { return (answer = request.poll()).has_value(); }));
  EXPECT_THAT(*answer, ElementsAre(fs::path("/picked/a.zip")));
}

TEST(FileDialogRequest, WithoutAPickerThePathIsTypedIntoAPopup) {
  test::TempDir empty;
  test::ScopedEnv path{"PATH", empty.path().string()};
  test::HeadlessUi ui;
  ImGuiIO& io = ImGui::GetIO();
  // Ties ImGui's Enter key to slot 13 of KeysDown, the slot pressed below to confirm the path.
  io.KeyMap[ImGuiKey_Enter] = 13;

  FileDialogRequest request(platform::FileDialog{});
  ASSERT_TRUE(request.typed());
  std::optional<std::vector<fs::path>> answer;
  auto body = [&] {
    if (auto got = request.poll()) answer = got;
  };
  ui.frame(body);
  ui.frame(body);
  EXPECT_FALSE(answer) << "no answer while the popup waits";
  ui.type("/typed/b.zip", body);
  io.KeysDown[13] = true;
  ui.frame(body);
  io.KeysDown[13] = false;
  ASSERT_TRUE(answer);
  EXPECT_THAT(*answer, ElementsAre(fs::path("/typed/b.zip")));
}

}  // namespace
}  // namespace vk::ui
