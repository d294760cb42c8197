/*
 * Checks account linking from the saved name list up to the row on screen. Results are pushed into
 * the state's own sender in place of a real request, and take_discord_link_results turns them into
 * the status, the names and the saved file. The row tests draw discord_link_row in a headless
 * ImGui and get no further than a refusal, because state() reports the game as not running.
 */
#include "desktop/discord_link.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "i18n/localisation.h"
#include "support/headless_ui.h"
#include "support/test_support.h"

namespace vk::desktop {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class DiscordLink : public ::testing::Test {
 protected:
  DiscordLink() { i18n::init_localisation("en", dir_ / "locales"); }
  fs::path file() const { return dir_ / "discord_linked_accounts.json"; }
  DiscordLinkState state() {
    DiscordLinkState s = load_discord_link_state(dir_.path());
    // No request leaves this suite: the game is never running here.
    s.environment.game_running = [] { return false; };
    return s;
  }
  test::TempDir dir_;
};

TEST_F(DiscordLink, LoadingKeepsTrimmedUniqueNames) {
  // Names are trimmed before duplicates are looked for, so " Ann " and "Ann" are one name. A
  // single bad element or stray text after the list gives no names at all: the good "Ann" beside
  // the 3 is dropped too.
  struct Case {
    std::string text;
    Names names;
  } cases[] = {
      {R"([" Ann ", "Bob", "Ann", "  ", "Cy"])", {"Ann", "Bob", "Cy"}},
      {"[\"Ann\"]\n  ", {"Ann"}},
      {R"(["Ann", 3])", {}},
      {R"({"names": ["Ann"]})", {}},
      {"[\"Ann\"] x", {}},
      {"[\"A\xff\"]", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_linked_accounts(c.text), c.names) << c.text;

  test::write_file(file(), R"(["Ann","Bob"])");
  DiscordLinkState s = state();
  EXPECT_EQ(s.linked_accounts, (Names{"Ann", "Bob"}));
  EXPECT_EQ(s.status, "Ready to link.");
  fs::remove(file());
  // A folder in the file's place cannot be read; loading has to give an empty list all the same.
  fs::create_directory(file());
  EXPECT_TRUE(state().linked_accounts.empty());
}

TEST_F(DiscordLink, ResultsUpdateTheStatusTheListAndTheFile) {
  // This text loads as an empty list and also serves as a mark: a save would replace it.
  test::write_file(file(), "not a list");
  DiscordLinkState s = state();
  s.code = "abc";
  s.busy = true;

  // A failure keeps the code, the list and the file.
  s.sender.send(std::unexpected(std::string("Code expired")));
  take_discord_link_results(s);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.status, "Code expired");
  EXPECT_EQ(s.code, "abc");
  EXPECT_EQ(test::read_file(file()), "not a list");

  // Success without names on an empty list writes nothing.
  s.sender.send(DiscordLinkSuccess{});
  take_discord_link_results(s);
  EXPECT_EQ(s.status, "Account linked.");
  EXPECT_EQ(s.code, "");
  EXPECT_EQ(test::read_file(file()), "not a list");

  // Both results wait in the queue and one call takes them in order. Zed and Ann are added, the
  // second Ann is skipped and Bo goes last. The status comes from the later result, which has no
  // message and falls back to the default.
  s.sender.send(DiscordLinkSuccess{{"Zed", "Ann"}, "linked"});
  s.sender.send(DiscordLinkSuccess{{"Ann", "Bo"}, std::nullopt});
  take_discord_link_results(s);
  EXPECT_EQ(s.linked_accounts, (Names{"Zed", "Ann", "Bo"}));
  EXPECT_EQ(s.status, "Account linked.");
  EXPECT_EQ(test::read_file(file()), "[\n  \"Zed\",\n  \"Ann\",\n  \"Bo\"\n]");
  EXPECT_EQ(load_discord_link_state(dir_.path()).linked_accounts, s.linked_accounts);
}

TEST_F(DiscordLink, AFailedSaveKeepsTheNamesAndSaysWhy) {
  DiscordLinkState s = state();
  // The folder "missing" does not exist, so the save fails, and the warning takes the place of the
  // message "done".
  s.file_path = dir_ / "missing/discord_linked_accounts.json";
  s.sender.send(DiscordLinkSuccess{{"Ann"}, "done"});
  take_discord_link_results(s);
  EXPECT_EQ(s.linked_accounts, (Names{"Ann"}));
  EXPECT_TRUE(
      s.status.starts_with("Account linked, but Vostel could not remember it. Could not save linked accounts: "))
      << s.status;
}

// The row in a UI of its own: the field takes the keyboard focus in the first frame.
struct Row {
  // Declared first, so it is built before the constructor asks ImGui for its IO and draws.
  test::HeadlessUi ui;
  DiscordLinkState& state;
  bool focus = true;
  ImVec2 button{};

