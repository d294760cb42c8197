/*
 * Edits and restores a save file on disk and compares the results byte by byte. The fixture writes
 * one known container into a temporary TAGame folder before each test, and the settings list
 * supplies the id and offset of the value to change. An edit returns the path of the backup it
 * made, which a restore can then take as its source; the restore returns the path of a copy of the
 * save it replaced. Clock and game state come in through hooks, so backup names are predictable
 * and a running game can be simulated.
 */
#include "save_file/settings_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "save_file/file_io.h"
#include "save_file/settings_list.h"
#include "save_file/settings_save.h"

namespace vk::save_file {
namespace {
using namespace vk::test::save;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Milliseconds since 1970; the digits reappear unchanged in the backup names expected below.
constexpr uint64_t kNow = 1'700'000'000'123;

// Both lambdas capture by value, so the hooks stay valid after this function returns.
SaveEditHooks hooks_at(uint64_t millis, bool running = false) {
  SaveEditHooks h;
  h.game_running = [running] { return running; };
  h.clock = [millis] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis)); };
  return h;
}

// Copies the bytes because the offset need not be aligned for a 32-bit read. The caller must make
// sure that four bytes exist from that offset on.
uint32_t le32(std::string_view s, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

class SettingsUpdateTest : public ::testing::Test {
 protected:
  // Declaration order matters here: the later members use dir, plain and the key variable's
  // neighbours in their initializers, so dir has to come first and plain before original.
  // Destruction runs the other way, which restores the environment before the folder goes.
  test::TempDir dir;
  test::ScopedEnv base{"VOSTEL_BASE_DIR", (dir / "data").string()};
  test::ScopedEnv key{"VOSTEL_SAVE_KEY", std::string(kTestKeyHex)};
  // One row for each kind of value the edit rules tell apart. The bool is stored as 2, so that
  // writing true shows as a change to 1; the text and the binding are there to be refused.
  const std::string plain = payload(
      list({}), {{"TAGame.ProfileCameraSave_TA",
                  list({raw_bool_prop("bShake", 2), int_prop("Count", 5), float_prop("FOV", 90), byte_prop("Quality", 7),
                        str_prop("Preset", "Custom")})},
                 {"TAGame.ProfileGamepadSave_TA", list({record_array_prop("GamepadBindings", {binding("Jump", "XboxTypeS_A")})})}});
  const std::string original = container(plain) + "TRAILER";  // bytes after the payload are kept as they are
  const fs::path save = save_path_in(dir.path(), "0123456789abcdef0123456789ABCDEF.save");

  void SetUp() override { test::write_file(save, original); }

  // Lists the file afresh on each call, so value and offset reflect the latest write. An unknown
  // name marks the test as failed and returns an empty row.
  SaveSetting row(std::string_view name) {
    auto rows = list_save_settings(save);
    EXPECT_TRUE(rows) << sdk_error_display(rows.error());
    for (const auto& r : *rows)
      if (r.name == name) return r;
    ADD_FAILURE() << "no row " << name;
    return {};
  }
  // The container starts with two 32-bit words, the length of the encrypted payload and its
  // checksum, so the payload begins at byte 8. Cutting by the stored length keeps the trailer out
  // of the decryption.
  std::string decrypted(const fs::path& path) {
    std::string f = test::read_file(path);
    return decrypt_save_payload(std::string_view(f).substr(8, le32(f, 0)), test_key());
  }
  // A set, because directory iteration comes in no fixed order.
  std::set<std::string> files() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(save.parent_path())) out.insert(e.path().filename().string());
    return out;
  }
  // Folds success and failure into one string, so a single comparison checks that a call failed
  // and with which message; an unexpected success shows up as a path.
  std::string display(const SdkResult<fs::path>& r) { return r ? r->string() : sdk_error_display(r.error()); }
};

