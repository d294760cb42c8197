/*
 * Checks loading and saving of the configuration against real files in temporary directories. A
 * load takes config.toml if it can, otherwise imports config.ini or falls back to defaults, and
 * then writes the result as config.toml unless the old file could not be kept as a copy. In that
 * case saves are held until a later load clears the hold. The replay upload key travels apart from
 * the rest, through the credential store, and reaches the file only when the store refuses it. The
 * last test kills a saving process again and again to show that a reader finds whole files.
 */
#include "config/config_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"
#include "secrets/credential_store.h"

namespace vk::config {
namespace {
namespace fs = std::filesystem;

std::string default_text() { return config_to_toml(config_default()).value(); }

// A data directory and a credential store of its own, so no test touches the user's.
class ConfigIo : public ::testing::Test {
 protected:
  // The order of these members matters: the environment override reads the path of config_home,
  // and the file paths are built from data, so both directories must be constructed first.
  // Destruction runs backwards, so the override ends before its directory goes.
  test::TempDir data;
  test::TempDir config_home;
  test::ScopedEnv xdg{"XDG_CONFIG_HOME", config_home.path().string()};
  fs::path toml = data / "config.toml";
  fs::path ini = data / "config.ini";
  fs::path invalid_copy = data / "config.toml.invalid";
};

TEST_F(ConfigIo, EmptyDataDirectoryGivesDefaultsAndWritesThem) {
  test::LogCapture log;
  // With neither config.toml nor config.ini present this is an ordinary first start, so the log
  // stays empty while the defaults are written out.
  EXPECT_EQ(load_config(data.path()), config_default());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(test::read_file(toml), default_text());
  // The temporary file used for saving must not remain after a successful save.
  EXPECT_FALSE(fs::exists(data / "config.toml.tmp"));
  // Asking for the stored API key created nothing in the user's configuration folder.
  EXPECT_TRUE(fs::is_empty(config_home.path()));
}

TEST_F(ConfigIo, ValidFileIsNormalisedButNotRewrittenAndIniIgnored) {
  const std::string text =
      "[window]\nwidth = 900\n"
      "[[action_button.rocket_league_closed]]\naction = 'close_rocket_league'\nenabled = true\n"
      "[[action_button.rocket_league_closed]]\naction = 'reload_plugins'\nenabled = false\n";
  test::write_file(toml, text);
  test::write_file(ini, "[Window]\nwidth = 640\n");
  test::LogCapture log;
  Config c = load_config(data.path());
  EXPECT_EQ(c.window.width, 900u);
  using A = ActionButtonAction;
  // The enabled close_rocket_league does not belong to the closed list and is dropped. The
  // remaining reload_plugins is off, so start_rocket_league is appended switched on, followed by
  // the other absent actions.
  const std::vector<ActionButtonEntry> closed = {{A::ReloadPlugins, false},
                                                 {A::StartRocketLeague, true},
                                                 {A::OpenVostelFolder, false},
                                                 {A::OpenPluginsFolder, false},
                                                 {A::FixEpicConnection, false}};
  EXPECT_EQ(c.action_button.rocket_league_closed, closed);
  EXPECT_EQ(c.action_button.rocket_league_open, action_button_default().rocket_league_open);
  // The repair lives in memory only, so the user's text stays byte for byte until something saves.
  EXPECT_EQ(test::read_file(toml), text);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ConfigIo, InvalidFileIsKeptAsCopyThenReplacedByDefaultsOrImport) {
  const std::string broken = "[window]\nwidth = = 3\n";
  // Both rounds share one directory. The first leaves a valid config.toml behind, so each round
  // writes the broken text again before loading.
  for (bool with_ini : {false, true}) {
    SCOPED_TRACE(with_ini ? "with config.ini" : "without config.ini");
    test::write_file(toml, broken);
    // An existing copy must give way to the newest broken file, otherwise the user would lose the
    // text that was just replaced.
    test::write_file(invalid_copy, "an older copy");
    if (with_ini) test::write_file(ini, "[Window]\nwidth = 800\n");
    test::LogCapture log;
    Config c = load_config(data.path());

    auto warnings = log.messages("warning");
    // An assertion that stops the test, because the checks below index the first warning.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("config.toml is invalid (")) << warnings[0];
    // The second equals sign stands on the second line of the text, and the warning must lead the
    // user there.
    EXPECT_NE(warnings[0].find("line 2"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(invalid_copy.string()), std::string::npos) << warnings[0];
    EXPECT_EQ(test::read_file(invalid_copy), broken);
    // It may hold the API key in the clear: only the user reads it, also
    // where an older, more open copy stood.
    EXPECT_EQ(fs::status(invalid_copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    if (with_ini) {
      EXPECT_EQ(log.messages("info"), std::vector<std::string>{"Imported legacy config.ini"});
      EXPECT_TRUE(log.lines().back().starts_with("info|Imported legacy config.ini"));  // after the warning
      EXPECT_EQ(c.window.width, 800u);
    } else {
      EXPECT_TRUE(log.messages("info").empty());
      EXPECT_EQ(c, config_default());
    }
    // What the load returned and what it wrote must agree, whether it came from the import or from
    // the defaults.
    EXPECT_EQ(test::read_file(toml), config_to_toml(c).value());
  }
}

TEST_F(ConfigIo, FileThatIsNotUtf8IsKeptAsCopy) {
  // The byte E9 is an accented letter in Latin-1, but followed by a quote it is an incomplete
  // UTF-8 sequence. The file is therefore handled like one with a syntax error: copied unchanged,
  // then replaced.
  const std::string latin1 = "[settings]\ntheme = \"Caf\xE9\"\n";
  test::write_file(toml, latin1);
  test::LogCapture log;
  EXPECT_EQ(load_config(data.path()), config_default());
  EXPECT_EQ(log.messages("warning").size(), 1u);
  EXPECT_EQ(test::read_file(invalid_copy), latin1);
  EXPECT_EQ(fs::status(invalid_copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(test::read_file(toml), default_text());
}

TEST_F(ConfigIo, ALinkAtTheCopysNameIsReplacedNotWrittenThrough) {
  // The syntax is fine here and only the type is wrong, a string for a number. That alone makes
  // the file invalid and triggers the copy.
  const std::string broken = "[window]\nwidth = \"oops\"\n";
  test::TempDir elsewhere;
  const fs::path outside = elsewhere / "outside.txt";
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    // Removing a path that is a link deletes the link and not its target. After the first round a
    // regular file stands here, and creating the link would fail if it stayed.
    fs::remove(invalid_copy);
    // The second round needs the target absent, so that the link dangles.
    fs::remove(outside);
    if (!dangling) test::write_file(outside, "someone else's file");
    fs::create_symlink(outside, invalid_copy);
    test::write_file(toml, broken);
    test::LogCapture log;
    EXPECT_EQ(load_config(data.path()), config_default());
    EXPECT_FALSE(fs::is_symlink(invalid_copy));
    EXPECT_EQ(test::read_file(invalid_copy), broken);
    if (dangling) {
      // Opening a dangling link for creation would make the target appear, so its absence shows
      // that the copy did not go through the link.
      EXPECT_FALSE(fs::exists(outside));
    } else {
      EXPECT_EQ(test::read_file(outside), "someone else's file");
    }
  }
}

TEST_F(ConfigIo, OriginalStaysWhenNoCopyCanBeKept) {
  // The copy cannot be written (a folder or a read-only file in its place):
  // the original is not saved over, neither by the load nor by any later save
  // of the run, until a load finds a readable file again.
  const std::string broken = "[plugins]\nmine = true\n[window]\nwidth = \"oops\"\n";
  for (bool read_only_copy : {false, true}) {
    SCOPED_TRACE(read_only_copy ? "read-only copy" : "folder in the way");
    // The first round leaves a folder with something in it, which a plain remove would refuse to
    // delete.
    fs::remove_all(invalid_copy);
    if (read_only_copy) {
      test::write_file(invalid_copy, "an older copy");
      fs::permissions(invalid_copy, fs::perms::owner_read);
    } else {
      // The folder is not empty, so it cannot be cleared away by a simple remove or replaced by a
      // rename.
      fs::create_directories(invalid_copy / "in the way");
    }
    test::write_file(toml, broken);
    test::write_file(ini, "[Window]\nwidth = 800\n");
    test::LogCapture log;
    Config c = load_config(data.path());
    // The import still takes effect in memory for this run, although its result may not be
    // written.
    EXPECT_EQ(c.window.width, 800u);
    auto warnings = log.messages("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("left unchanged"), std::string::npos) << warnings[0];
    EXPECT_TRUE(config_writes_held());
    c.plugins["other"] = true;
    // A held save reports success and writes nothing. Callers cannot learn from the result that
    // the file was skipped and must ask config_writes_held() for that.
    EXPECT_TRUE(save_config(c, data.path()));
    EXPECT_EQ(test::read_file(toml), broken);
    if (read_only_copy) {
      EXPECT_EQ(test::read_file(invalid_copy), "an older copy");
    }

    // Mended by hand: the next load reads it and saves work again.
    test::write_file(toml, "[window]\nwidth = 900\n");
    // The now valid config.toml wins over config.ini, whose width is 800, and reading it lifts the
    // hold.
    EXPECT_EQ(load_config(data.path()).window.width, 900u);
    EXPECT_FALSE(config_writes_held());
    ASSERT_TRUE(save_config(c, data.path()));
    EXPECT_EQ(test::read_file(toml), config_to_toml(c).value());
    fs::permissions(invalid_copy, fs::perms::owner_all);
  }
  // config.toml cannot be read at all (here: a folder): nothing to copy, so nothing is saved.
  fs::remove(toml);
  fs::create_directories(toml / "keep");
  test::LogCapture log;
  // The width of 800 comes from config.ini, which the loop left in the directory.
  EXPECT_EQ(load_config(data.path()).window.width, 800u);
  EXPECT_EQ(log.messages("warning").size(), 1u);
  EXPECT_TRUE(fs::exists(toml / "keep"));
  EXPECT_TRUE(config_writes_held());
  // A hold also ends when config.toml is gone: the next load has nothing to protect and can write
  // again.
  fs::remove_all(toml);
  load_config(data.path());
  EXPECT_FALSE(config_writes_held());
}

TEST_F(ConfigIo, SpecialFilesAreRefusedWithoutWaitingAndLeftAlone) {
  // A FIFO or a link to an endless device in the place of config.toml: read
  // as unreadable at once, and as nothing could be copied, nothing is saved.
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
    fs::remove(toml);
    if (fifo) {
      // Opening a FIFO for reading normally waits until a writer appears, and none ever does here,
      // so a load that simply opened it would hang the test.
      ASSERT_EQ(::mkfifo(toml.c_str(), 0600), 0);
    } else {
      // Reading this device never reaches an end, so a load that followed the link and read
      // everything would not return.
      fs::create_symlink("/dev/zero", toml);
    }
    test::LogCapture log;
    EXPECT_EQ(load_config(data.path()), config_default());
    auto warnings = log.messages("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("not a regular file"), std::string::npos) << warnings[0];
    EXPECT_TRUE(config_writes_held());
    // The status is taken of the link itself and not of its target, which shows that the entry was
    // left in place and not replaced by a file.
    EXPECT_EQ(fs::symlink_status(toml).type(), fifo ? fs::file_type::fifo : fs::file_type::symlink);
  }
  fs::remove(toml);
}

// A bad value costs only its own key, which keeps the default: width 1250 or start_in_tray false.
// The width must fit 32 bits, so 4294967295 is taken and 4294967296 is not, and one leading plus
// is allowed but not two. Section names are case-sensitive, while on, yes, 1 and true count in any
// case, even inside quotes with spaces around them.
TEST_F(ConfigIo, LegacyIniConversions) {
  struct Case {
    std::string ini;
    uint32_t width;
    bool start_in_tray;
  } cases[] = {
      {"[Window]\nwidth = abc\n", 1250, false},
      {"[Window]\nwidth = -1\n", 1250, false},
      {"[Window]\nwidth = +800\n", 800, false},
      {"[Window]\nwidth = 4294967296\n", 1250, false},
      {"[Window]\nwidth = 4294967295\n", 4294967295u, false},
      {"[Window]\nwidth = ++8\n", 1250, false},
      {"[Window]\nwidth =\n", 1250, false},
      {"[window]\nwidth = 800\n", 1250, false},
      {"[Settings]\nstart_in_tray = On\n", 1250, true},
      {"[Settings]\nstart_in_tray = \"  YES \"\n", 1250, true},
      {"[Settings]\nstart_in_tray = 1\n", 1250, true},
      {"[Settings]\nstart_in_tray = TRUE\n", 1250, true},
      {"[Settings]\nstart_in_tray = 2\n", 1250, false},
      {"[Settings]\nstart_in_tray = y\n", 1250, false},
      {"[Settings]\nstart_in_tray = enabled\n", 1250, false},
      {"[Settings]\nstart_in_tray =\n", 1250, false},
  };
  test::LogCapture log;
  for (const Case& c : cases) {
    test::write_file(ini, c.ini);
    // The load of the previous case wrote config.toml, which would win over config.ini and keep
    // this case from being imported.
    fs::remove(toml);
    Config cfg = load_config(data.path());
    EXPECT_EQ(cfg.window.width, c.width) << c.ini;
    EXPECT_EQ(cfg.window.height, 700u) << c.ini;
    EXPECT_EQ(cfg.settings.start_in_tray, c.start_in_tray) << c.ini;
  }
}

TEST_F(ConfigIo, LegacyIniImportsItsKeysAndNothingElse) {
  // The text starts with a UTF-8 byte order mark, which must not hide the first section. The
  // doubled escapes put two backslashes into the file, and the import turns each pair into one.
  // The bad_text key holds an invalid byte, but as an unknown key it is passed over without a
  // warning.
  test::write_file(ini,
                   "\xEF\xBB\xBF[Window]\nheight = 600\n"
                   "[Settings]\nhotkey = ctrl+f3\ntheme = \"My Theme\"\nrl_path = D:\\\\Games\\\\RL\n"
                   "statsapi_path = D:\\\\x.ini\nlanguage = de\nbad_text = \xE9\n"
                   "[Plugins]\nx = 1\ny = off\n");
  test::LogCapture log;
  Config c = load_config(data.path());
  Config want = config_default();
  want.window.height = 600;
  want.settings.hotkey = "ctrl+f3";
  want.settings.theme = "My Theme";
  want.settings.rl_path = "D:\\Games\\RL";
  want.settings.statsapi_path = "D:\\x.ini";
  // Plugin flags follow the same words as the other switches, so 1 gives true and off gives false.
  want.plugins = {{"x", true}, {"y", false}};
  EXPECT_EQ(c, want);  // `language` is not imported
  EXPECT_EQ(log.messages("info"), std::vector<std::string>{"Imported legacy config.ini"});
  EXPECT_TRUE(log.messages("warning").empty());
  EXPECT_EQ(test::read_file(toml), config_to_toml(want).value());
  EXPECT_TRUE(fs::exists(ini));  // never removed

  // A value that is not UTF-8 keeps its default rather than breaking every later save.
  test::write_file(ini, "[Settings]\ntheme = Caf\xE9\nhotkey = f4\n");
  // Without this the file saved by the first import would be read instead of the changed
  // config.ini.
  fs::remove(toml);
  Config latin1 = load_config(data.path());
  EXPECT_EQ(latin1.settings.theme, "Dark");
  EXPECT_EQ(latin1.settings.hotkey, "f4");
}

TEST_F(ConfigIo, MalformedIniFallsBackToDefaultsSilently) {
  // The section header lacks its closing bracket. This spoils the whole file and not just one key,
  // so the width of 800 below it is not taken either.
  test::write_file(ini, "[Window\nwidth = 800\n");
  test::LogCapture log;
  EXPECT_EQ(load_config(data.path()), config_default());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(test::read_file(toml), default_text());
}

TEST_F(ConfigIo, LoadAndSaveKeepEveryPatcherAndReplayKey) {
  // The text sets only a few keys. The rest must still appear after the save, since a save writes
  // the whole record with its defaults.
  test::write_file(toml,
                   "[patcher]\nactive_boost = 'Flames'\ndecal_only_owned = true\n"
                   "[patcher.active_decals]\nOctane = 'Zigzag'\nFennec = 'Stripes'\n"
                   "[replay_upload]\nsave_locally = true\nvisibility = 'unlisted'\n");
  Config c = load_config(data.path());
  ASSERT_TRUE(save_config(c, data.path()));
  const std::string text = test::read_file(toml);
  for (std::string_view key : {"active_boost", "active_decals", "active_cars", "active_anthems", "ball_source",
                               "boost_source", "decal_source", "decal_only_owned", "car_source", "upload_enabled",
                               "save_locally", "save_directory", "provider", "api_key", "naming_template",
                               "visibility", "group_id", "debug_logging"}) {
    EXPECT_NE(text.find(std::string(key)), std::string::npos) << key;
  }
  // An optional value that was never set is left out of the text. The boost key appears in the
  // list above only because the input sets it.
  EXPECT_EQ(text.find("active_ball"), std::string::npos);
  Config again = load_config(data.path());
  EXPECT_EQ(again, c);
  // The input has a replay_upload table without upload_enabled, and the presence of the table
  // turns uploading on.
  EXPECT_TRUE(again.replay_upload.upload_enabled);
  EXPECT_EQ(again.patcher.active_decals.size(), 2u);
}

TEST_F(ConfigIo, SaveFailuresLeaveTheFileAlone) {
  ASSERT_TRUE(save_config(config_default(), data.path()));
  const std::string before = test::read_file(toml);

  Config bad = config_default();
  // The byte FF never occurs in valid UTF-8, so the conversion to text fails before any file is
  // opened, which is why no temporary file may exist afterwards.
  bad.settings.theme = "\xFF";
  auto r = save_config(bad, data.path());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("invalid data: ")) << r.error().message;
  EXPECT_FALSE(fs::exists(data / "config.toml.tmp"));

  Config changed = config_default();
  changed.window.width = 1;
  ::chmod(toml.c_str(), 0444);
  // The file is read-only now while its folder stays writable. The save must still fail, name the
  // file in its message and leave the old text in place.
  r = save_config(changed, data.path());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("config.toml"), std::string::npos);
  EXPECT_EQ(test::read_file(toml), before);
}

// ---- the replay upload API key ----

constexpr std::string_view kKey = "sk-live-7f3a9c";

TEST_F(ConfigIo, ApiKeyLivesInTheCredentialStoreOnly) {
  test::LogCapture log;
  Config c = config_default();
  c.replay_upload.api_key = std::string(kKey);
  ASSERT_TRUE(save_config(c, data.path()));
  const std::string text = test::read_file(toml);
  EXPECT_EQ(text.find(kKey), std::string::npos);
  // The key keeps its place in the file as an empty string, so the text alone does not tell
  // whether a key is stored.
  EXPECT_NE(text.find("api_key = \"\""), std::string::npos);
  EXPECT_EQ(credentials::get_secret(kApiKeyCredential).value(), std::string(kKey));
  // The file holds an empty key at this point, so the value can only have come from the store.
  EXPECT_EQ(load_config(data.path()).replay_upload.api_key, kKey);

  // A save with no key in memory (defaults, import, a failed read) keeps the stored one.
  ASSERT_TRUE(save_config(config_default(), data.path()));
  EXPECT_EQ(credentials::get_secret(kApiKeyCredential).value(), std::string(kKey));
  // Logs are easily passed on, so the key must not appear in them at any step.
  EXPECT_FALSE(log.contains(kKey));
}

TEST_F(ConfigIo, KeyWrittenInTheFileMovesToTheStore) {
  const std::string text = "[replay_upload]\napi_key = \"" + std::string(kKey) + "\"\n";
  test::write_file(toml, text);
  test::LogCapture log;
  Config c = load_config(data.path());
  EXPECT_EQ(c.replay_upload.api_key, kKey);
  // The load itself moves the key to the store, without waiting for a save.
  EXPECT_EQ(credentials::get_secret(kApiKeyCredential).value(), std::string(kKey));
  EXPECT_EQ(test::read_file(toml), text);  // emptied only by the next save
  ASSERT_TRUE(save_config(c, data.path()));
  EXPECT_EQ(test::read_file(toml).find(kKey), std::string::npos);
  // The second load proves that emptying the file lost nothing, because the store now supplies the
  // key.
  EXPECT_EQ(load_config(data.path()).replay_upload.api_key, kKey);
  EXPECT_FALSE(log.contains(kKey));
}

TEST_F(ConfigIo, KeyStaysInTheFileWhenTheStoreRefusesIt) {
  // Content that the store cannot use as its own key file makes it refuse to keep secrets. It has
  // to be in place before the save that tries the store.
  test::write_file(config_home / "vostel-kova" / "secret.key", "not a key");
  test::LogCapture log;
  Config c = config_default();
  c.replay_upload.api_key = std::string(kKey);
  // Losing the key would be worse than keeping it in the file, so the save succeeds, writes the
  // key as text and gives one warning that does not quote it.
  ASSERT_TRUE(save_config(c, data.path()));
  EXPECT_NE(test::read_file(toml).find("api_key = \"" + std::string(kKey) + "\""), std::string::npos);
  EXPECT_EQ(log.messages("warning").size(), 1u);
  EXPECT_FALSE(log.contains(kKey));
  EXPECT_EQ(load_config(data.path()).replay_upload.api_key, kKey);
}

// ---- atomic saves ----

TEST_F(ConfigIo, KilledSaverNeverLeavesABrokenFile) {
  // Each round starts a child that saves without pause and kills it after a different delay. The
  // file is then read as a new start of the program would find it. All rounds use the same
  // config.toml, so a kill can also fall on the replacement of a file left by an earlier round.
  for (int round = 0; round < 40; ++round) {
    // The child sends one byte through this pipe after its first finished save.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      Config c = config_default();
      for (uint64_t n = 1;; ++n) {
        c.notification_id = n;
        // The list length is tied to the number saved with it, so values from two different saves
        // would show. At n = 73 the list has 23 entries, all named plugin-73.
        c.overlay_order.assign(n % 50, "plugin-" + std::to_string(n));
        // The child must leave with _exit: a normal return or exit could run the cleanup inherited
        // from the parent and delete the directory under test.
        if (!save_config(c, data.path())) ::_exit(3);
        if (n == 1) {
          // The kill must land among saves, however slowly the first one comes.
          char one = 1;
          if (::write(ready[1], &one, 1) != 1) ::_exit(4);
          ::close(ready[1]);
        }
      }
    }
    ::close(ready[1]);
    char got = 0;
    // This waits for the child's byte. The parent has closed its own writing end above, so a child
    // that dies early makes the read return 0 and does not leave it waiting forever.
    ssize_t n = ::read(ready[0], &got, 1);
    ::close(ready[0]);
    // The delay spreads the kills over the first five milliseconds: round 0 waits 0 microseconds,
    // round 12 waits 4764, and round 13 wraps from 5161 to 161.
    std::this_thread::sleep_for(std::chrono::microseconds(round * 397 % 5000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // These checks come after the kill and the wait, so a failing round leaves no child behind.
    // They also tell a child that failed by itself, with code 3 or 4, from one that was killed.
    ASSERT_EQ(n, 1) << "the saver failed before its first save in round " << round;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself in round " << round;
    ASSERT_TRUE(fs::exists(toml)) << "round " << round;
    auto r = config_from_toml(test::read_file(toml));
    ASSERT_TRUE(r) << "round " << round << ": " << r.error().describe();
    // Text that parses could still mix two saves, so the length is checked against the number it
    // was derived from.
    EXPECT_EQ(r->overlay_order.size(), r->notification_id % 50);
  }
}

}  // namespace
}  // namespace vk::config
