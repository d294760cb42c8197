/*
 * Checks how a save becomes a summary and how typed records are drawn from it. The first test goes
 * through an encrypted file on disk; the others build summaries or single objects in memory. The
 * as_ conversions tested next set the number rules that show again in the record tests, where some
 * fields round and clamp while others accept nothing but integers. Objects are found by class
 * name, and some point to others by their zero-based index in the summary.
 */
#include "save_file/summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "save_file/save_builder.h"
#include "support/test_support.h"

namespace vk::save_file {
namespace {
using namespace vk::test::save;
namespace fs = std::filesystem;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// 2^63, one above kMax: the smallest unsigned value that no longer fits a signed 64-bit integer.
constexpr uint64_t kBig = 0x8000000000000000ull;

TEST(ReadSaveSummary, KeepsHeaderWordsObjectsAndRoot) {
  test::TempDir dir;
  test::ScopedEnv base("VOSTEL_BASE_DIR", (dir / "data").string());
  // The key must be in the environment before the read, which has to decrypt the file.
  test::ScopedEnv key("VOSTEL_SAVE_KEY", std::string(kTestKeyHex));
  fs::path path = dir / "12345678901.save";
  // The five header words get distinct values so that a mix-up would show. The first two come back
  // as eight-digit hex text, the others as numbers, with -2 showing that the engine version is
  // signed.
  test::write_file(path, container(payload(list({int_prop("R", 1)}), {{"TAGame.A_TA", list({})}},
                                           Header{0x0000ABCD, 0xFFFFFFFF, -2, 7, 9})));
  auto s = read_save_summary(path, false);
  ASSERT_TRUE(s) << sdk_error_display(s.error());
  EXPECT_EQ(s->path, path);
  EXPECT_EQ(s->header_word0_hex, "0x0000ABCD");
  EXPECT_EQ(s->header_word1_hex, "0xFFFFFFFF");
  EXPECT_EQ(s->engine_version, -2);
  EXPECT_EQ(s->license_version, 7);
  EXPECT_EQ(s->header_word4, 9);
  EXPECT_EQ(s->root, map({{"R", 1}}));
  ASSERT_EQ(s->objects.size(), 1u);
  // An object carries its class name as a "__type" member even when its property list is empty;
  // the root has no such member.
  EXPECT_EQ(s->objects[0], map({{"__type", "TAGame.A_TA"}}));

  // A missing file is an error, not an empty summary.
  auto missing = read_save_summary(dir / "none.save", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(sdk_error_display(missing.error()), "io error: No such file or directory");
}

// The saturating form cuts fractions toward zero, clamps to the 64-bit range and uses the default
// for what is no number. The strict form gives 0 for anything but an integer that fits int64. The
// bits form keeps the 64 bits of signed and unsigned integers alike.
TEST(SaveReadingRules, ConvertByKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    SaveValue v;
    bool missing;
    int64_t saturating;  // default 42
    int64_t strict;
    uint64_t bits;
    double number;  // default 4.5
    bool flag;      // default false: only booleans and i64-sized integers give true
  };
  // Take kBig: it clamps to kMax, is 0 when read strictly, keeps its bits, converts exactly to a
  // double, and is no flag although it isn't zero. A boolean is no number, so true leaves both
  // number defaults in place.
  const Case cases[] = {
      {SaveValue(int64_t{-5}), false, -5, -5, static_cast<uint64_t>(-5), -5.0, true},
      {SaveValue(int64_t{0}), false, 0, 0, 0, 0.0, false},
      {SaveValue(uint64_t{7}), false, 7, 7, 7, 7.0, true},
      {SaveValue(kBig), false, kMax, 0, kBig, 9223372036854775808.0, false},
      {SaveValue(12.9), false, 12, 0, 0, 12.9, false},
      {SaveValue(-12.9), false, -12, 0, 0, -12.9, false},
      {SaveValue(1e30), false, kMax, 0, 0, 1e30, false},
      {SaveValue(-std::numeric_limits<double>::infinity()), false, kMin, 0, 0,
       -std::numeric_limits<double>::infinity(), false},
      {SaveValue(true), false, 42, 0, 0, 4.5, true},
      {SaveValue("5"), false, 42, 0, 0, 4.5, false},
      {SaveValue(nullptr), false, 42, 0, 0, 4.5, false},
      {map({}), false, 42, 0, 0, 4.5, false},
      {SaveValue(), true, 42, 0, 0, 4.5, false},
  };
  for (const auto& c : cases) {
    // A null pointer stands for a member that was not found; for these conversions it gives the
    // same results as a stored null.
    const SaveValue* v = c.missing ? nullptr : &c.v;
    SCOPED_TRACE(c.missing ? "missing" : to_debug_string(c.v));
    EXPECT_EQ(as_saturating_int(v, 42), c.saturating);
    EXPECT_EQ(as_strict_int(v), c.strict);
    EXPECT_EQ(as_integer_bits(v), c.bits);
    EXPECT_EQ(as_number(v, 4.5), c.number);
    EXPECT_EQ(as_flag(v, false), c.flag);
  }
  // NaN is kept out of the table because it never compares equal to itself. It saturates to 0, not
  // to the default of 42.
  SaveValue n(nan);
  EXPECT_EQ(as_saturating_int(&n, 42), 0);
  // A number is not formatted as text; it gives an empty string.
  EXPECT_EQ(as_text(&n), "");
  SaveValue t("text");
  EXPECT_EQ(as_text(&t), "text");
}

TEST(SaveClientXp, DefaultsAndDifference) {
  EXPECT_FALSE(save_client_xp(summary_of({object("TAGame.Other_TA", {})})));

  auto xp = save_client_xp(summary_of({object("TAGame.ClientXPSave_TA", {{"TotalXP", 500}, {"CurrentLevelXPThreshold", 600}}),
                                       object("TAGame.ClientXPSave_TA", {{"Level", 80}})}));
  ASSERT_TRUE(xp);
  EXPECT_EQ(xp->level, 1);  // only the first object of the class counts
  // 500 less a threshold of 600 would be -100; the progress within a level is held at 0.
  EXPECT_EQ(xp->xp, 0);

  xp = save_client_xp(summary_of({object("TAGame.ClientXPSave_TA", {{"Level", 9},
                                                                     {"TotalXP", 601},
                                                                     {"CurrentLevelXPThreshold", 600},
                                                                     {"NextLevelXPThreshold", 900}})}));
  ASSERT_TRUE(xp);
  EXPECT_EQ(xp->level, 9);
  EXPECT_EQ(xp->xp, 1);
  EXPECT_EQ(xp->next_threshold, 900);

  // The total is first clamped to kMax, and taking away -5 would then pass the range, so the
  // difference stays at kMax.
  SaveXpInfo big = read_client_xp(object("X", {{"TotalXP", kBig}, {"CurrentLevelXPThreshold", int64_t{-5}}}));
  EXPECT_EQ(big.total_xp, kMax);
  EXPECT_EQ(big.xp, kMax);  // the difference saturates instead of wrapping
  EXPECT_EQ(read_client_xp(object("X", {{"TotalXP", 12.9}})).total_xp, 12);
  // The total itself may be negative; only the difference has a floor of 0.
  EXPECT_EQ(read_client_xp(object("X", {{"TotalXP", -12.9}})).total_xp, -12);
}

TEST(SaveProfileStats, StatValuesAndProductStats) {
  auto stats = save_profile_stats(summary_of({object(
      "TAGame.ProfileStatsSave_TA",
      {{"StatValues", array({map({{"Id", "Wins"}, {"Values", array({1, 2})}}),
                             map({{"Id", "Goals"}, {"Values", array({3, "x", 4.9})}}),
                             map({{"Id", ""}, {"Values", array({9})}}),
                             map({{"Values", array({9})}}),
                             map({{"Id", "Wins"}, {"Values", array({5})}}),
                             map({{"Id", "Assists"}, {"Values", "none"}})})},
       {"ProductStats", array({map({{"ProductID", 23}, {"Value", 4}}), 7, map({{"ProductID", 24}})})}})}));
  ASSERT_TRUE(stats);
  // The second Wins row replaces {1, 2} instead of adding to it. In Goals the text becomes 0 and
  // keeps its place, and 4.9 is cut to 4. Rows with an empty or missing Id are dropped, while
  // Assists, whose Values is no array, stays with an empty list.
  std::map<std::string, std::vector<int64_t>> expected = {{"Assists", {}}, {"Goals", {3, 0, 4}}, {"Wins", {5}}};
  EXPECT_EQ(stats->stat_values, expected);
  // Kept as pairs in stored order. The bare 7 is skipped and a missing Value counts as 0.
  std::vector<std::pair<int64_t, int64_t>> products = {{23, 4}, {24, 0}};
  EXPECT_EQ(stats->product_stats, products);
  EXPECT_TRUE(stats->raw.member("StatValues"));
  EXPECT_FALSE(save_profile_stats(summary_of({})));
}

TEST(SavePlaylistSkills, LaterRowOfAPlaylistWins) {
  auto skills = save_playlist_skills(summary_of({object(
      "TAGame.PlaylistSkillDataSave_TA",
      {{"SkillData", array({map({{"Playlist", 11}, {"MatchesPlayed", 5}, {"Tier", 3}}), "junk",
                            map({{"Playlist", 13}, {"Tier", 20}}), map({{"Playlist", 11}, {"MatchesPlayed", 6}})})}})}));
  ASSERT_EQ(skills.size(), 2u);
  EXPECT_EQ(skills[11].matches_played, 6);
  // The later row replaces the earlier one as a whole: the tier of 3 is not carried over into a
  // row that has none.
  EXPECT_EQ(skills[11].tier, 0);
  EXPECT_EQ(skills[13].tier, 20);
  EXPECT_TRUE(save_playlist_skills(summary_of({object("TAGame.PlaylistSkillDataSave_TA", {{"SkillData", 5}})})).empty());
}

TEST(SaveProfile, NameAndTitleFromTheFirstLoadoutObject) {
  // Name and title come from objects of two classes, and the order between the classes doesn't
  // matter: here the title object comes before the profile.
  auto p = save_profile(summary_of({object("TAGame.ProfileLoadoutSave_TA", {{"PlayerTitle", "Rookie"}}),
                                    object("TAGame.Profile_TA", {{"ProfileName", "Kova"}}),
                                    object("TAGame.ProfileLoadoutSave_TA", {{"PlayerTitle", "Later"}})}));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->profile_name, "Kova");
  EXPECT_EQ(p->player_title, "Rookie");
  p = save_profile(summary_of({object("TAGame.Profile_TA", {})}));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->player_title, "");
  // The profile object is required, the loadout object is not; without the first there is no
  // record.
  EXPECT_FALSE(save_profile(summary_of({object("TAGame.ProfileLoadoutSave_TA", {})})));
}

