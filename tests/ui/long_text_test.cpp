// Texts of any length from plugins and files reach Dear ImGui without
// overflowing its 16-bit draw lists (which aborts the program).
#include "ui/text_pieces.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "pages/console.h"
#include "support/headless_ui.h"
#include "ui/plugin_ui.h"

namespace vk::ui {
namespace {

std::string repeat(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(TextPieces, CutsAtASpaceOrACharacterBoundary) {
  struct Case {
    std::string text;
    size_t limit;
    size_t first;
  } cases[] = {
      {"short", 8, 5},
      {"", 8, 0},
      {"aaaa bbbbbbbb", 8, 5},      // after the space in the second half
      {"a bbbbbbbbbbbb", 8, 8},     // a space too early: a hard cut
      {"aaaaaaa\xC3\xA9zz", 8, 7},  // never inside "é"
      {"\xF0\x9F\x97\x91\xF0\x9F\x97\x91", 6, 4},
      {"\xC3\xA9", 1, 1},  // a limit below one character still moves on
  };
  for (const auto& c : cases) EXPECT_EQ(text_piece_length(c.text, c.limit), c.first) << c.text;
}

TEST(LongTexts, WrappedTextsOfAnyLengthAreDrawn) {
  // Each of these aborted the program in ImGui::Render before.
  const std::string ascii(20'000, 'x');
  const std::string accented = repeat("\xC3\xA9", 20'000);
  const std::string words = repeat("word ", 6'000);
  struct Case {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"label", [&] { ui_label(ascii); }},
      {"heading", [&] { ui_heading(ascii); }},
      {"coloured label",
       [&] {
         ui_colored_label(accented, Rgba{255, 0, 0, 255});
       }},
      {"label of words", [&] { ui_label(words); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HeadlessUi ui;
    float height = 0;
    for (int i = 0; i < 3; ++i) {
      ui.frame([&] {
        UiRegion page;
        UiRegionScope scope(page);
        c.draw();
        height = ImGui::GetCursorPosY();
      });
    }
    // All of it is laid out, wrapped at the page's width: many lines, not one cut line.
    EXPECT_GT(height, 40 * ImGui::GetTextLineHeight());
  }
}

TEST(LongTexts, TheConsoleShowsALongLineAndKeepsItWhole) {
  // A plugin's log line, an error text or a plugin's name in "plugins list".
  const std::string line = "[Hostile] " + std::string(20'000, 'x');
  pages::DevConsole console;
  console.push(line);
  test::HeadlessUi ui;
  for (int i = 0; i < 3; ++i) ui.frame([&] { console.show({}, ""); });
  EXPECT_EQ(console.lines().back(), line);
}

}  // namespace
}  // namespace vk::ui
