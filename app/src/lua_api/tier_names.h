// The names of the game's rank tiers, shared by the profile helpers and the
// save summary: 0 is "Unranked", 22 "Supersonic Legend"; any other number
// reads as "Unranked".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vk::lua_api {

inline constexpr std::array<std::string_view, 23> kRankTierNames = {
    "Unranked",         "Bronze I",          "Bronze II",          "Bronze III",        "Silver I",
    "Silver II",        "Silver III",        "Gold I",             "Gold II",           "Gold III",
    "Platinum I",       "Platinum II",       "Platinum III",       "Diamond I",         "Diamond II",
    "Diamond III",      "Champion I",        "Champion II",        "Champion III",      "Grand Champion I",
    "Grand Champion II", "Grand Champion III", "Supersonic Legend",
};

inline std::string_view rank_tier_name(std::int64_t tier) {
  if (tier < 0 || tier >= static_cast<std::int64_t>(kRankTierNames.size())) return kRankTierNames[0];
  return kRankTierNames[static_cast<std::size_t>(tier)];
}

}  // namespace vk::lua_api
