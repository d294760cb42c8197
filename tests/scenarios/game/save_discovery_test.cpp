/*
 * Checks how save files are recognised, sorted and turned into accounts, using real files in
 * temporary folders. The tests go from the file stem check, through listing one folder and
 * choosing between the Steam and Epic folders, to whole accounts whose names come from the game's
 * logs. write_at fixes each file's time, so results that depend on age don't depend on how fast
 * the test runs. The folder tests work inside a fake home, because the calls without an argument
 * find the folder through the environment.
 */
#include "save_file/save_discovery.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/fake_home.h"
#include "support/stand_in.h"
#include "support/test_support.h"

namespace vk::save_file {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kSteamRel = "My Games/Rocket League/TAGame/SaveData/DBE_Production";
constexpr std::string_view kEpicRel = "My Games/Rocket League/TAGame/SaveDataEpic/DBE_Production";

// A file whose last-write time is `seconds` after a point a while ago.
void write_at(const fs::path& path, int seconds, std::string_view bytes = "save") {
  // Static, so the calls share one base and their offsets compare exactly: 9 is newer than 5
  // whichever was written first. Starting 1000 hours back keeps the small offsets used here in the
  // past.
  static const fs::file_time_type base = fs::file_time_type::clock::now() - std::chrono::hours(1000);
  fs::create_directories(path.parent_path());
  test::write_file(path, bytes);
  // Set after the write, because writing the file would move its time to now.
  fs::last_write_time(path, base + std::chrono::seconds(seconds));
}

TEST(SaveAccountId, Stems) {
  const std::string digits17 = "76561198000000001";
  const std::string hex32 = "0123456789abcdef0123456789ABCDEF";
  // The cases pin both ends of each range: 9 digits fail, 10 and 20 pass, 21 fail; 32 hex digits
  // of either case pass, 31 fail. One suffix of an underscore and digits may follow, so "_3"
  // passes while "_", "_a" and "_1_2" don't.
  struct Case {
    std::string stem;
    bool want;
  } cases[] = {
      {digits17, true},
      {digits17 + "_3", true},
      {digits17 + "_12", true},
      {"123456789", false},
      {"1234567890", true},
      {"12345678901234567890", true},
      {"123456789012345678901", false},
      {digits17 + "_", false},
      {digits17 + "_a", false},
      {digits17 + "_1_2", false},
      {hex32, true},
      {hex32 + "_7", true},
      {"0123456789abcdef0123456789abcdeg", false},
      {"0123456789abcdef0123456789abcde", false},
      {"7656119800000000a", false},
      {"", false},
      {"_1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_save_account_id(c.stem), c.want) << c.stem;
}

TEST(ListSaveFiles, KeepsRegularSaveFilesNewestFirst) {
  test::TempDir dir;
  fs::path f = dir.path();
  write_at(f / "11111111111.save", 5);
  write_at(f / "22222222222.SAVE", 9);
  write_at(f / "33333333333_2.Save", 5);  // same time as the first: path order decides
  // The rejected files get time 20, newer than the kept ones, so one let through by mistake would
  // also become the newest save.
  write_at(f / "44444444444.save.bak", 20);
  write_at(f / "55555555555.sav", 20);
  write_at(f / "666.save", 20);
  write_at(f / ".save", 20);
  // The directory and the symlink have valid names and can only be left out for their type, even
  // though the link leads to a file that is kept.
  fs::create_directories(f / "77777777777.save");
  fs::create_symlink(f / "11111111111.save", f / "88888888888.save");

  std::vector<fs::path> got;
  for (const auto& e : list_save_files(f)) got.push_back(e.path);
  EXPECT_EQ(got, (std::vector<fs::path>{f / "22222222222.SAVE", f / "11111111111.save", f / "33333333333_2.Save"}));
  EXPECT_EQ(newest_save_file(f), f / "22222222222.SAVE");

  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(list_save_files(f / "missing").empty());
  fs::create_directories(f / "empty");
  EXPECT_EQ(newest_save_file(f / "empty"), std::nullopt);
  EXPECT_TRUE(discover_save_accounts(f / "empty").empty());
}

// The members build on each other in declaration order: docs needs home, and steam and epic need
// docs, so they can't be reordered.
class SaveFolderDetection : public ::testing::Test {
 protected:
  test::FakeHome home;
  fs::path docs = home.home_dir() / "Documents";
  fs::path steam = docs / kSteamRel;
  fs::path epic = docs / kEpicRel;
};

// Traces one decision as files arrive: Epic alone at 10 wins, Steam at 10 ties and takes over,
// then Epic at 11 is newer and wins again.
TEST_F(SaveFolderDetection, NewerStandardLocationWinsAndTiesKeepSteam) {
  EXPECT_EQ(detect_save_data_dir(), std::nullopt);
  fs::create_directories(steam);  // a folder without saves does not count
  write_at(epic / "11111111111.save", 10);
  EXPECT_EQ(detect_save_data_dir(), epic);
  write_at(steam / "22222222222.save", 10);
  EXPECT_EQ(detect_save_data_dir(), steam);
  write_at(epic / "33333333333.save", 11);
  EXPECT_EQ(detect_save_data_dir(), epic);
  EXPECT_EQ(newest_save_file(), epic / "33333333333.save");
}

TEST_F(SaveFolderDetection, NoDocumentsFolderMeansNoSaveFolder) {
  // The save shows that the empty results below come from the unusable home and not from a lack of
  // files.
  write_at(steam / "22222222222.save", 10);
  test::ScopedEnv relative("HOME", "relative-home");
  EXPECT_EQ(detect_save_data_dir(), std::nullopt);
  EXPECT_EQ(newest_save_file(), std::nullopt);
  EXPECT_TRUE(discover_save_accounts().empty());
}

TEST_F(SaveFolderDetection, RunningGameFolderFirstWhenItHoldsASave) {
  fs::path root = home / "lib/steamapps/common/rl";
  fs::create_directories(root / "Binaries/Win64");
  fs::create_directories(root / "TAGame");
  auto game = test::start_sleeper(root / "Binaries/Win64/RocketLeague.exe");
  // At 50 against 10 Epic would win by age, so the last check can pass only if the running game's
  // folder is preferred.
  write_at(epic / "11111111111.save", 50);
  fs::create_directories(steam);
  EXPECT_EQ(detect_save_data_dir(), epic);  // the game's Steam folder holds no save
  write_at(steam / "22222222222.save", 10);
  EXPECT_EQ(detect_save_data_dir(), steam);  // older, but the running game's
}

// The name goes in exactly as given. Callers add the quotes themselves, which lets them test
// quoted and bare names.
std::string epic_line(std::string_view id, std::string_view name_arg) {
  return "Init: Command line: -AUTH_TYPE=exchangecode -epicusername=" + std::string(name_arg) +
         " -epicuserid=" + std::string(id) + " -epiclocale=en\n";
}

TEST(DiscoverSaveAccounts, OneAccountPerIdNamedFromTheNewestLog) {
  test::TempDir dir;
  fs::path saves = dir / "TAGame/SaveDataEpic/DBE_Production";
  fs::path logs = dir / "TAGame/Logs";
  const std::string a = "0123456789abcdef0123456789abcdef";
  const std::string b = "fedcba9876543210fedcba9876543210";
  const std::string c = std::string(32, 'a');
  const std::string d = std::string(32, 'b');
  const std::string e = std::string(32, 'c');
  const std::string f = "76561198000000001";

  // Same account as a, in upper case and with a suffix. The two files must merge into one entry
  // with the lower-case id and the newer file, time 5 over time 1.
  write_at(saves / "0123456789ABCDEF0123456789ABCDEF_1.save", 1);
  write_at(saves / (a + ".save"), 5);
  write_at(saves / (b + ".save"), 4);
  write_at(saves / (c + ".save"), 3);
  write_at(saves / (d + ".save"), 2);
  write_at(saves / (e + ".save"), 2);
  write_at(saves / (f + ".save"), 6);

  // The newest log. It names a with padding that must be trimmed, including a no-break space;
  // gives b first on a line without a name, which is passed over; and ends e's unquoted name at an
  // ideographic space.
  write_at(logs / "Launch.log", 10,
           epic_line("0123456789ABCDEF0123456789ABCDEF", "\"  Space Name\xC2\xA0\"") +
               "Log: -epicuserid=" + b + " and no name\r\n" + epic_line(b, "Bare rest") +
               epic_line(e, "Wide\xE3\x80\x80Tail"));
  // Older than Launch.log, so "Old Name" must lose to "Space Name".
  write_at(logs / "Launch_2.log", 5, epic_line(a, "\"Old Name\""));
  write_at(logs / "OLD.LOG", 1, epic_line(c, "\"\""));
  // The lone 0xFF byte is not valid UTF-8. The name in this log is not used, and d keeps its
  // fallback.
  write_at(logs / "Launch_3.log", 7, epic_line(d, "Dee") + "\xFF\n");
  // Newest of them all but not a log file by its extension, so it must not name d either.
  write_at(logs / "notes.txt", 12, epic_line(d, "Dee"));

  auto accounts = discover_save_accounts(saves);
  struct Want {
    // Newest save first: f at 6, a at 5, b at 4, c at 3, then d and e tied at 2 and ordered by
    // path.
    std::string id, name, file;
  } want[] = {
      {f, "Account (" + f + ")", f + ".save"},
      {a, "Space Name", a + ".save"},
      {b, "Bare", b + ".save"},
      {c, "\"\"", c + ".save"},
      {d, "Account (" + d + ")", d + ".save"},
      {e, "Wide", e + ".save"},
  };
  ASSERT_EQ(accounts.size(), std::size(want));
  for (size_t i = 0; i < accounts.size(); ++i) {
    EXPECT_EQ(accounts[i].account_id, want[i].id) << i;
    EXPECT_EQ(accounts[i].display_name, want[i].name) << i;
    EXPECT_EQ(accounts[i].path, saves / want[i].file) << i;
  }

  // Without a Logs folder every account keeps its fallback name.
  fs::remove_all(logs);
  // Index 1 is a, which was "Space Name" a moment ago, so this also shows that names are read
  // afresh on each call.
  accounts = discover_save_accounts(saves);
  ASSERT_EQ(accounts.size(), 6u);
  EXPECT_EQ(accounts[1].display_name, "Account (" + a + ")");
}

}  // namespace
}  // namespace vk::save_file
