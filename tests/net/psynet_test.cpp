/*
 * Checks the playlist names and the configuration document that can add to them. Titles start from
 * a built-in table, and the members of a parsed document are laid over it in document order. The
 * fetch runs against a loopback server whose address must be in the environment before the call,
 * and the server's request count tells a kept answer from a new one.
 */
#include "net/psynet.h"

#include <gtest/gtest.h>

#include <set>

#include "support/loopback_server.h"
#include "support/test_support.h"

namespace vk::psynet {
namespace {

TEST(PlaylistNames, BuiltInTable) {
  // The ids without a name inside the table's range. From -2 to 92 there are 95 ids, and without
  // these 22 there remain 73, the size expected further down.
  const std::set<std::int64_t> gaps = {-1, 5, 14, 36, 39, 40, 42, 45, 51, 53, 56, 57, 58, 59, 60, 69, 71, 78, 85, 89, 90, 91};
  // Starts and ends one id outside the table, so that both edges are tested.
  for (std::int64_t id = -3; id <= 93; ++id) {
    bool has_row = id >= -2 && id <= 92 && !gaps.contains(id);
    EXPECT_EQ(playlist_name(id).has_value(), has_row) << id;
  }
  EXPECT_EQ(playlist_name(-2), "Intermission");
  EXPECT_EQ(playlist_name(11), "Doubles (Ranked)");
  EXPECT_EQ(playlist_name(25), "Rumble");
  EXPECT_EQ(playlist_name(92), "Bullet Ball Casual");
}

PlaylistTitles titles_of(std::string_view json) { return playlist_settings_from_config(ConfigDocument::parse(json).value()); }

TEST(PlaylistNames, TitlesFromTheConfiguration) {
  // Without a usable title the member's name is used: split at its capitals for 201, left whole
  // for 202 and trimmed for 203. A number as title, as in 203, counts as no title.
  PlaylistTitles titles = titles_of(R"({
    "DuelRanked": {"Class": "PlaylistSettings_TA", "PlaylistID": 10, "Title": "Renamed"},
    "Custom": {"Class": "PlaylistSettings_TA", "PlaylistID": 200, "Title": "Custom Night"},
    "PlaylistSnowDayNight": {"Class": "PlaylistSettings_TA", "PlaylistID": 201},
    "HTTPServer": {"Class": "PlaylistSettings_TA", "PlaylistID": 202, "Title": ""},
    "  Already Spaced ": {"Class": "PlaylistSettings_TA", "PlaylistID": 203, "Title": 5},
    "Fraction": {"Class": "PlaylistSettings_TA", "PlaylistID": 204.0, "Title": "no"},
    "Text": {"Class": "PlaylistSettings_TA", "PlaylistID": "205", "Title": "no"},
    "LowerClass": {"Class": "playlistsettings_ta", "PlaylistID": 206, "Title": "no"},
    "Huge": {"Class": "PlaylistSettings_TA", "PlaylistID": 9223372036854775808, "Title": "no"},
    "NotAnObject": 7,
    "Later": {"Class": "PlaylistSettings_TA", "PlaylistID": 200, "Title": "Replaced"}
  })");
  EXPECT_EQ(titles.at(10), "Duel (Ranked)");  // the built-in name wins
  EXPECT_EQ(titles.at(200), "Replaced");      // document order: the later member wins
  EXPECT_EQ(titles.at(201), "Playlist Snow Day Night");
  EXPECT_EQ(titles.at(202), "HTTPServer");
  EXPECT_EQ(titles.at(203), "Already Spaced");
  // An id written as 204.0 or as text is not taken as a whole number, and the class name must
  // match in case.
  for (std::int64_t skipped : {204, 205, 206}) EXPECT_FALSE(titles.contains(skipped)) << skipped;
  // The built-in titles plus 200 to 203. The size also shows that the id too large for 64 bits
  // added nothing under some other number.
  EXPECT_EQ(titles.size(), 73u + 4u);
}

TEST(PlaylistNames, DocumentsWithoutMembersGiveTheBuiltInTitles) {
  for (auto doc : {ConfigDocument(), ConfigDocument::parse("[1, 2]").value(), ConfigDocument::parse("null").value()}) {
    PlaylistTitles titles = playlist_settings_from_config(doc);
    EXPECT_EQ(titles.size(), 73u);
    EXPECT_EQ(titles.at(-2), "Intermission");
  }
}

TEST(PsynetConfig, FetchedOncePerBuildAndEnvironment) {
  // The build number is part of the path, so it decides which answer the server gives.
  test::LoopbackHttpServer server([](const test::HttpRequestSeen& req) {
    if (req.target.find("/500/") != std::string::npos) return test::HttpReply{500, R"({"a": 1})"};
    if (req.target.find("/777/") != std::string::npos) return test::HttpReply{200, "not json"};
    return test::HttpReply{200, R"({"P": {"Class": "PlaylistSettings_TA", "PlaylistID": 300, "Title": "Remote"}})"};
  });
  // Ends in a slash on purpose: the target checked below must still begin with a single one.
  test::ScopedEnv base("VOSTEL_PUBLISHER_BASE", server.base_url() + "/");

  ConfigDocument good = psynet_fetch_config("424242", "INT");
  EXPECT_EQ(playlist_settings_from_config(good).at(300), "Remote");
  ASSERT_EQ(server.request_count(), 1u);
  auto first = server.requests()[0];
  EXPECT_EQ(first.target, "/v2/Config/BattleCars/424242/Prod/Steam/INT/");
  EXPECT_EQ(first.header("User-Agent"), "vostel/2.2.7");

  // Answered from the kept document, so the request count stays at 1.
  EXPECT_EQ(psynet_fetch_config("424242", "INT").dump(), good.dump());
  EXPECT_EQ(server.request_count(), 1u);
  psynet_fetch_config("424242", "OTHER");  // another environment is another document
  EXPECT_EQ(server.request_count(), 2u);

  // Failures give the empty object and are kept like good answers.
  for (std::string_view build : {"500", "777"}) {
    // The body sent with the 500 is valid JSON, and still the result is empty: the status decides
    // before the content does.
    EXPECT_EQ(psynet_fetch_config(build, "INT").dump(), "{}") << build;
    size_t seen = server.request_count();
    EXPECT_EQ(psynet_fetch_config(build, "INT").dump(), "{}") << build;
    // A failed build is not asked for again.
    EXPECT_EQ(server.request_count(), seen) << build;
  }
}

TEST(PsynetConfig, NoServerGivesTheEmptyObject) {
  // A port on which nothing listens. The build number is used by no other test here, since a kept
  // answer would hide the failed connection.
  test::ScopedEnv base("VOSTEL_PUBLISHER_BASE", "http://127.0.0.1:" + std::to_string(test::unused_loopback_port()));
  EXPECT_EQ(psynet_fetch_config("515151", "INT").dump(), "{}");
}

}  // namespace
}  // namespace vk::psynet
