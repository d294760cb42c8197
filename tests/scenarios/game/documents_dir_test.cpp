#include <gtest/gtest.h>

#include "game/game_discovery.h"
#include "game/game_prefix.h"
#include "save_file/system_settings.h"
#include "support/fake_home.h"
#include "support/stand_in.h"
#include "support/test_support.h"

namespace vk::game_prefix {
namespace {
namespace fs = std::filesystem;

// A Wine prefix with the given user's folder; returns that user's Documents.
fs::path make_prefix(const fs::path& prefix, const std::string& user = "steamuser") {
  // Only the user's folder is created. The Documents path returned does not exist yet, and the
  // lookup is expected to give it all the same.
  fs::create_directories(prefix / "drive_c/users" / user);
  return prefix / "drive_c/users" / user / "Documents";
}

// The layout is the same below Steam's own root and below an extra library, so both use this.
fs::path steam_prefix_in(const fs::path& library) { return library / "steamapps/compatdata/252950/pfx"; }

TEST(DocumentsDir, XdgRules) {
  test::TempDir root;
  test::ScopedEnv home("HOME", root.path().string());
  test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv config("XDG_CONFIG_HOME", (root / "cfg").string());
  test::ScopedEnv docs("XDG_DOCUMENTS_DIR", std::nullopt);
  // Each step adds a stronger source without removing the weaker one: first the default below
  // HOME, then the user-dirs file, then the variable.
  EXPECT_EQ(documents_dir(), root / "Documents");
  // The comment line has to be skipped and $HOME replaced by the value set above.
  test::write_file(root / "cfg" / "user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(documents_dir(), root / "Dokumente");
  test::ScopedEnv env_docs("XDG_DOCUMENTS_DIR", "/srv/docs");
  EXPECT_EQ(documents_dir(), fs::path("/srv/docs"));
}

TEST(DocumentsDir, SteamPrefixOfTheGame) {
  test::FakeHome home;
  test::ScopedEnv xdg_docs("XDG_DOCUMENTS_DIR", "/srv/docs");  // the prefix wins over it

  // A prefix of another game, or one without a user folder, does not count.
  make_prefix(home / "home/.steam/steam/steamapps/compatdata/1234/pfx");
  // This one is for the right game but has no user folder below drive_c, so it is passed over as
  // well.
  fs::create_directories(steam_prefix_in(home / "home/.steam/steam") / "drive_c");
  EXPECT_EQ(documents_dir(), fs::path("/srv/docs"));

  // A second library listed in Steam's libraryfolders.vdf.
  fs::path steam = home / "home/.local/share/Steam";
  fs::path lib = home / "games/SteamLibrary";
  // The file lists the game's id under library 0, which has no usable prefix, and not under
  // library 1, which gets one below. The expected result shows that the prefix on disk decides,
  // not the list of apps.
  test::write_file(steam / "steamapps/libraryfolders.vdf",
                   "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
                       "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"252950\"\t\t\"1\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                       lib.string() + "\"\n\t}\n}\n");
  fs::path lib_docs = make_prefix(steam_prefix_in(lib));
  EXPECT_EQ(documents_dir(), lib_docs);
  EXPECT_EQ(game_discovery::game_save_data_dir(game_discovery::GamePlatform::Steam),
            lib_docs / "My Games/Rocket League/TAGame/SaveData/DBE_Production");

  // The default root comes before the libraries it lists.
  fs::path root_docs = make_prefix(steam_prefix_in(steam));
  EXPECT_EQ(documents_dir(), root_docs);
}

TEST(DocumentsDir, RunningGamePrefixComesFirst) {
  test::FakeHome home;
  // This prefix stays valid throughout, so the first two blocks show that the running game beats
  // it and the last one falls back to it.
  make_prefix(steam_prefix_in(home / "home/.steam/steam"));
  fs::path exe = home / "rl/Binaries/Win64/RocketLeague.exe";

  {
    fs::path proton_docs = make_prefix(home / "compat/pfx");
    auto game = test::start_sleeper(
        exe, {}, {"HOME=" + (home / "home").string(), "STEAM_COMPAT_DATA_PATH=" + (home / "compat").string()});
    EXPECT_EQ(documents_dir(), proton_docs);
  }
  {
    // Plain Wine names the user folder after the Unix user.
    fs::path wine_docs = make_prefix(home / "wine", "alice");
    auto game = test::start_sleeper(exe, {}, {"WINEPREFIX=" + (home / "wine").string(), "USER=alice"});
    EXPECT_EQ(documents_dir(), wine_docs);
  }
  {
    // A game whose prefix does not exist leaves the choice to Steam's prefix.
    auto game = test::start_sleeper(exe, {}, {"WINEPREFIX=" + (home / "missing").string()});
    EXPECT_EQ(documents_dir(), steam_prefix_in(home / "home/.steam/steam") / "drive_c/users/steamuser/Documents");
  }
}

TEST(DocumentsDir, LibraryFoldersFile) {
  // Keys match in any case, and nested blocks such as apps add no path. In the older form a
  // numbered key holds the path directly, so TimeNextStatsReport is left out, as is the "/x"
  // behind the comment marks. A doubled backslash in the file is read as one. A file that breaks
  // off gives an empty list.
  struct Case {
    std::string text;
    std::vector<fs::path> want;
  } cases[] = {
      {R"("libraryfolders" { "0" { "path" "/a" "label" "" "apps" { "252950" "123" } } "1" { "Path" "/b c" } })",
       {"/a", "/b c"}},
      {R"("LibraryFolders" { "TimeNextStatsReport" "1" "1" "/old/lib" // comment "2" "/x"
          "2" "/esc\\aped" })",
       {"/old/lib", "/esc\\aped"}},
      {"", {}},
      {R"("libraryfolders" { "0" { "path" )", {}},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(game_prefix::parse_library_folders_vdf(c.text), c.want) << c.text;
}

TEST(SystemSettingsFile, LivesInTheGameConfigFolder) {
  test::FakeHome home;
  fs::path file = home.home_dir() / "Documents/My Games/Rocket League/TAGame/Config/TASystemSettings.ini";
  EXPECT_EQ(save_file::ta_system_settings_path(), file);
  // The path is known before the file exists, but the window mode has no value until there is
  // something to read.
  EXPECT_EQ(save_file::game_window_mode(), std::nullopt);
  test::write_file(file, "[SystemSettings]\nFullscreen=False\nBorderless=True\n");
  EXPECT_EQ(save_file::game_window_mode(), save_file::GameWindowMode::Borderless);

  // A relative HOME is not used, and with the XDG variables unset no folder is left. The path then
  // starts at "./", unlike the save folder, which keeps a relative "Documents" in the same
  // situation.
  test::ScopedEnv relative("HOME", "relative-home");
  test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(save_file::ta_system_settings_path(),
            fs::path("./My Games/Rocket League/TAGame/Config/TASystemSettings.ini"));
}

}  // namespace
}  // namespace vk::game_prefix
