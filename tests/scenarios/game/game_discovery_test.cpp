#include "game/game_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_home.h"
#include "support/stand_in.h"
#include "support/test_support.h"

namespace vk::game_discovery {
namespace {
namespace fs = std::filesystem;

// An install root with Binaries/Win64 and TAGame; returns the executable's path.
fs::path make_install(const fs::path& root) {
  fs::create_directories(root / "Binaries/Win64");
  fs::create_directories(root / "TAGame");
  return root / "Binaries/Win64/RocketLeague.exe";
}

// "Z:\..." form of an absolute Linux path, as Wine shows it in argv[0].
std::string wine_z_path(const fs::path& p) {
  // For example, /srv/rl becomes Z:\srv\rl; the leading slash turns into the backslash after the
  // colon.
  std::string s = p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return "Z:" + s;
}

TEST(GameProcessName, ContainsTheGameWordInAnyCase) {
  // "RocketLeague.ex" is what remains of the name when the kernel cuts it to 15 bytes, so it has
  // to match, while a name that lacks the last letter of the word or has a space in it does not.
  struct Case {
    std::string_view name;
    bool want;
  } cases[] = {
      {"RocketLeague.exe", true},
      {"RocketLeague.ex", true},
      {"xxROCKETLEAGUEyy", true},
      {"Rocket\xE2\x84\xAA" "League", false},  // Kelvin sign in the wrong place
      {"Roc\xE2\x84\xAA" "etLeague.exe", true},  // Kelvin sign lower-cases to k
      {"Rocket League.exe", false},
      {"rocketleagu", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_game_process_name(c.name), c.want) << c.name;
}

TEST(InstallRoot, WalksUpAtMostTenFolders) {
  test::TempDir dir;
  fs::path root = dir / "rl";
  fs::path exe = make_install(root);
  EXPECT_EQ(find_install_root(exe), root);

  fs::path nine = root;  // the root is the 10th folder looked at
  // The folder holding the file counts as the first, so nine levels of "d" put the root in tenth
  // place. These folders are never created, so the walk goes by the path and only looks for the
  // markers on disk.
  for (int i = 0; i < 9; ++i) nine /= "d";
  EXPECT_EQ(find_install_root(nine / "x.exe"), root);
  EXPECT_EQ(find_install_root(nine / "d/x.exe"), std::nullopt);  // the 11th

  // An Engine folder next to Binaries serves as well as TAGame.
  fs::create_directories(dir / "engine-root/Binaries/Win64");
  fs::create_directories(dir / "engine-root/Engine");
  EXPECT_EQ(find_install_root(dir / "engine-root/Binaries/Win64/x.exe"), dir / "engine-root");

  fs::create_directories(dir / "bare/Binaries/Win64");  // Binaries alone is not a root
  EXPECT_EQ(find_install_root(dir / "bare/Binaries/Win64/x.exe"), std::nullopt);
  // Here Binaries is a plain file, which does not count even with TAGame beside it.
  test::write_file(dir / "files/Binaries", "");
  fs::create_directories(dir / "files/TAGame/Win64");
  EXPECT_EQ(find_install_root(dir / "files/TAGame/Win64/x.exe"), std::nullopt);
}

TEST(InstallPlatform, MarkersThenPathWords) {
  test::TempDir dir;
  // Markers inside the root are tried before words in its path, and Steam's marker wins when both
  // are there. The Epic marker has to be a folder: a file of that name leaves the platform
  // unknown.
  struct Case {
    std::string rel;
    std::vector<std::string> dirs, files;
    GamePlatform want;
  } cases[] = {
      {"both", {".egstore"}, {"appinfo.vdf"}, GamePlatform::Steam},
      {"epic-marker", {".egstore"}, {}, GamePlatform::Epic},
      {"egstore-file", {}, {".egstore"}, GamePlatform::Unknown},
      {"plain", {}, {}, GamePlatform::Unknown},
      {"SteamLibrary/games/rl", {}, {}, GamePlatform::Steam},
      {"x/SteamApps/common/rl", {}, {}, GamePlatform::Steam},
      {"Epic Games/rl", {}, {}, GamePlatform::Epic},
      {"EpicGames/rl", {}, {}, GamePlatform::Epic},
      {"steamapps/Epic Games/rl", {}, {}, GamePlatform::Steam},  // Steam's words are looked for first
  };
  for (const auto& c : cases) {
    // Each case has a root of its own, so the markers of one cannot change the result of another.
    fs::path root = dir / c.rel;
    fs::create_directories(root);
    for (const auto& d : c.dirs) fs::create_directories(root / d);
    for (const auto& f : c.files) test::write_file(root / f, "");
    EXPECT_EQ(detect_install_platform(root), c.want) << c.rel;
  }
}

TEST(SaveDataDir, FoldersUnderDocuments) {
  test::FakeHome home;
  fs::path docs = home.home_dir() / "Documents";
  fs::path steam = docs / "My Games/Rocket League/TAGame/SaveData/DBE_Production";
  fs::path epic = docs / "My Games/Rocket League/TAGame/SaveDataEpic/DBE_Production";
  // For a known platform the path is built without asking whether the folder exists; nothing has
  // been created yet.
  EXPECT_EQ(game_save_data_dir(GamePlatform::Steam), steam);
  EXPECT_EQ(game_save_data_dir(GamePlatform::Epic), epic);
  EXPECT_EQ(game_save_data_dir(GamePlatform::Unknown), steam);  // neither exists
  // The Epic folder has to be made first. With an unknown platform it is chosen only while the
  // Steam folder is missing, and the last check shows Steam winning once both exist.
  fs::create_directories(epic);
  EXPECT_EQ(game_save_data_dir(GamePlatform::Unknown), epic);
  fs::create_directories(steam);
  EXPECT_EQ(game_save_data_dir(GamePlatform::Unknown), steam);
}

TEST(SaveDataDir, RelativeWithoutDocumentsFolder) {
  test::FakeHome fake;
  test::ScopedEnv home("HOME", "relative-home");
  test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  // With no absolute home to start from, the result stays relative instead of being empty.
  EXPECT_EQ(game_save_data_dir(GamePlatform::Epic),
            fs::path("Documents/My Games/Rocket League/TAGame/SaveDataEpic/DBE_Production"));
}

TEST(RunningGame, NoneWithoutGameProcess) {
  EXPECT_FALSE(is_rocket_league_running());
  EXPECT_EQ(find_running_game_install(), std::nullopt);
}

TEST(RunningGame, InstallFromRealProcess) {
  struct Case {
    std::string root;
    bool egstore;
    GamePlatform platform;
    std::string save_dir;
  } cases[] = {
      {"lib/steamapps/common/rl", false, GamePlatform::Steam, "SaveData"},
      {"games/rl", true, GamePlatform::Epic, "SaveDataEpic"},
  };
  for (const auto& c : cases) {
    // Each case gets a new home. The game is declared after it and so stops before its folders are
    // removed.
    test::FakeHome home;
    fs::path root = home / c.root;
    fs::path exe = make_install(root);
    // The first case is known as Steam by the word in its path; the second has no such word and
    // needs the marker.
    if (c.egstore) fs::create_directories(root / ".egstore");
    auto game = test::start_sleeper(exe);

    EXPECT_TRUE(is_rocket_league_running());
    auto install = find_running_game_install();
    ASSERT_TRUE(install) << c.root;
    EXPECT_EQ(install->pid, game->pid());
    EXPECT_EQ(install->exe_path, exe);
    EXPECT_EQ(install->root_dir, root);
    EXPECT_EQ(install->platform, c.platform);
    EXPECT_EQ(install->save_data_path,
              home.home_dir() / "Documents/My Games/Rocket League/TAGame" / c.save_dir / "DBE_Production");
  }
}

TEST(RunningGame, ProcessWithoutInstallRootIsSkipped) {
  test::FakeHome home;
  fs::path deep = home / "loose";
  // The executable lies ten levels below "loose", so its own folder is the first looked at and
  // "loose" would be the eleventh.
  for (int i = 0; i < 10; ++i) deep /= "d";
  fs::create_directories(home / "loose/Binaries");  // 11 folders up: out of reach
  fs::create_directories(home / "loose/TAGame");
  auto stray = test::start_sleeper(deep / "RocketLeague.exe");
  // The running check needs only the name, so it is true although no install can be found for this
  // process.
  EXPECT_TRUE(is_rocket_league_running());
  EXPECT_EQ(find_running_game_install(), std::nullopt);

  fs::path root = home / "steamapps/common/rl";
  // The stray process is still running, so the search has to pass over it and go on to the next
  // match.
  auto game = test::start_sleeper(make_install(root));
  auto install = find_running_game_install();
  ASSERT_TRUE(install);
  EXPECT_EQ(install->pid, game->pid());
  EXPECT_EQ(install->root_dir, root);
}

TEST(RunningGame, WineArgv0LeadsToTheInstall) {
  test::FakeHome home;
  fs::path root = home / "lib/steamapps/common/rl";
  fs::path placeholder = make_install(root);
  // The path from argv[0] is used only if a file exists there, so an ordinary file takes the
  // executable's place.
  test::write_file(placeholder, "placeholder");
  // The real executable lies outside the tree: only argv[0] leads to the root.
  auto game = test::start_sleeper(home / "elsewhere/RocketLeague.exe", wine_z_path(placeholder));

  auto install = find_running_game_install();
  ASSERT_TRUE(install);
  EXPECT_EQ(install->pid, game->pid());
  // The reported path is the one translated from argv[0], not the program that really runs.
  EXPECT_EQ(install->exe_path, placeholder);
  EXPECT_EQ(install->root_dir, root);
  EXPECT_EQ(install->platform, GamePlatform::Steam);

  fs::remove(placeholder);  // an executable path that no longer exists is skipped
  EXPECT_EQ(find_running_game_install(), std::nullopt);
}

}  // namespace
}  // namespace vk::game_discovery