  explicit Row(DiscordLinkState& s, bool focus_field = true) : state(s), focus(focus_field) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    // The focus request takes hold in the frame after it is made.
    frame();
    frame();
  }
  void frame() {
    ui.frame([&] {
      // SetKeyboardFocusHere aims at the next widget, so it has to come before the row; the
      // exchange makes the request once.
      if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
      discord_link_row(state);
      // The last item drawn is the button as long as the row is not busy. click_link aims at this
      // corner, so a frame must have run before it.
      if (!state.busy) button = ImGui::GetItemRectMin();
    });
  }
  void type(std::string_view text) {
    ui.type(text, [&] { discord_link_row(state); });
  }
  void enter() {
    ImGuiIO& io = ImGui::GetIO();
    // One frame down and one frame up make a single key press.
    io.KeysDown[13] = true;
    frame();
    io.KeysDown[13] = false;
    frame();
  }
  void click_link() {
    ImVec2 at(button.x + 4, button.y + 4);
    ui.click(at.x, at.y, [&] { discord_link_row(state); });
  }
};

TEST_F(DiscordLink, RowRefusalsAndTheCharacterLimit) {
  {
    DiscordLinkState s = state();
    Row row(s);
    // 65 characters of two bytes each: the 65th is refused.
    std::string typed;
    for (int i = 0; i < 65; ++i) typed += "é";
    row.type(typed);
    // The 65 characters are 130 bytes; the 128 bytes kept are 64 whole characters.
    EXPECT_EQ(s.code, typed.substr(0, 128));
  }
  struct Case {
    std::string code;
    std::string status;
  } cases[] = {
      {" \t  ", "Enter the code from the Vostel Discord Server."},
      // A real code with the game closed: refused before any thread starts.
      {" abc ", "Rocket League must be open before linking an account."},
  };
  for (const auto& c : cases) {
    DiscordLinkState s = state();
    s.code = c.code;
    Row row(s, false);
    row.click_link();
    EXPECT_EQ(s.status, c.status);
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.code, c.code);
    EXPECT_TRUE(s.receiver.empty());
  }
}

TEST_F(DiscordLink, EnterStartsLikeTheButton) {
  DiscordLinkState s = state();
  Row row(s);
  row.type("code");
  EXPECT_EQ(s.code, "code");
  EXPECT_EQ(s.status, "Ready to link.");
  row.enter();
  EXPECT_EQ(s.status, "Rocket League must be open before linking an account.");
}

TEST_F(DiscordLink, WhileBusyTheButtonIsGone) {
  DiscordLinkState s = state();
  s.busy = true;
  s.code = "x";
  Row row(s);
  row.type("yz");
  EXPECT_EQ(s.code, "x");
  // Set by hand as a mark: a start through Enter would replace it with a refusal.
  s.status = "Linking account…";
  row.enter();
  EXPECT_EQ(s.status, "Linking account…");
}

}  // namespace
}  // namespace vk::desktop
