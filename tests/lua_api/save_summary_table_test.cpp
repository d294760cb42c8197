// The save summary as plugins see it, from summaries built in memory: which
// groups appear, loadout slots from 0, skill tier names and marked sequences.
#include <gtest/gtest.h>

#include "lua_api/json_lua.h"
#include "lua_api/lua_state.h"
#include "lua_api/records.h"
#include "save_file/save_builder.h"

namespace vk::lua_api {
namespace {
using namespace vk::test::save;
using save_file::SaveValue;

// Evaluates each expression with the summary table as `s`.
std::vector<std::string> eval(const save_file::SaveSummary& summary, const std::vector<std::string>& expressions) {
  // Every call builds a fresh state, so no globals carry over between summaries. The standard
  // libraries are opened because each expression is wrapped in Lua's tostring.
  LuaState state = LuaState::create();
  lua_State* L = state.get();
  luaL_openlibs(L);
  save_summary_to_lua(L, summary, "/saves/a.save");
  lua_setglobal(L, "s");
  // The marker cannot be seen from Lua code, so this small C function exposes has_array_marker to
  // the expressions as marked(value).
  lua_pushcfunction(L, [](lua_State* L) {
    lua_pushboolean(L, has_array_marker(L, 1));
    return 1;
  });
  lua_setglobal(L, "marked");
  std::vector<std::string> out;
  for (const auto& e : expressions) {
    // Success leaves the result on the stack and failure leaves the message, one value either way,
    // so the single pop below balances both branches.
    if (luaL_dostring(L, ("return tostring(" + e + ")").c_str()) != LUA_OK) {
      out.push_back(std::string("error: ") + lua_tostring(L, -1));
    } else {
      // The wrapping tostring has already turned nil and booleans into text; lua_tostring alone
      // would return a null pointer for them.
      out.push_back(lua_tostring(L, -1));
    }
    lua_pop(L, 1);
  }
  return out;
}

TEST(SaveSummaryTable, GroupsOfTheObjectsFound) {
  // The numbers 3 and 4 in the loadout objects match the positions, counted from 0, of
  // LoadoutSet_TA and Loadout_TA in this list, so keep them in step when adding or moving objects.
  // Tiers 23 and -1 both have to read as Unranked, while 22 is Supersonic Legend.
  auto summary = summary_of({
      object("TAGame.ProfileStatsSave_TA",
             {{"StatValues", array({map({{"Id", "Wins"}, {"Values", array({1, 2})}})})},
              {"ProductStats", array({map({{"ProductID", 23}, {"Value", 4}}), map({{"ProductID", 24}})})}}),
      object("TAGame.PlaylistSkillDataSave_TA",
             {{"SkillData", array({map({{"Playlist", 11}, {"Tier", 23}, {"MatchesPlayed", 5}}),
                                   map({{"Playlist", 13}, {"Tier", 22}}), map({{"Playlist", 10}, {"Tier", -1}})})}}),
      object("TAGame.ProfileLoadoutSave_TA", {{"EquippedLoadoutSet", 3}}),
      object("TAGame.LoadoutSet_TA", {{"Loadouts", array({4, 4})}}),
      object("TAGame.Loadout_TA", {{"Products", array({23, 4})}, {"TeamPaint", map({{"TeamColorID", 3}})}}),
  });
  // Set by hand after the build, to show that a negative version passes through unchanged.
  summary.engine_version = -2;
  // Products {23, 4} fill slots 0 and 1, which are body and decal. The named fields wheels and
  // boost then read 0, while slots[2] is nil because the slot table holds only what was given.
  // Groups without an object, such as xp or video, are nil, but the inventory and player counts
  // are 0.
  EXPECT_EQ(eval(summary, {"s.path", "s.engine_version", "s.objects", "#s.stats.Wins", "s.stats.Wins[2]",
                           "marked(s.stats.Wins)", "s.product_stat_count", "s.skills[11].tier_name",
                           "s.skills[11].matches_played", "s.skills[13].tier_name", "s.skills[10].tier_name",
                           "s.loadout.body .. ' ' .. s.loadout.decal .. ' ' .. s.loadout.wheels .. ' ' .. s.loadout.boost",
                           "s.loadout.slots[0] .. ' ' .. s.loadout.slots[1] .. ' ' .. tostring(s.loadout.slots[2])",
                           "s.loadout.team_color_id", "s.xp", "s.video", "s.camera", "s.profile_name", "s.ui_scale",
                           "s.inventory_count", "s.recent_players_count", "s.observed_players_count"}),
            (std::vector<std::string>{"/saves/a.save", "-2", "5", "2", "2", "true", "2", "Unranked", "5",
                                      "Supersonic Legend", "Unranked", "23 4 0 0", "23 4 nil", "3", "nil", "nil",
                                      "nil", "nil", "nil", "0", "0", "0"}));
}

TEST(SaveSummaryTable, AnEmptySaveHasOnlyItsCounts) {
  // product_stat_count goes with its group and is nil here, unlike inventory_count, which is 0
  // even when the save holds nothing.
  EXPECT_EQ(eval(summary_of({}), {"s.stats", "s.product_stat_count", "s.skills", "s.loadout", "s.objects",
                                  "s.inventory_count"}),
            (std::vector<std::string>{"nil", "nil", "nil", "nil", "0", "0"}));
}

}  // namespace
}  // namespace vk::lua_api