TEST_F(SettingsUpdateTest, EditWritesANewContainerAndKeepsABackup) {
  const SaveSetting fov = row("FOV");
  auto backup = update_save_setting(save, fov.id, "110.5", hooks_at(kNow));
  ASSERT_TRUE(backup) << sdk_error_display(backup.error());
  EXPECT_EQ(*backup, fs::path(save.string() + ".edit-1700000000123.bak"));
  EXPECT_EQ(test::read_file(*backup), original);
  EXPECT_EQ(files(), (std::set<std::string>{save.filename().string(), backup->filename().string()}));  // no temporary file

  const std::string edited = test::read_file(save);
  // A float replaces a float, so neither the file size nor the length word may move. The checksum
  // does change, as it covers the encrypted bytes.
  ASSERT_EQ(edited.size(), original.size());
  EXPECT_EQ(le32(edited, 0), le32(original, 0));
  EXPECT_EQ(le32(edited, 4), save_crc32(std::string_view(edited).substr(8, le32(edited, 0))));
  EXPECT_TRUE(edited.ends_with("TRAILER"));
  EXPECT_TRUE(check_save_crc(save));

  // Only the four bytes of the value changed in the payload.
  std::string want = plain;
  // The decrypted payload can be longer than the one built here; the remainder is expected to be
  // zeros.
  want.resize(decrypted(save).size(), '\0');
  const float f = 110.5f;
  // The offset counts from a point 24 bytes into the payload and leads to the value itself, not to
  // its property header. That is why the same 24 also serves the bool, int and byte rows in the
  // next test, whose headers differ in length.
  std::memcpy(want.data() + fov.byte_offset + 24, &f, 4);
  EXPECT_EQ(decrypted(save), want);
  EXPECT_EQ(row("FOV").value, "110.5");
}

