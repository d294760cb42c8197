/*
 * Checks how the window mode is read from an ini file and which words count as true. The first
 * test writes whole files and reads them back through read_game_display_settings; the second hands
 * single values to system_settings_bool, with no file involved.
 */
#include "save_file/system_settings.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vk::save_file {
namespace {
namespace fs = std::filesystem;
using Mode = GameWindowMode;

TEST(SystemSettings, WindowModeFromTheSection) {
  struct Case {
    // A string with its own length, since the UTF-16 case holds NUL bytes: two mark bytes and two
    // characters of two bytes each make its 6.
    std::string text;
    // Empty when the file can't be read as UTF-8 text; a readable file with no true key, even an
    // empty one, gives Windowed.
    std::optional<Mode> want;
  } cases[] = {
      {"[SystemSettings]\nFullscreen=True\nBorderless=True\n", Mode::Fullscreen},
      {"[SystemSettings]\nFullscreen=False\nBorderless=True\n", Mode::Borderless},
      {"[SystemSettings]\nFullscreen=False\nBorderless=False\n", Mode::Windowed},
      {"", Mode::Windowed},
      {"[Other]\nFullscreen=True\n", Mode::Windowed},                  // another section
      {"Fullscreen=True\n[SystemSettings]\n", Mode::Windowed},         // before any section
      {"[systemsettings]\nfullscreen = yes\n", Mode::Fullscreen},     // header and key in any case
      {"  [SYSTEMSETTINGS]  \n  FULLSCREEN  =  1  \n", Mode::Fullscreen},
      {"[SystemSettings] ; note\nFullscreen=True\n", Mode::Windowed},  // longer than the header
      {"[SystemSettings]\nFullscreen=True\n[Next]\nFullscreen=False\n", Mode::Fullscreen},
      {"[SystemSettings]\nFullscreen=True\nFullscreen=False\n", Mode::Windowed},  // the last one wins
      {"[SystemSettings]\r\nBorderless=TRUE\r\n", Mode::Borderless},
      {"[SystemSettings]\nBorderless=true", Mode::Borderless},  // no final line break
      {"[SystemSettings]\nFullscreen=on\nBorderless=2\n", Mode::Windowed},
      {"[SystemSettings]\nFullscreen=\nBorderless\n", Mode::Windowed},
      {"[SystemSettings]\nResX=1920\nFullscreenX=True\n", Mode::Windowed},
      {"[SystemSettings]\nFullscreen=True\xFF\n", std::nullopt},  // not UTF-8
      {std::string("\xFF\xFE[\0S\0", 6), std::nullopt},               // UTF-16
  };
  test::TempDir dir;
  fs::path file = dir / "TASystemSettings.ini";
  for (const auto& c : cases) {
    // The cases share one path, so each result has to follow the file's present content.
    test::write_file(file, c.text);
    EXPECT_EQ(read_game_display_settings(file), c.want) << c.text;
  }
  EXPECT_EQ(read_game_display_settings(dir / "missing.ini"), std::nullopt);
  EXPECT_EQ(read_game_display_settings(dir.path()), std::nullopt);  // a folder
}

TEST(SystemSettings, TruthyWords) {
  for (auto v : {"1", "yes", "YES", "true", "True", " true "}) EXPECT_TRUE(system_settings_bool(v)) << v;
  // The whole word has to match: "t" and "truee" both fail.
  for (auto v : {"0", "no", "on", "2", "", "t", "truee"}) EXPECT_FALSE(system_settings_bool(v)) << v;
}

}  // namespace
}  // namespace vk::save_file
