// The game's configuration files for plugins under a private home: exact
// names only, a write needs the file and keeps the user's copy once, and a
// restore puts the copies back.
#include <gtest/gtest.h>

#include "support/step_plugin.h"
#include "support/test_support.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using test::StepPlugin;

constexpr const char* kSteps = R"(
names = function()
  for _, n in ipairs({'TASystemSettings', 'TASystemSettings.ini', 'TAInput', 'TAInput.ini', 'tainput',
                      'TAInput.INI', ' TAInput', 'Other.ini'}) do
    out(n .. '=' .. tostring(vostel.rl_config_exists(n)) .. ',' .. tostring(vostel.rl_read_config(n)))
  end
end,
missing = function() out(vostel.rl_write_config('TASystemSettings', 'x')) end,
write = function() out(vostel.rl_write_config('TAInput', 'second')) end,
restore = function() out(vostel.rl_restore()) end,
folder = function() out(vostel.rl_write_config('TASystemSettings.ini', 'new')) end,
raw = function() out(vostel.rl_read_config('TAInput.ini') == '\255\0bytes') end,
)";

class PluginGameConfig : public ::testing::Test {
 protected:
  StepPlugin p{kSteps};
  fs::path dir = p.documents() / "My Games/Rocket League/TAGame/Config";
  fs::path input = dir / "TAInput.ini";
  fs::path system = dir / "TASystemSettings.ini";
};

TEST_F(PluginGameConfig, OnlyTheExactNamesReadAndNothingIsCreated) {
  test::write_file(input, "[Input]");
  p.load();
  EXPECT_EQ(p.step("names"), (std::vector<std::string>{
                                 "TASystemSettings=false,nil", "TASystemSettings.ini=false,nil", "TAInput=true,[Input]",
                                 "TAInput.ini=true,[Input]", "tainput=false,nil", "TAInput.INI=false,nil",
                                 " TAInput=false,nil", "Other.ini=false,nil"}));
  EXPECT_EQ(p.step("missing"), std::vector<std::string>{"false"});
  EXPECT_FALSE(fs::exists(system));
  EXPECT_FALSE(fs::exists(dir / "TASystemSettings.ini.bak"));
  test::write_file(input, std::string("\xff\0bytes", 7));
  EXPECT_EQ(p.step("raw"), std::vector<std::string>{"true"});
}

TEST_F(PluginGameConfig, TheFirstWriteKeepsTheUsersFileAndRestorePutsItBack) {
  test::write_file(input, "original");
  p.load();
  EXPECT_EQ(p.step("restore"), std::vector<std::string>{"false"});  // no copy yet

  // A copy that cannot be finished leaves no ".bak" behind and writes nothing.
  fs::create_directories(dir / "TAInput.ini.bak.tmp");
  EXPECT_EQ(p.step("write"), std::vector<std::string>{"false"});
  EXPECT_FALSE(fs::exists(dir / "TAInput.ini.bak"));
  EXPECT_EQ(test::read_file(input), "original");
  fs::remove(dir / "TAInput.ini.bak.tmp");

  EXPECT_EQ(p.step("write"), std::vector<std::string>{"true"});
  EXPECT_EQ(test::read_file(input), "second");
  EXPECT_EQ(test::read_file(dir / "TAInput.ini.bak"), "original");
  test::write_file(input, "changed by the game");
  EXPECT_EQ(p.step("write"), std::vector<std::string>{"true"});
  EXPECT_EQ(test::read_file(dir / "TAInput.ini.bak"), "original");  // kept from the first write

  EXPECT_EQ(p.step("restore"), std::vector<std::string>{"true"});
  EXPECT_EQ(test::read_file(input), "original");
  EXPECT_TRUE(fs::exists(dir / "TAInput.ini.bak"));
  EXPECT_FALSE(fs::exists(system));  // only files with a copy are restored

  // Something other than a file where the copy belongs: nothing is written.
  test::write_file(system, "video");
  fs::create_directories(dir / "TASystemSettings.ini.bak");
  EXPECT_EQ(p.step("folder"), std::vector<std::string>{"false"});
  EXPECT_EQ(test::read_file(system), "video");
}

}  // namespace
}  // namespace vk