// The whole text must be a number of the setting's kind: no spaces, separators or suffixes. A
// leading plus and leading zeros pass, "+-7" does not. For a byte "-0" is refused although its
// value would fit. A float needs at least one digit, and 1e39 is refused because it exceeds the
// float range of about 3.4e38, whereas 1e-50 merely rounds to zero.
TEST_F(SettingsUpdateTest, ValueRules) {
  auto bytes = [](auto v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  struct Case {
    std::string name, text;
    std::string want;  // the bytes written, or the message
  } cases[] = {
      {"Shake", "true", "\x01"},  // the old byte was 2
      {"Shake", "false", std::string(1, '\0')},
      {"Shake", "TRUE", "parse error: enter true or false"},
      {"Shake", "1", "parse error: enter true or false"},
      {"Shake", " true", "parse error: enter true or false"},
      {"Count", "-2147483648", bytes(int32_t{-2147483647 - 1})},
      {"Count", "2147483647", bytes(int32_t{2147483647})},
      {"Count", "+7", bytes(int32_t{7})},
      {"Count", "007", bytes(int32_t{7})},
      {"Count", "2147483648", "parse error: enter a whole number"},
      {"Count", "1e3", "parse error: enter a whole number"},
      {"Count", "7.0", "parse error: enter a whole number"},
      {"Count", "", "parse error: enter a whole number"},
      {"Count", "-", "parse error: enter a whole number"},
      {"Count", "+-7", "parse error: enter a whole number"},
      {"Count", "1,000", "parse error: enter a whole number"},
      {"Count", "0x10", "parse error: enter a whole number"},
      {"FOV", "1.5", bytes(1.5f)},
      {"FOV", ".5", bytes(0.5f)},
      {"FOV", "5.", bytes(5.0f)},
      {"FOV", "2e-3", bytes(2e-3f)},
      {"FOV", "-1E+2", bytes(-100.0f)},
      {"FOV", "1e-50", bytes(0.0f)},  // too small for a float: zero
      {"FOV", "1e39", "parse error: enter a valid number"},
      {"FOV", "inf", "parse error: enter a valid number"},
      {"FOV", "NaN", "parse error: enter a valid number"},
      {"FOV", "1,5", "parse error: enter a valid number"},
      {"FOV", ".", "parse error: enter a valid number"},
      {"FOV", "e5", "parse error: enter a valid number"},
      {"FOV", "1.5f", "parse error: enter a valid number"},
      {"FOV", " 1.5", "parse error: enter a valid number"},
      {"Quality", "0", std::string(1, '\0')},
      {"Quality", "255", "\xFF"},
      {"Quality", "+7", "\x07"},
      {"Quality", "256", "parse error: enter a value from 0 to 255"},
      {"Quality", "-1", "parse error: enter a value from 0 to 255"},
      {"Quality", "-0", "parse error: enter a value from 0 to 255"},
      {"Quality", "1.0", "parse error: enter a value from 0 to 255"},
      {"Preset", "Other", "parse error: this setting is read-only"},
      {"Jump", "B", "parse error: this setting is read-only"},  // a binding row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " <- '" + c.text + "'");
    // Each case starts from the original save with earlier backups removed. Otherwise the count of
    // one file below could not show that a refused edit wrote nothing.
    test::write_file(save, original);
    for (const auto& f : files())
      if (f != save.filename().string()) fs::remove(save.parent_path() / f);
    const SaveSetting r = row(c.name);
    auto result = update_save_setting(save, r.id, c.text, hooks_at(kNow));
    // The prefix decides how the expected text is read: as an error message, or as the raw bytes
    // that should stand in the payload.
    if (c.want.starts_with("parse error: ")) {
      EXPECT_EQ(display(result), c.want);
      EXPECT_EQ(test::read_file(save), original);
      EXPECT_EQ(files().size(), 1u);  // nothing written
    } else {
      ASSERT_TRUE(result) << sdk_error_display(result.error());
      // The length of the expected bytes sets the width compared, one for bool and byte, four for
      // int and float.
      EXPECT_EQ(decrypted(save).substr(r.byte_offset + 24, c.want.size()), c.want);
    }
  }
  // An id that matches no row is a parse error, while a save that doesn't exist is reported as an
  // io error.
  EXPECT_EQ(display(update_save_setting(save, "9:999", "1", hooks_at(kNow))), "parse error: save setting was not found");
  EXPECT_EQ(display(update_save_setting(dir / "none.save", "0:1", "1", hooks_at(kNow))),
            "io error: No such file or directory");
}

TEST_F(SettingsUpdateTest, RefusedWhileTheGameRuns) {
  const SaveSetting count = row("Count");
  EXPECT_EQ(display(update_save_setting(save, count.id, "6", hooks_at(kNow, true))),
            "parse error: close Rocket League before changing a save file");
  // The edit has to succeed once with the game closed, so that the refused restore below is given
  // a real backup.
  auto backup = update_save_setting(save, count.id, "6", hooks_at(kNow));
  ASSERT_TRUE(backup);
  EXPECT_EQ(display(restore_save_backup(save, *backup, hooks_at(kNow, true))),
            "parse error: close Rocket League before restoring a save file");
  EXPECT_EQ(row("Count").value, "6");
  // The save and the one backup of the successful edit: neither refusal left a copy behind.
  EXPECT_EQ(files().size(), 2u);
}

// The clock stands still here. When a backup name is taken the stamp moves up by one, 123, 124,
// 125, so no earlier backup is overwritten.
TEST_F(SettingsUpdateTest, EditsWithinOneMillisecondKeepEveryBackup) {
  const std::string id = row("Count").id;
  auto first = update_save_setting(save, id, "1", hooks_at(kNow));
  const std::string after_first = test::read_file(save);
  auto second = update_save_setting(save, id, "2", hooks_at(kNow));
  auto third = update_save_setting(save, id, "3", hooks_at(kNow));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->filename().string(), save.filename().string() + ".edit-1700000000123.bak");
  EXPECT_EQ(second->filename().string(), save.filename().string() + ".edit-1700000000124.bak");
  EXPECT_EQ(third->filename().string(), save.filename().string() + ".edit-1700000000125.bak");
  EXPECT_EQ(test::read_file(*first), original);
  // Each backup holds the save as it was just before its own edit, so the second has the result of
  // the first.
  EXPECT_EQ(test::read_file(*second), after_first);
}

// The second container argument stores a checksum that doesn't match. An edit does not insist on a
// valid one and writes the right one; a restore, in contrast, rejects such a backup.
TEST_F(SettingsUpdateTest, SaveWithAWrongChecksumCanBeEdited) {
  test::write_file(save, container(plain, 0xDEADBEEF));
  ASSERT_TRUE(update_save_setting(save, row("Count").id, "9", hooks_at(kNow)));
  EXPECT_TRUE(check_save_crc(save));
}

