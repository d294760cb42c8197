#include "launch_log/parser.h"

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "utils/text.h"

namespace vk::launch_log {
namespace {

std::string fixture_text(std::string_view name) {
  return text::utf8_lossy(test::read_file(test::fixture(std::string("launch_log/") + std::string(name))));
}

TEST(LaunchSession, SteamLog) {
  LaunchSession s = launch_session_from_text(fixture_text("steam_session.log"));
  EXPECT_EQ(s.username, "Later Name");              // the later login line
  EXPECT_EQ(s.steam_id, "76561198000000001");       // the earlier Steam line
  EXPECT_EQ(s.primary_id, "Steam|76561198000000001|0");
  EXPECT_EQ(s.platform, "Steam");
  EXPECT_EQ(s.epic_id, std::nullopt);
  // The last presence line ends in spaces and CRLF: neither part keeps them.
  EXPECT_EQ(s.rich_presence, "In Match");
  EXPECT_EQ(s.rich_presence_data, "Ranked");
}

TEST(LaunchSession, EpicLog) {
  LaunchSession s = launch_session_from_text(fixture_text("epic_session.log"));
  EXPECT_EQ(s.epic_id, "00AABBCCDDEEFF00112233445566778F");  // the argument beats the EOS login
  EXPECT_EQ(s.primary_id, "Epic|00AABBCCDDEEFF00112233445566778F|0");
  EXPECT_EQ(s.username, "Two Words");  // the launcher's name beats the login line
  EXPECT_EQ(s.platform, "Epic");
}

TEST(LaunchSession, IdentityRules) {
  const std::string eos = "Connect login result 'EOS_Success' for player '0123456789abcdef0123456789abcdef'\n";
  struct Case {
    std::string text;
    std::optional<std::string> username, epic_id, primary_id;
  } cases[] = {
      {"", std::nullopt, std::nullopt, std::nullopt},
      {eos + "DevOnline: Logged in as 'Ann'\n", "Ann", "0123456789abcdef0123456789abcdef",
       "Epic|0123456789abcdef0123456789abcdef|0"},
      // 31 and 33 digits are no login line.
      {"Connect login result 'EOS_Success' for player '0123456789abcdef0123456789abcde'\n"
       "Connect login result 'EOS_Success' for player '0123456789abcdef0123456789abcdef0'\n",
       std::nullopt, std::nullopt, std::nullopt},
      {"-epicuserid=abc -epicusername=Solo Extra\n", "Solo", "abc", "Epic|abc|0"},
      // Without an Epic id the launcher's name is not looked at.
      {"-epicusername=\"Not Used\"\nDevOnline: Logged in as 'Ann'\n", "Ann", std::nullopt, std::nullopt},
      // The game's own id line beats the Epic and Steam lines, spelled as written.
      {"-epicuserid=abc\nDevOnline: Steam ID: 5\n"
       "Online_X.UniqueNetIDToString(Local PlayerID)=(XboxOne|2535|0)\n",
       std::nullopt, "abc", "XboxOne|2535|0"},
  };
  for (const auto& c : cases) {
    LaunchSession s = launch_session_from_text(c.text);
    EXPECT_EQ(s.username, c.username) << c.text;
    EXPECT_EQ(s.epic_id, c.epic_id) << c.text;
    EXPECT_EQ(s.primary_id, c.primary_id) << c.text;
    EXPECT_EQ(parse_launch_log_session(c.text), c.primary_id) << c.text;
  }
  EXPECT_EQ(launch_session_from_text(""), LaunchSession{});
}

TEST(LaunchSession, UnicodeDigitsAndWordCharacters) {
  // Steam ids and platform words are matched by Unicode classes.
  LaunchSession s = launch_session_from_text(
      "DevOnline: Steam ID: \u0661\u0662\nScriptLog: Detected platform: St\u00E9am_2 rest\n");
  EXPECT_EQ(s.steam_id, "\u0661\u0662");
  EXPECT_EQ(s.platform, "St\u00E9am_2");
}

TEST(LaunchGame, OnlineMatch) {
  psynet::PlaylistTitles titles = {{13, "Standard From Config"}};
  LaunchGame g = parse_launch_log_game(fixture_text("online_match.log"), true, titles);
  EXPECT_TRUE(g.verified);
  EXPECT_FALSE(g.offline);
  EXPECT_EQ(g.playlist_id, 13);  // the PlaylistId=11 before the menu does not count
  EXPECT_EQ(g.playlist_name, "Standard From Config");
  EXPECT_EQ(g.map_name, "Stadium_P");
  EXPECT_EQ(g.game_class, "TAGame.GameInfo_Soccar_TA");
  // The last map load's tags replace the welcome line's.
  EXPECT_EQ(g.game_tags, "BotsBeginner,PlayerCount4,,Mutators_SF_Ball,Speed,Big");
  EXPECT_EQ(g.bot_skill, "Beginner");
  EXPECT_EQ(g.player_count, 4);
  EXPECT_EQ(g.mutators, (std::vector<std::string>{"Mutators_SF_Ball", "Speed", "Big"}));
  EXPECT_EQ(g.mutator_count, 3u);
  EXPECT_EQ(g.server_ip, "203.0.113.7");
  EXPECT_EQ(g.server_port, 7823);
  EXPECT_EQ(g.server_name, "EU123-Ranked");
  EXPECT_EQ(g.region, "EU");
}

TEST(LaunchGame, OfflineMapLoad) {
  LaunchGame g = parse_launch_log_game(fixture_text("offline_match.log"), false, {});
  EXPECT_TRUE(g.offline);
  EXPECT_EQ(g.playlist_id, std::nullopt);
  EXPECT_EQ(g.playlist_name, std::nullopt);
  EXPECT_EQ(g.bot_skill, "Rookie");
  EXPECT_FALSE(g.verified);

  for (std::string_view line : {"LoadMap: Park_P?Offline", "LoadMap: Park_P&Offline&x", "LoadMap: Park_P?Offline more"}) {
    EXPECT_TRUE(parse_launch_log_game(std::string("PlaylistId=3\n") + std::string(line) + "\r\n", false, {}).offline)
        << line;
  }
  EXPECT_FALSE(parse_launch_log_game("LoadMap: Park_P?OfflineX\n", false, {}).offline);
  EXPECT_FALSE(parse_launch_log_game("LoadMap: Park_P?Offline\nLoadMap: Park_P?x\n", false, {}).offline);
}

TEST(LaunchGame, PlaylistNames) {
  struct Case {
    std::string text;
    psynet::PlaylistTitles titles;
    std::optional<std::int64_t> id;
    std::optional<std::string> name;
  } cases[] = {
      {"PlaylistId=(11", {}, 11, "Doubles (Ranked)"},           // built-in name when the titles lack the id
      {"Playlist=200", {{200, "Remote"}}, 200, "Remote"},
      {"Playlist=200", {}, 200, std::nullopt},
      {"Playlist=7 PlaylistId=10", {}, 10, "Duel (Ranked)"},    // PlaylistId= first
      {"PlaylistId=99999999999999999999", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    LaunchGame g = parse_launch_log_game(c.text, false, c.titles);
    EXPECT_EQ(g.playlist_id, c.id) << c.text;
    EXPECT_EQ(g.playlist_name, c.name) << c.text;
  }
}

TEST(LaunchGame, MapServerAndTags) {
  struct Case {
    std::string text;
    std::optional<std::string> map, game_class, tags, ip;
    std::optional<std::uint16_t> port;
  } cases[] = {
      // An address browse gives the server, and the map before "?" with its options.
      {"DevNet: Browse: 10.0.0.1:7777/Beach_P?Game=Hoops?GameTags=A,B\n", "Beach_P", "Hoops", "A,B", "10.0.0.1", 7777},
      {"DevNet: Browse: 10.0.0.1:70000/Beach_P\n", "Beach_P", std::nullopt, std::nullopt, "10.0.0.1", std::nullopt},
      // A menu or transition target is no map; a later non-address target then serves.
      {"DevNet: Browse: Wasteland_P?Game=Soccar\nDevNet: Browse: 10.0.0.1:7777/menu_main?x\n", "Wasteland_P",
       "Soccar", std::nullopt, "10.0.0.1", 7777},
      {"DevNet: Browse: JoinGameTransition?Game=X\n", std::nullopt, "X", std::nullopt, std::nullopt, std::nullopt},
      // A bare map without options is not taken.
      {"DevNet: Browse: Wasteland_P\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // The welcome line gives map, class and tags, and wins over the browse target.
      {"DevNet: Browse: 1.2.3.4:5/Other_P?Game=Y\n"
       "DevNet: Welcomed by server (Level: Stadium_P, Game: Soccar, GameTags: Tag1, PlayerCount3)\n",
       "Stadium_P", "Soccar", "Tag1, PlayerCount3", "1.2.3.4", 5},
      // A later map load without tags drops them.
      {"DevNet: Welcomed by server (Level: Stadium_P, Game: Soccar, GameTags: BotsPro)\nLoadMap: Stadium_P?Game=S\n",
       "Stadium_P", "Soccar", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    LaunchGame g = parse_launch_log_game(c.text, false, {});
    EXPECT_EQ(g.map_name, c.map) << c.text;
    EXPECT_EQ(g.game_class, c.game_class) << c.text;
    EXPECT_EQ(g.game_tags, c.tags) << c.text;
    EXPECT_EQ(g.server_ip, c.ip) << c.text;
    EXPECT_EQ(g.server_port, c.port) << c.text;
  }
  LaunchGame welcomed = parse_launch_log_game(cases[5].text, false, {});
  EXPECT_EQ(welcomed.player_count, 3);
  EXPECT_EQ(welcomed.mutators, std::vector<std::string>{"Tag1"});
  EXPECT_EQ(parse_launch_log_game(cases[6].text, false, {}).bot_skill, std::nullopt);
}

TEST(LaunchGame, TagPieces) {
  struct Case {
    std::string tags;
    std::optional<std::string> bot_skill;
    std::optional<std::int64_t> player_count;
    std::vector<std::string> mutators;
  } cases[] = {
      {"Bots,PlayerCount", "", std::nullopt, {}},
      {"PlayerCountX,BotsA,BotsB", "B", std::nullopt, {}},
      {"PlayerCount+2,PlayerCoun,botsLower", std::nullopt, 2, {"PlayerCoun", "botsLower"}},
  };
  for (const auto& c : cases) {
    LaunchGame g = parse_launch_log_game("LoadMap: Map_P?GameTags=" + c.tags + "\n", false, {});
    EXPECT_EQ(g.bot_skill, c.bot_skill) << c.tags;
    EXPECT_EQ(g.player_count, c.player_count) << c.tags;
    EXPECT_EQ(g.mutators, c.mutators) << c.tags;
  }
  // Mutator marks after the last map load count even outside the tags.
  EXPECT_EQ(parse_launch_log_game("Mutators_SF\nLoadMap: M?x Mutators_SFMutators_SF\n", false, {}).mutator_count, 2u);
}

TEST(LaunchGame, CleanMapName) {
  struct Case {
    std::string_view in;
    std::optional<std::string> out;
  } cases[] = {
      {"Stadium_P?Game=X", "Stadium_P"},
      {"Labs_Utopia_P", "Labs_Utopia_P"},
      {"MENU_Main_p", std::nullopt},
      {"menu_", std::nullopt},
      {"JoinGameTransition?x", std::nullopt},
      {"JO\u0130NGAMETRANSITION", "JO\u0130NGAMETRANSITION"},  // its lower case is not the plain word
      {"127.0.0.1:7777", std::nullopt},
      {"host:1/Map_P", "host:1/Map_P"},
      {"?Game=X", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_map_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vk::launch_log