SaveValue loadout_object(SaveValue products) {
  return object("TAGame.Loadout_TA", {{"Products", std::move(products)},
                                      {"OnlineProducts128", array({map({{"LowerBits", int64_t{-1}}}), map({}), 5})},
                                      {"TeamPaint", map({{"TeamColorID", 3}, {"CustomFinishID", 270}})}});
}

TEST(SaveLoadouts, EquippedSetAndSlots) {
  // The references below are indexes into this list: 0 names the equipped set, 1 is the set, 2 and
  // 3 are its loadouts. Adding or moving an object means changing them.
  auto with_equipped = [](SaveValue equipped, SaveValue refs) {
    return summary_of({object("TAGame.ProfileLoadoutSave_TA", {{"EquippedLoadoutSet", std::move(equipped)}}),
                       object("TAGame.LoadoutSet_TA", {{"LoadoutSetName", "  Main\xE2\x80\x83"}, {"Loadouts", std::move(refs)}}),
                       loadout_object(array({23, 4.5, "x", 1})), loadout_object(array({7}))});
  };
  auto l = save_loadouts(with_equipped(1, array({2, 3})));
  ASSERT_TRUE(l);
  // Product ids are read strictly, so 4.5 and "x" become 0 but keep their positions. This differs
  // from the stat values above, where 4.9 was cut to 4.
  EXPECT_EQ(l->products, (std::vector<int64_t>{23, 0, 0, 1}));
  // The id is taken as 64 raw bits, so -1 turns into all ones. The empty map and the 5 have no
  // LowerBits and give 0 in place.
  EXPECT_EQ(l->online_products, (std::vector<uint64_t>{0xFFFFFFFFFFFFFFFFull, 0, 0}));
  EXPECT_EQ(l->team_color_id, 3);
  EXPECT_EQ(l->custom_color_id, 0);
  EXPECT_EQ(l->custom_finish_id, 270);

  auto set = equipped_loadout_set(with_equipped(1, array({"text", 3})));
  ASSERT_TRUE(set);
  // The name ends in an em space, so the trimming covers Unicode white space and not just ASCII.
  EXPECT_EQ(set->name, "Main");
  EXPECT_EQ(set->first.products, std::vector<int64_t>{7});  // the text is left out before counting
  EXPECT_TRUE(set->second.raw.is_null());

  // With a single reference the second loadout is left at its defaults and the set is still
  // returned.
  set = equipped_loadout_set(with_equipped(1, array({2})));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->first.products.size(), 4u);
  EXPECT_TRUE(set->second.products.empty());
  EXPECT_EQ(set->second.team_color_id, 0);

  // Index 4 is one past the last of the four objects. 1.0 and "1" would name the right set by
  // value, but a reference has to be an integer.
  for (SaveValue bad : {SaveValue(4), SaveValue(-1), SaveValue(1.0), SaveValue("1")}) {
    EXPECT_FALSE(save_loadouts(with_equipped(bad, array({2})))) << to_debug_string(bad);
  }
  EXPECT_FALSE(save_loadouts(summary_of({})));

  // A TeamPaint that is no map counts as empty, so the colours read as 0.
  SaveLoadout bare = read_loadout(object("TAGame.Loadout_TA", {{"TeamPaint", 5}}));
  EXPECT_TRUE(bare.products.empty());
  EXPECT_EQ(bare.team_color_id, 0);
}