TEST_F(SettingsUpdateTest, RestorePutsTheBackupBackAndKeepsTheReplacedSave) {
  auto edit_backup = update_save_setting(save, row("Count").id, "42", hooks_at(kNow));
  ASSERT_TRUE(edit_backup);
  const std::string edited = test::read_file(save);

  // Five milliseconds later, hence the stamp ending in 128. The name has its own middle part,
  // which tells copies made by a restore from those made by an edit.
  auto safety = restore_save_backup(save, *edit_backup, hooks_at(kNow + 5));
  ASSERT_TRUE(safety) << sdk_error_display(safety.error());
  EXPECT_EQ(*safety, fs::path(save.string() + ".before-restore-1700000000128.bak"));
  EXPECT_EQ(test::read_file(*safety), edited);
  EXPECT_EQ(test::read_file(save), original);
  // The backup is copied, not moved, so it can be restored again, as happens further down.
  EXPECT_EQ(test::read_file(*edit_backup), original);
  EXPECT_EQ(files().size(), 3u);  // no temporary file left

  // A clock before 1970 stamps the backup with 0.
  SaveEditHooks early = hooks_at(0);
  early.clock = [] { return std::chrono::system_clock::time_point(-5s); };
  auto zero = restore_save_backup(save, *edit_backup, early);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->filename().string(), save.filename().string() + ".before-restore-0.bak");
}

// Each refusal has to come before the safety copy is made, so the folder must hold the same files
// afterwards.
TEST_F(SettingsUpdateTest, RestoreRefusesWrongTargetsBeforeCopying) {
  auto backup = update_save_setting(save, row("Count").id, "1", hooks_at(kNow));
  ASSERT_TRUE(backup);
  const std::string current = test::read_file(save);
  const std::string folder = save.parent_path().string();
  const fs::path notes = save.parent_path() / "notes.txt";
  test::write_file(notes, "keep me");
  const fs::path link = save.parent_path() / "76561198000000001.save";
  // The link has a plausible save name and leads to the real save, so it is refused for being a
  // link, not for its name or content.
  fs::create_symlink(save, link);
  // Kept outside the save folder, so it does not appear in files().
  const fs::path bad_backup = dir / "bad.bak";
  test::write_file(bad_backup, container(plain, 1));

  // The active save is recognised as its own backup under other spellings too: a doubled slash, a
  // "." step and a backslash as separator. The last target has a fitting name but doesn't exist,
  // which gives an io error and creates nothing.
  struct Case {
    fs::path target, backup;
    std::string want;
  } cases[] = {
      {save, save, "parse error: choose a backup file rather than the active save"},
      {save, folder + "//" + save.filename().string(), "parse error: choose a backup file rather than the active save"},
      {save, folder + "/./" + save.filename().string(), "parse error: choose a backup file rather than the active save"},
      {save, folder + "\\" + save.filename().string(), "parse error: choose a backup file rather than the active save"},
      {save, bad_backup, "parse error: the save file failed its Rocket League CRC check"},
      {notes, *backup, "parse error: the restore target is not a save file"},
      {link, *backup, "parse error: the restore target is not a save file"},
      {save.parent_path(), *backup, "parse error: the restore target is not a save file"},
      {save.parent_path() / "76561198000000009.save", *backup, "io error: No such file or directory"},
  };
  // Taken after the notes file and the link were created, so that only changes made by the
  // restores would show.
  const auto before = files();
  for (const auto& c : cases) {
    EXPECT_EQ(display(restore_save_backup(c.target, c.backup, hooks_at(kNow))), c.want) << c.target << " <- " << c.backup;
  }
  EXPECT_EQ(files(), before);
  EXPECT_EQ(test::read_file(save), current);
  EXPECT_EQ(test::read_file(notes), "keep me");
}

// Only the backup has to pass the checksum. The current save may be unreadable, since it is copied
// byte for byte and never needs decrypting; the backup may also lie outside the save folder.
TEST_F(SettingsUpdateTest, ADamagedSaveCanBeRestored) {
  const fs::path backup = dir / "good.bak";
  test::write_file(backup, original);
  test::write_file(save, "garbage");
  auto safety = restore_save_backup(save, backup, hooks_at(kNow));
  ASSERT_TRUE(safety) << sdk_error_display(safety.error());
  EXPECT_EQ(test::read_file(*safety), "garbage");
  EXPECT_EQ(test::read_file(save), original);
}

}  // namespace
}  // namespace vk::save_file
