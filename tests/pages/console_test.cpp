/*
 * Checks the console's state without drawing it: each test builds a DevConsole, drives it through
 * push, set_input and the key handlers, then compares what it holds. Completion needs two calls in
 * order, set_input and then update_completion with the plugin names. Enter, Tab and the arrows
 * then act on the suggestions if there are any; otherwise Enter submits the input and the arrows
 * walk the history.
 */
#include "pages/console.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vk::pages {
namespace {

std::vector<std::string> lines_of(const DevConsole& c) { return {c.lines().begin(), c.lines().end()}; }

TEST(DevConsole, StartsWithTheGreeting) {
  DevConsole c;
  EXPECT_EQ(lines_of(c), (std::vector<std::string>{"[Console] Vostel Developer Console Initialized.",
                                                   "[Console] Type 'info' for diagnostic details.",
                                                   "[Console] Type 'help' for a list of commands."}));
  EXPECT_TRUE(c.scroll_to_bottom());
}

TEST(DevConsole, PushSplitsLinesAndLogsEach) {
  struct Case {
    const char* text;
    std::vector<std::string> added;
  };
  // A newline ends a line rather than starting another, so "one\r\ntwo\r\n" adds two lines, "\n"
  // adds one empty line and "" adds none. A carriage return is dropped only before a newline.
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"a\n\nb", {"a", "", "b"}},
      {"lone\rreturn", {"lone\rreturn"}},
      {"\n", {""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    DevConsole console;
    // Drops the three greeting lines, so that the console holds nothing but what push adds.
    console.clear();
    console.push(c.text);
    EXPECT_EQ(lines_of(console), c.added) << c.text;
    EXPECT_EQ(log.messages("info"), c.added) << c.text;
    EXPECT_TRUE(console.scroll_to_bottom());
  }
}

TEST(DevConsole, KeepsTheNewest2000LinesInOneTrim) {
  DevConsole c;
  c.clear();
  for (int i = 0; i < 1995; ++i) c.push("line " + std::to_string(i));
  std::string ten;
  for (int i = 1995; i < 2005; ++i) ten += "line " + std::to_string(i) + "\n";
  c.push(ten);
  ASSERT_EQ(c.lines().size(), 2000u);
  EXPECT_EQ(c.lines().front(), "line 5");
  EXPECT_EQ(c.lines().back(), "line 2004");
}

TEST(DevConsole, EnterSubmitsTrimmedAndEchoes) {
  DevConsole c;
  c.set_input("   ");
  EXPECT_EQ(c.on_enter(), std::nullopt);
  EXPECT_TRUE(c.history().empty());

  c.set_input("  help  ");
  EXPECT_EQ(c.on_enter(), "help");
  EXPECT_EQ(c.lines().back(), "> help");
  EXPECT_EQ(c.history(), std::vector<std::string>{"help"});
  // With one entry stored, position 1 is just past the newest: nothing is recalled yet.
  EXPECT_EQ(c.history_pos(), 1u);
  EXPECT_EQ(c.input(), "");

  // With a suggestion highlighted, Enter only copies it into the input.
  c.set_input("pl");
  c.update_completion({});
  // Index 1 for "pl" is "plugin reload ", after "plugin load ". The fixed commands are offered
  // even with no plugins.
  c.select(1);
  EXPECT_EQ(c.on_enter(), std::nullopt);
  EXPECT_EQ(c.input(), "plugin reload ");
  EXPECT_TRUE(c.suggestions().empty());
  EXPECT_EQ(c.history().size(), 1u);
}

TEST(DevConsole, HistoryWalksWithTheArrows) {
  DevConsole c;
  for (const char* cmd : {"A", "B"}) {
    c.set_input(cmd);
    c.on_enter();
  }
  // Two commands leave the position at 2. Up goes to 1 and 0 and stops there; down goes back to 1
  // and then to 2, where the input is empty.
  const std::pair<bool, std::string> steps[] = {{true, "B"}, {true, "A"}, {true, "A"}, {false, "B"}, {false, ""}};
  for (const auto& [up, shown] : steps) {
    up ? c.on_arrow_up() : c.on_arrow_down();
    EXPECT_EQ(c.input(), shown);
  }
  EXPECT_EQ(c.history_pos(), 2u);
  // A recalled command offers no suggestions.
  c.on_arrow_up();
  c.update_completion({});
  EXPECT_TRUE(c.suggestions().empty());
}

TEST(DevConsole, CompletionTable) {
  const std::vector<std::string> plugins = {"Boost Meter", "Clock"};
  struct Case {
    const char* input;
    std::vector<std::string> suggestions;
  };
  // Matching heeds case, so "P" finds nothing. Plugin names come after the fixed commands and are
  // appended to what was typed, even to an unfinished "plugin lo".
  const Case cases[] = {
      {"p", {"plugin load ", "plugin reload ", "plugin unload ", "plugins list"}},
      {"P", {}},
      {"q", {"quit"}},
      {"cvar", {}},
      {"plugin ", {"plugin load ", "plugin reload ", "plugin unload ", "plugin  Boost Meter", "plugin  Clock"}},
      {"plugin load ", {"plugin load ", "plugin load Boost Meter", "plugin load Clock"}},
      {"plugin lo", {"plugin load ", "plugin lo Boost Meter", "plugin lo Clock"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    DevConsole console;
    console.set_input(c.input);
    console.update_completion(plugins);
    EXPECT_EQ(console.suggestions(), c.suggestions) << c.input;
  }
  // At most five.
  DevConsole console;
  console.set_input("plugin ");
  // Three commands and four names make seven candidates, of which five are kept.
  console.update_completion({"a", "b", "c", "d"});
  EXPECT_EQ(console.suggestions().size(), 5u);
}

TEST(DevConsole, TabTakesTheCommonPrefixThenTheSuggestion) {
  DevConsole c;
  c.set_input("plugin l");
  c.update_completion({"Boost Meter", "Clock"});
  // "plugin load ", "plugin l Boost Meter", "plugin l Clock": only "plugin l" is common.
  EXPECT_EQ(c.tab_replacement(), "plugin load ");

  // Here the common prefix has 12 characters against 11 typed, so Tab can extend the input with
  // it.
  c.set_input("plugin load");
  c.update_completion({"Boost Meter"});
  ASSERT_EQ(c.suggestions(), (std::vector<std::string>{"plugin load ", "plugin load Boost Meter"}));
  EXPECT_EQ(c.tab_replacement(), "plugin load ");

  c.set_input("plugin load ");
  c.update_completion({"Boost Meter", "Clock"});
  EXPECT_EQ(c.tab_replacement(), "plugin load ");  // prefix no longer than the input: the first
  // Nothing is selected at first, so two steps down reach index 1, and Tab then takes that
  // suggestion instead of the prefix.
  c.on_arrow_down();
  c.on_arrow_down();
  EXPECT_EQ(c.tab_replacement(), "plugin load Boost Meter");
  // The prefix never ends inside a character: "é" and "è" share their first byte.
  c.set_input("plugin load ");
  c.update_completion({"é1", "è2"});
  c.select(std::nullopt);
  EXPECT_EQ(c.tab_replacement(), "plugin load ");

  c.replace_input("plugin load Clock");
  EXPECT_EQ(c.input(), "plugin load Clock");
  EXPECT_TRUE(c.suggestions().empty());
}

TEST(DevConsole, ArrowsWrapThroughSuggestions) {
  DevConsole c;
  c.set_input("p");
  c.update_completion({});
  // "p" has four suggestions, 0 to 3. With none selected, up starts at the last and down at the
  // first.
  c.on_arrow_up();
  EXPECT_EQ(c.selected(), 3u);
  c.on_arrow_down();
  EXPECT_EQ(c.selected(), 0u);
  c.select(std::nullopt);
  c.on_arrow_down();
  EXPECT_EQ(c.selected(), 0u);
  c.on_arrow_up();
  EXPECT_EQ(c.selected(), 3u);
}

}  // namespace
}  // namespace vk::pages