TEST(SaveOnlineProducts, ReferencesFromTheRootElseEveryProductObject) {
  std::vector<SaveValue> objects = {
      object("TAGame.OnlineProduct_TA", {{"ProductID", 1},
                                         {"InstanceID", map({{"LowerBits", int64_t{-2}}})},
                                         {"SeriesID", 3},
                                         {"AddedTimestamp", 1700000000}}),
      object("TAGame.Other_TA", {}),
      object("TAGame.OnlineProduct_TA", {{"ProductID", 2}, {"InstanceID", map({{"LowerBits", 0}})}, {"Attributes", nullptr}}),
  };
  // Of the four references only 0 is left: -1 and 3 lie outside the three objects, and 1 leads to
  // an object of another class.
  auto refs = save_online_products(summary_of(objects, map({{"OnlineProducts", array({0, -1, 3, 1})}})));
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].product_id, 1);
  // The id is printed as an unsigned number: -2 becomes 2^64 - 2.
  EXPECT_EQ(refs[0].instance_id, "18446744073709551614");
  EXPECT_EQ(refs[0].series_id, 3);
  EXPECT_EQ(refs[0].added_timestamp, 1700000000);
  EXPECT_EQ(refs[0].attributes, array({}));

  // An empty list in the root is still a list and gives no products. The search through all
  // objects takes place only when the root has none.
  EXPECT_TRUE(save_online_products(summary_of(objects, map({{"OnlineProducts", array({})}}))).empty());

  auto all = save_online_products(summary_of(objects));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].product_id, 2);
  // Lower bits of 0 mean that there is no instance id, so the field is empty and not "0".
  EXPECT_FALSE(all[1].instance_id);
  // A stored null is passed on as null, whereas the missing Attributes above became an empty
  // array.
  EXPECT_TRUE(all[1].attributes.is_null());
}

