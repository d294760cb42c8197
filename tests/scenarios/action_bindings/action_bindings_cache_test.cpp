/*
 * Follows a save file's values from disk into a cache and out through its query functions. The
 * test writes a save under a private home, waits for its UI scale to appear, then asks for
 * bindings, chat keys and held keys. A second write and a refresh show the cache taking new
 * content.
 */
#include "save_file/action_bindings_cache.h"

#include <gtest/gtest.h>

#include "input/fake_input.h"
#include "save_file/save_builder.h"
#include "support/fake_home.h"
#include "support/test_support.h"

namespace vk::save_file {
namespace {
using namespace vk::test::save;
namespace fs = std::filesystem;
using test::eventually;

std::string binding(std::string_view action, std::string_view key) {
  return list({str_prop("Action", action), str_prop("Key", key)});
}

std::string record_array(std::string_view name, const std::vector<std::string>& records) {
  std::string elements;
  for (const auto& r : records) elements += r;
  // The size passed is four more than the joined elements: two records of 50 bytes give a count of
  // 2 and a size of 104.
  return array_prop(name, static_cast<int32_t>(records.size()), static_cast<int32_t>(elements.size() + 4), elements);
}

// One process-wide worker: the whole story runs in one test, under one HOME.
TEST(ActionBindingsCache, QueriesFollowTheSaveAndRefresh) {
  test::FakeHome home;
  test::ScopedEnv base{"VOSTEL_BASE_DIR", (home / "data").string()};
  test::ScopedEnv key{"VOSTEL_SAVE_KEY", std::string(kTestKeyHex)};
  const fs::path saves = home.home_dir() / "Documents/My Games/Rocket League/TAGame/SaveData/DBE_Production";
  fs::create_directories(saves);
  auto write_save = [&](float scale) {
    test::write_file(saves / "76561198000000001.save",
                     container(payload(list({}), {{"TAGame.ProfilePCSave_TA",
                                                   list({record_array("PCBindings", {binding("Jump", "SpaceBar"),
                                                                                      binding("PartyChat", "P")})})},
                                                  {"TAGame.GameplaySettingsSave_TA",
                                                   list({float_prop("UIScale", scale)})}})));
  };
  write_save(1.25f);

  // Polled because the worker fills the cache in its own time; the checks after it ask just once.
  // 1.25 and 2.0 are exact in binary, so == holds.
  EXPECT_TRUE(eventually([] { return cached_ui_scale() == 1.25; }));
  EXPECT_EQ(cached_action_bindings("JUMP!"), std::vector<std::string>{"space"});
  EXPECT_TRUE(cached_action_bindings("no such action").empty());
  EXPECT_EQ(chat_channel_key("party"), "P");
  // The save has no record for team chat, and the two spellings give different keys.
  EXPECT_EQ(chat_channel_key("team"), "y");
  EXPECT_EQ(chat_channel_key("Team"), "t");

  input::test::FakeInput in;
  EXPECT_FALSE(action_binding_pressed("jump", in));
  in.keys = [](uint32_t vk, auto) { return vk == 32; };
  EXPECT_TRUE(action_binding_pressed("Jump", in));
  EXPECT_FALSE(action_binding_pressed("boost", in));

  // Same file time, new content: only a refresh reads it.
  const auto time = fs::last_write_time(saves / "76561198000000001.save");
  write_save(2.0f);
  // Writing moves the file time, so the old one is put back before the refresh; otherwise the
  // changed time alone could explain the new scale.
  fs::last_write_time(saves / "76561198000000001.save", time);
  refresh_action_bindings();
  EXPECT_TRUE(eventually([] { return cached_ui_scale() == 2.0; }));
}

}  // namespace
}  // namespace vk::save_file
