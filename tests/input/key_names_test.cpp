#include "input/key_names.h"

#include <gtest/gtest.h>

#include <set>

namespace vk::input {
namespace {

TEST(KeyNames, NameToCode) {
  struct Case {
    std::string_view name;
    std::optional<uint32_t> code;
  } cases[] = {
      {" Space ", 32},      {"SPACE", 32},        {"left_shift", std::nullopt}, {"left  shift", std::nullopt},
      {"left shift", 160},  {"A", 65},            {"z", 90},                    {"7", 55},
      {"ab", std::nullopt}, {"+", 187},           {"=", 187},                   {"\\", 220},
      {"mouse_x1", 5},      {"Page Up", 33},      {"print screen", 44},         {"f12", 123},
      {"", std::nullopt},   {"\u212A", 75},  // the Kelvin sign lower-cases to k
      {"\u00e9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(key_name_to_vk(c.name), c.code) << c.name;
}

TEST(KeyNames, CodeToNameTakesTheFirstAlias) {
  struct Case {
    uint32_t code;
    std::optional<std::string> name;
  } cases[] = {
      {13, "enter"}, {187, "="}, {1, "mouse_left"}, {17, "ctrl"}, {27, "esc"},
      {65, "a"},     {48, "0"},  {96, std::nullopt}, {0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vk_to_key_name(c.code), c.name) << c.code;
}

TEST(KeyNames, EveryTableNameRoundTripsToItsCode) {
  for (const auto& row : KEY_NAMES) {
    EXPECT_EQ(key_name_to_vk(row.name), row.code) << row.name;
    auto back = vk_to_key_name(row.code);
    ASSERT_TRUE(back) << row.name;
    EXPECT_EQ(key_name_to_vk(*back), row.code) << row.name;
  }
}

TEST(KeyNames, CandidatesAreSortedUniqueAndCoverTheTable) {
  const auto& c = key_capture_candidates();
  EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
  EXPECT_EQ(std::set<uint32_t>(c.begin(), c.end()).size(), c.size());
  for (const auto& row : KEY_NAMES) EXPECT_TRUE(std::binary_search(c.begin(), c.end(), row.code)) << row.name;
  EXPECT_TRUE(std::binary_search(c.begin(), c.end(), uint32_t{'Q'}));
  EXPECT_TRUE(std::binary_search(c.begin(), c.end(), uint32_t{'5'}));
}

}  // namespace
}  // namespace vk::input
