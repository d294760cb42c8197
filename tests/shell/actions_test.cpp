// The action button's folder actions against a stand-in URL opener.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "shell/kova_app.h"
#include "support/test_support.h"
#include "support/windowless_app.h"

namespace vk::shell {
namespace {

using A = config::ActionButtonAction;

// Puts a script named xdg-open first on PATH and lets the application start it. An opener's bad
// exit status arrives later as a log event on ui_rx, while a failure to start it goes straight to
// the console.
class FolderActions : public ::testing::Test {
 protected:
  void SetUp() override { app_ = test::windowless_app(data_.path()); }

  // An opener that writes what it got and ends with the status.
  void opener(int status) {
    std::filesystem::create_directories(bin_ / "bin");
    test::write_file(bin_ / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (bin_ / "opened").string() +
                                                "'\nexit " + std::to_string(status) + "\n");
    ::chmod((bin_ / "bin/xdg-open").c_str(), 0755);
  }
  // Takes at most one event per try and drops those that are not log lines. Returns nothing if no
  // line comes within ten seconds.
  std::optional<std::string> next_line() {
    std::optional<std::string> line;
    test::eventually(
        [&] {
          if (auto event = app_->ui_rx.try_recv()) {
            if (auto* log = std::get_if<ev::Log>(&*event)) line = log->text;
          }
          return line.has_value();
        },
        std::chrono::seconds(10));
    return line;
  }

  test::LogCapture log_;
  test::TempDir data_;
  test::TempDir bin_;
  test::ScopedEnv path_{"PATH", (bin_ / "bin").string() + ":/usr/bin:/bin"};
  std::unique_ptr<KovaApp> app_;
};

TEST_F(FolderActions, AnOpenerThatFailsIsReportedWithTheFolderItWasFor) {
  opener(4);
  app_->perform_action(A::OpenVostelFolder);
  EXPECT_EQ(next_line(), "[Core] Could not open Vostel folder: xdg-open ended with status 4");
  app_->perform_action(A::OpenPluginsFolder);
  EXPECT_EQ(next_line(), "[Core] Could not open Plugins folder: xdg-open ended with status 4");
  // Each call appended one line. The order is certain because next_line waited for the first
  // opener to end before the second was started.
  EXPECT_EQ(test::read_file(bin_ / "opened"), data_.path().string() + "\n" + (data_ / "plugins").string() + "\n");
}

TEST_F(FolderActions, ASuccessfulOpenerSaysNothingAndAMissingOneIsSaidAtOnce) {
  opener(0);
  app_->perform_action(A::OpenVostelFolder);
  // The script must have run before it is removed, or the first action could fail as well.
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(bin_ / "opened"); }));
  std::filesystem::remove(bin_ / "bin/xdg-open");
  // The system folders are left out, so that no installed xdg-open is found instead.
  test::ScopedEnv no_opener{"PATH", (bin_ / "bin").string()};
  size_t before = app_->console.lines().size();
  app_->perform_action(A::OpenPluginsFolder);
  ASSERT_EQ(app_->console.lines().size(), before + 1);
  EXPECT_THAT(app_->console.lines().back(),
              ::testing::StartsWith("[Core] Could not open Plugins folder: cannot start xdg-open"));
  // Neither the successful opener nor the missing one left an event behind.
  EXPECT_FALSE(app_->ui_rx.try_recv().has_value());
}

}  // namespace
}  // namespace vk::shell