TEST(SavePlayers, RecentAndObservedFromTheFirstPersona) {
  SaveValue entry = map({{"UniqueNetId", map({{"EpicAccountId", "abc"}, {"Platform", "OnlinePlatform_Epic"}})},
                         {"EpicPUID", "puid"},
                         {"BannerData", map({{"ProductID", 3000}})},
                         {"AvatarBorderData", 5}});
  auto players = save_recent_players(
      summary_of({object("TAGame.PersonaSave_TA", {{"RecentPlayers", array({entry, 5, map({{"EpicPUID", "p2"}})})},
                                                   {"ObservedPlayerLoadouts", array({entry})}})}));
  // The bare 5 is skipped. The entry with just an EpicPUID stays, its other texts empty.
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0].epic_account_id, "abc");
  EXPECT_EQ(players[0].platform, "OnlinePlatform_Epic");
  EXPECT_EQ(players[0].epic_puid, "puid");
  EXPECT_EQ(players[0].banner_product_id, 3000);
  EXPECT_EQ(players[0].avatar_border_product_id, 0);
  EXPECT_EQ(players[0].raw, entry);
  EXPECT_EQ(players[1].epic_puid, "p2");
  EXPECT_EQ(players[1].epic_account_id, "");

  // Only the first persona object is consulted: it has no list, and the one in the second is not
  // used instead.
  auto second_only = summary_of({object("TAGame.PersonaSave_TA", {}),
                                 object("TAGame.PersonaSave_TA", {{"RecentPlayers", array({entry})}})});
  EXPECT_TRUE(save_recent_players(second_only).empty());
  EXPECT_EQ(save_observed_loadouts(summary_of({object("TAGame.PersonaSave_TA", {{"ObservedPlayerLoadouts", array({entry})}})})).size(), 1u);
}

}  // namespace
}  // namespace vk::save_file
