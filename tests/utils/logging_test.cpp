/*
 * Checks the log filter and the logging set up from it. A text such as "info,console=warn" becomes
 * a default level plus levels for single targets, parsed directly or taken from SPDLOG_LEVEL.
 * Installing a filter sends lines to a file or, if that cannot be opened, to standard output. It
 * also replaces spdlog's default logger, so the tests that do so share a fixture that puts the
 * earlier one back.
 */
#include "utils/logging.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "support/test_support.h"

namespace vk::logging {
namespace {

TEST(LogFilter, ParsesOrRejects) {
  using L = spdlog::level::level_enum;
  struct Case {
    const char* text;
    bool parses;
    // For a text that does not parse, the levels in its row are not compared: the loop moves on
    // first.
    L default_level;
    L console_level;
  };
  // A bare level sets the default, which is info when only a target is given: "console=debug"
  // yields info and, for console, debug. Case and surrounding spaces do not matter.
  const Case cases[] = {
      {"debug", true, L::debug, L::debug},
      {"warn,console=trace", true, L::warn, L::trace},
      {" Error , console = OFF ", true, L::err, L::off},
      {"console=debug", true, L::info, L::debug},
      {"verbose", false, L::info, L::info},
      {"info,console", false, L::info, L::info},
      {"=info", false, L::info, L::info},
      {"", false, L::info, L::info},
  };
  for (const auto& c : cases) {
    auto f = parse_filter(c.text);
    ASSERT_EQ(f.has_value(), c.parses) << c.text;
    if (!f) continue;
    EXPECT_EQ(f->default_level, c.default_level) << c.text;
    EXPECT_EQ(f->level_for("console"), c.console_level) << c.text;
  }
  // A target covers the ones below it, the most specific one wins.
  auto f = parse_filter("info,vostel_kova=warn,vostel_kova::winutil=debug");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->level_for("vostel_kova::winutil"), L::debug);
  EXPECT_EQ(f->level_for("vostel_kova::tray"), L::warn);
  // Shares its first letters with vostel_kova but is not below it, as no "::" follows, so the
  // default applies.
  EXPECT_EQ(f->level_for("vostel_kovax"), L::info);
}

TEST(LogFilter, EnvironmentOrInfo) {
  {
    test::ScopedEnv env("SPDLOG_LEVEL", "debug");
    EXPECT_EQ(filter_from_environment().default_level, spdlog::level::debug);
  }
  {
    // Not a level name, so the text is rejected and the result is the same as with the variable
    // unset.
    test::ScopedEnv env("SPDLOG_LEVEL", "loud");
    EXPECT_EQ(filter_from_environment().default_level, spdlog::level::info);
  }
  test::ScopedEnv env("SPDLOG_LEVEL", std::nullopt);
  EXPECT_EQ(filter_from_environment().default_level, spdlog::level::info);
}

// Restores the default logger a test replaced.
class LogFile : public ::testing::Test {
 protected:
  // The shared pointer also keeps the earlier logger alive while another one is the default.
  void SetUp() override { previous_ = spdlog::default_logger(); }
  void TearDown() override { spdlog::set_default_logger(previous_); }
  std::shared_ptr<spdlog::logger> previous_;
};

TEST_F(LogFile, AppendsLinesWithLevelAndTargetAndFiltersByTarget) {
  test::TempDir dir;
  auto path = dir / "vostel-kova.log";
  test::write_file(path, "earlier line\n");
  ASSERT_EQ(install(path, *parse_filter("info,console=warn")), Destination::file);
  spdlog::info("main window rendering mode safe_rendering={}", false);
  spdlog::debug("not shown");
  // The same level passes through the default logger above; here the console's own threshold,
  // warn, drops it.
  target("console")->info("filtered out");
  target("console")->warn("> kept");
  // Nothing is flushed before this read, so each line must reach the file as it is logged.
  std::string text = test::read_file(path);
  EXPECT_TRUE(text.starts_with("earlier line\n"));
  EXPECT_NE(text.find(" info vostel_kova: main window rendering mode safe_rendering=false\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" warning console: > kept\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("not shown"), std::string::npos);
  EXPECT_EQ(text.find("filtered out"), std::string::npos);
}

TEST_F(LogFile, UnopenableFileFallsBackToStandardOutput) {
  test::TempDir dir;
  ::testing::internal::CaptureStdout();
  // The folder is missing and is not created, which makes opening the file fail.
  auto where = install(dir / "missing-folder" / "vostel-kova.log", Filter{});
  spdlog::info("still logged");
  // Flushed while the capture is still on, or a buffered line could miss the captured text.
  spdlog::default_logger()->flush();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(where, Destination::standard_output);
  EXPECT_NE(out.find("still logged"), std::string::npos);
}

}  // namespace
}  // namespace vk::logging
