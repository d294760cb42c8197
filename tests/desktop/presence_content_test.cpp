/*
 * Checks the texts shown as Discord presence, both while idle and during a match. A PresenceMatch
 * carries mode, map and score as finished strings: game_mode_display_name builds it from the game
 * state and the launch log, set_presence_map_and_teams refreshes it as play goes on, and
 * match_presence joins the parts that the settings allow. score_line, map_display_name and
 * game_mode_name are tested alone for their fallbacks. The two presence functions return localised
 * text, so their fixture loads English first.
 */
#include "desktop/presence_content.h"

#include <gtest/gtest.h>

#include "i18n/localisation.h"
#include "support/test_support.h"

namespace vk::desktop {

// GoogleTest finds this by the argument's namespace, so it must stay outside the unnamed one
// below. A failure then prints the three texts instead of raw bytes.
void PrintTo(const PresenceTexts& t, std::ostream* out) { *out << t.name << " | " << t.details << " | " << t.state; }

namespace {

class PresenceContent : public ::testing::Test {
 protected:
  // dir_ is already constructed when this body runs, although it is declared further down.
  PresenceContent() { i18n::init_localisation("en", dir_ / "locales"); }
  test::TempDir dir_;
};

stats::TeamState team(std::string name, std::int64_t num, std::int64_t score) {
  stats::TeamState t;
  t.name = std::move(name);
  t.team_num = num;
  t.score = score;
  return t;
}

TEST_F(PresenceContent, IdleRows) {
  struct Case {
    bool rl_only;
    bool running;
    bool game_state;
    std::string custom;
    // Empty means that no presence is shown at all, unlike a presence with empty rows.
    std::optional<PresenceTexts> expected;
  } cases[] = {
      {true, false, true, "Hi", std::nullopt},
      {true, false, false, "Hi", std::nullopt},
      {false, true, true, "Hi", PresenceTexts{"Rocket League with Vostel", "In Rocket League", "Main menu"}},
      {true, true, false, "  Hi  ", PresenceTexts{"Rocket League with Vostel", "Hi", ""}},
      {false, false, true, "Hi", PresenceTexts{"Vostel", "", ""}},
      {false, false, false, "Hi", PresenceTexts{"Vostel", "Hi", ""}},
      {false, false, false, "   ", PresenceTexts{"Vostel", "Playing Rocket League", ""}},
  };
  for (const auto& c : cases) {
    config::SettingsCfg s;
    s.discord_rocket_league_only = c.rl_only;
    s.discord_game_state = c.game_state;
    s.discord_custom_message = c.custom;
    // The Rocket League only setting with the game closed wins over everything else. Otherwise
    // game state on ignores the custom message, and game state off shows it trimmed, with "Playing
    // Rocket League" in place of a blank one.
    EXPECT_EQ(idle_presence(s, c.running), c.expected) << c.rl_only << c.running << c.game_state;
  }
}

TEST_F(PresenceContent, MatchLines) {
  PresenceMatch m{"Private Match", "DFH Stadium", "Blue 2\u20131 Orange"};
  struct Case {
    bool game_state, score, map, mode;
    PresenceMatch match;
    PresenceTexts expected;
  } cases[] = {
      {true,
       true,
       true,
       true,
       m,
       {"Rocket League with Vostel", "In a match",
        "Score: Blue 2\u20131 Orange \u2022 DFH Stadium \u2022 Private Match"}},
      {true, false, true, false, m, {"Rocket League with Vostel", "In a match", "DFH Stadium"}},
      {true,
       true,
       true,
       true,
       PresenceMatch{"", "Mannfield", ""},
       {"Rocket League with Vostel", "In a match", "Mannfield"}},
      {true, false, false, false, m, {"Rocket League with Vostel", "In a match", ""}},
      {false, true, true, true, m, {"Rocket League with Vostel", "Playing Rocket League", ""}},
  };
  for (const auto& c : cases) {
    config::SettingsCfg s;
    s.discord_game_state = c.game_state;
    s.discord_show_score = c.score;
    s.discord_show_map = c.map;
    s.discord_show_gamemode = c.mode;
    // Blank, so the row with game state off falls back to the default message and drops score, map
    // and mode although all three are on.
    s.discord_custom_message = " ";
    // Empty parts vanish along with their bullet and, for the score, the "Score: " label: with
    // just a map left the line is "Mannfield".
    EXPECT_EQ(match_presence(s, c.match), c.expected);
  }
}

TEST(PresenceScore, Lines) {
  struct Case {
    std::vector<stats::TeamState> teams;
    std::string line;
  } cases[] = {
      {{}, ""},
      {{team("Solo", 0, 3)}, "3"},
      {{team(" ", 0, 2), team("", 1, 1)}, "Blue 2\u20131 Orange"},
      {{team("Orange Team", 1, 1), team(" Blue Team ", 0, 2)}, "Blue Team 2\u20131 Orange Team"},
      {{team("A", 0, -1), team("B", 1, -20), team("C", 2, 9)}, "A -1\u2013-20 B"},
      {{team("First", 1, 4), team("Second", 1, 5)}, "First 4\u20135 Second"},
  };
  // A lone team gives its bare score. Otherwise the first two by team number are shown, so Orange
  // listed first still comes second, "C" is left out, and equal numbers keep their order. Names
  // are trimmed, and blank ones become Blue for 0 and Orange for 1.
  for (const auto& c : cases) EXPECT_EQ(score_line(c.teams), c.line);
}

TEST(PresenceMap, DisplayNames) {
  struct Case {
    std::string arena;
    std::string name;
  } cases[] = {
      {"Stadium_P.upk", "DFH Stadium"},        {"STADIUM_P", "DFH Stadium"},
      {"C:\\x\\stadium_p.upk", "DFH Stadium"}, {"a/b/Park_Snowy_P.upk.upk", "Beckwith Park (Snowy)"},
      {"Stadium_P.UPK", "Stadium P.UPK"},      {"Labs_Spooky_P.upk", "Labs Spooky"},
      {"new__arena_x", "New Arena X"},         {"", ""},
  };
  // The folder and repeated ".upk" endings are cut, then the name is looked up in any letter case.
  // An unknown one is made readable: "Labs_Spooky_P" loses its "_P", and the double underscore in
  // "new__arena_x" leaves no empty word. An upper-case ".UPK" is not cut, so that name misses the
  // lookup.
  for (const auto& c : cases) EXPECT_EQ(map_display_name(c.arena), c.name) << c.arena;
}

TEST(PresenceMode, Names) {
  auto game = [](std::optional<std::int64_t> id, std::optional<std::string> name, std::optional<std::string> cls,
                 bool offline) {
    launch_log::LaunchGame g;
    g.playlist_id = id;
    g.playlist_name = std::move(name);
    g.game_class = std::move(cls);
    g.offline = offline;
    return g;
  };
  struct Case {
    std::optional<launch_log::LaunchGame> log;
    std::string mode;
  } cases[] = {
      {std::nullopt, "Private Match"},
      {game(11, "Ignored", "TAGame.GameInfo_Soccar_TA", false), "Doubles (Ranked)"},
      {game(9999, "  Ranked Doubles  ", std::nullopt, false), "Ranked Doubles"},
      {game(9999, "   ", "TAGame.GameInfo_Hockey_Soccar_TA", false), "Snow Day"},
      {game(std::nullopt, std::nullopt, "GameInfo_Items_TA", false), "Rumble"},
      {game(std::nullopt, std::nullopt, "GAMEINFO_SOCCAR", false), "Soccar"},
      {game(std::nullopt, std::nullopt, "Something", true), "Private Match"},
      {game(std::nullopt, std::nullopt, std::nullopt, false), "Rocket League"},
  };
  // A known playlist id beats the log's name, and an unknown one falls back to that name, trimmed.
  // With a blank name the class decides, in any letter case; Hockey_Soccar also contains "Soccar",
  // so the more specific word has to win. Failing all these, offline gives "Private Match".
  for (const auto& c : cases) EXPECT_EQ(game_mode_name(c.log), c.mode);
}

TEST(PresenceMatchRecord, NewAndRefreshed) {
  stats::GameState state;
  state.teams = {team("", 0, 0), team("", 1, 0)};
  launch_log::LaunchGame log;
  log.map_name = "eurostadium_night_p";
  log.offline = true;
  // The log's map stands in while the arena is unknown.
  PresenceMatch m = game_mode_display_name(state, log);
  EXPECT_EQ(m, (PresenceMatch{"Private Match", "Mannfield (Night)", "Blue 0\u20130 Orange"}));
  // With neither arena nor log the map stays empty and match_presence can leave it out.
  EXPECT_EQ(game_mode_display_name(state, std::nullopt).map, "");

  state.arena = "Stadium_P.upk";
  state.teams[0].score = 2;
  state.teams[1].score = 1;
  // The refresh takes just map and score from the state; the mode keeps its first value.
  set_presence_map_and_teams(m, state);
  EXPECT_EQ(m, (PresenceMatch{"Private Match", "DFH Stadium", "Blue 2\u20131 Orange"}));
  state.arena.clear();
  state.teams.clear();
  // An empty arena keeps the last known map, but an empty team list clears the score.
  set_presence_map_and_teams(m, state);
  EXPECT_EQ(m, (PresenceMatch{"Private Match", "DFH Stadium", ""}));
}

}  // namespace
}  // namespace vk::desktop
