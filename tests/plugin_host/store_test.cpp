/*
 * Runs the per-plugin settings store against real files in temporary folders. A test opens a store
 * by root folder and slug, changes it through the setters, then compares both the bytes on disk
 * and what the getters return. Setters save before they return, so the file can be read straight
 * after a call, and opening the same slug again stands in for a restart. Several tests cover the
 * cases where memory and disk part ways: read-only files, text that does not parse, tables that
 * would not read back and passwords that cannot be sealed. File contents are compared exactly, so
 * a change of output format shows up here.
 */
#include "plugin_host/store.h"

#include <gtest/gtest.h>


#include "support/test_support.h"

namespace vk::plugin_host {
namespace {

namespace fs = std::filesystem;

// Uses the store's own path function, so a test can seed the file before opening the store without
// repeating the folder layout. The first test pins that layout.
fs::path settings_of(const test::TempDir& tmp, std::string_view slug) { return plugin_store_path(tmp.path(), slug); }

TEST(PluginStore, MissingFileReadsDefaultsAndFirstChangeCreatesIt) {
  test::TempDir tmp;
  auto store = plugin_store_open(tmp.path(), "meter");
  EXPECT_EQ(store->path, tmp / "config/meter/settings.toml");
  EXPECT_EQ(plugin_store_get_string(*store, "k", "dflt"), "dflt");
  // The string getter takes a fallback, while the number getter reports a missing key as no value
  // and leaves the default to the caller.
  EXPECT_FALSE(plugin_store_get_number(*store, "k"));
  // Opening and reading must leave the disk alone; the setter below creates the file and its
  // folders.
  EXPECT_FALSE(fs::exists(store->path));

  plugin_store_set_bool(*store, "on", true);
  EXPECT_EQ(test::read_file(store->path), "on = true\n");
}

TEST(PluginStore, RewriteSortsKeysKeepsKindsAndPutsSectionsLast) {
  test::TempDir tmp;
  // The seed mixes what a rewrite has to normalise: keys out of order, a comment, a single-quoted
  // string and a date. The comment is lost on the first save, because the text is built again from
  // the parsed table.
  test::write_file(settings_of(tmp, "p"),
                   "# hand-written\nzeta = 5\n[cvars]\nfov = 2\nscale = 2.0\n[extra]\nwhen = 1979-05-27\n"
                   "alpha = 'a'\n");
  auto store = plugin_store_open(tmp.path(), "p");
  // `alpha` above sits inside [extra]; the root gains its own now.
  plugin_store_set_string(*store, "alpha", "x");
  // The number setter stores a float even for a whole number, so 2 is written as 2.0, while the
  // loaded integer zeta stays 5.
  plugin_store_set_number(*store, "__win_x", 2);
  // Underscore sorts before the lower-case letters, so __win_x comes first. Plain root keys must
  // precede the sections, since TOML assigns a key after a header to that section.
  EXPECT_EQ(test::read_file(store->path),
            "__win_x = 2.0\n"
            "alpha = \"x\"\n"
            "zeta = 5\n"
            "\n"
            "[cvars]\n"
            "fov = 2\n"
            "scale = 2.0\n"
            "\n"
            "[extra]\n"
            "alpha = \"a\"\n"
            "when = 1979-05-27\n");

  auto again = plugin_store_open(tmp.path(), "p");
  // Integer 2 and float 2.0 are different cvar values, so the kind has to survive the save. The
  // number getter used further down widens both kinds to a double.
  EXPECT_EQ(plugin_store_get_cvar(*again, "fov"), CvarValue(int64_t{2}));
  EXPECT_EQ(plugin_store_get_cvar(*again, "scale"), CvarValue(2.0));
  EXPECT_EQ(plugin_store_get_number(*again, "zeta"), 5.0);
  EXPECT_EQ(plugin_store_get_number(*again, "__win_x"), 2.0);
}

TEST(PluginStore, ReadersTakeOnlyTheirKindOfValue) {
  test::TempDir tmp;
  test::write_file(settings_of(tmp, "p"), "f = 1.5\ni = 3\nb = true\ns = 'text'\n");
  auto store = plugin_store_open(tmp.path(), "p");
  // A value of the wrong kind acts like a missing key: the float is not turned into the text
  // "1.5".
  EXPECT_EQ(plugin_store_get_string(*store, "f", "dflt"), "dflt");
  EXPECT_EQ(plugin_store_get_string(*store, "s", "dflt"), "text");
  EXPECT_EQ(plugin_store_get_number(*store, "i"), 3.0);
  EXPECT_EQ(plugin_store_get_number(*store, "f"), 1.5);
  EXPECT_FALSE(plugin_store_get_number(*store, "b"));
  EXPECT_EQ(plugin_store_get_bool(*store, "b"), true);
  // The integer 3 is not taken as true, just as the boolean above is not taken as a number.
  EXPECT_FALSE(plugin_store_get_bool(*store, "i"));
  // A setter replaces a value of another kind.
  plugin_store_set_string(*store, "i", "now text");
  EXPECT_EQ(plugin_store_get_string(*store, "i", ""), "now text");
}

TEST(PluginStore, CvarTableEdgeCases) {
  test::TempDir tmp;
  // Here cvars is a plain number where a table is expected. Reading a cvar from it finds nothing,
  // and setting one replaces the number with a table.
  test::write_file(settings_of(tmp, "p"), "cvars = 3\n");
  auto store = plugin_store_open(tmp.path(), "p");
  EXPECT_FALSE(plugin_store_get_cvar(*store, "x"));
  plugin_store_set_cvar(*store, "x", CvarValue(std::string("v")));
  EXPECT_EQ(test::read_file(store->path), "[cvars]\nx = \"v\"\n");

  // A plain value written over the table drops every cvar.
  plugin_store_set_string(*store, "cvars", "plain");
  EXPECT_FALSE(plugin_store_get_cvar(*store, "x"));
  // The string gives way to a fresh table, so y stands alone and the dropped x does not come back.
  plugin_store_set_cvar(*store, "y", CvarValue(int64_t{-4}));
  EXPECT_EQ(test::read_file(store->path), "[cvars]\ny = -4\n");

  // Removing without a cvars table still writes the file.
  auto bare = plugin_store_open(tmp.path(), "bare");
  plugin_store_remove_cvar(*bare, "nothing");
  EXPECT_TRUE(fs::exists(bare->path));

  // TOML can hold infinities, NaN and booleans, but the cvar getter refuses them. The large
  // negative d shows that the limit is finiteness, not size.
  test::write_file(settings_of(tmp, "q"), "[cvars]\na = inf\nb = nan\nc = true\nd = -1e300\n");
  auto q = plugin_store_open(tmp.path(), "q");
  EXPECT_FALSE(plugin_store_get_cvar(*q, "a"));
  EXPECT_FALSE(plugin_store_get_cvar(*q, "b"));
  EXPECT_FALSE(plugin_store_get_cvar(*q, "c"));
  EXPECT_EQ(plugin_store_get_cvar(*q, "d"), CvarValue(-1e300));
  // Removal works on an entry that the getter refuses to return. The unreadable b and c are still
  // carried over by the rewrite, and d changes its spelling but not its value.
  plugin_store_remove_cvar(*q, "a");
  EXPECT_EQ(test::read_file(q->path), "[cvars]\nb = nan\nc = true\nd = -1e+300\n");
}

TEST(PluginStore, FileIsReplacedNeverWrittenInPlace) {
  test::TempDir tmp;
  auto store = plugin_store_open(tmp.path(), "p");
  plugin_store_set_number(*store, "a", 1);
  // A second name for the old file keeps the old bytes when the store swaps
  // in a new file; a write in place would change both.
  fs::create_hard_link(store->path, tmp / "old.toml");
  plugin_store_set_number(*store, "a", 2);
  EXPECT_EQ(test::read_file(tmp / "old.toml"), "a = 1.0\n");
  EXPECT_EQ(test::read_file(store->path), "a = 2.0\n");
  // The temporary name must be gone once the save has finished.
  EXPECT_FALSE(fs::exists(store->path.string() + ".tmp"));
}

TEST(PluginStore, ReadOnlyFileKeepsChangesForThisRunOnly) {
  test::TempDir tmp;
  const fs::path file = settings_of(tmp, "p");
  test::write_file(file, "volume = 0.5\n");
  // On POSIX a rename can replace a read-only file if its folder is writable, so swapping in a new
  // file would get past this setting. The store therefore has to respect the file's own
  // permissions.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto store = plugin_store_open(tmp.path(), "p");
  plugin_store_set_number(*store, "volume", 0.9);
  EXPECT_EQ(plugin_store_get_number(*store, "volume"), 0.9);
  EXPECT_EQ(test::read_file(file), "volume = 0.5\n");
  // A fresh open reads from disk and still gets 0.5, which shows that the 0.9 lived in the first
  // store alone.
  EXPECT_EQ(plugin_store_get_number(*plugin_store_open(tmp.path(), "p"), "volume"), 0.5);
}

TEST(PluginStore, UnreadableFileIsKeptAsBadCopy) {
  // The two inputs fail at different stages. The byte 0xff cannot occur in UTF-8, while the
  // doubled equals sign is valid text that the TOML parser rejects. The second reason stops before
  // the column number, so the test does not depend on it.
  struct Case {
    std::string_view bytes;
    std::string_view reason;
  } cases[] = {
      {"name = \"\xff\"\n", "not UTF-8 text"},
      {"name = = 1\n", "at line 1, column"},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    const fs::path file = settings_of(tmp, "p");
    test::write_file(file, c.bytes);
    // Capturing starts before the open call, because that is where the warning is logged.
    test::LogCapture log;
    auto store = plugin_store_open(tmp.path(), "p");
    EXPECT_TRUE(store->table.items.empty());
    // The bad file is moved, not copied, so nothing has the settings name until the next save.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(test::read_file(file.string() + ".bad"), c.bytes);
    auto warnings = log.messages("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("'p'"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("settings.toml.bad"), std::string::npos) << warnings[0];

    // With the bad file out of the way the store can save again, and the new file must leave the
    // copy untouched.
    plugin_store_set_bool(*store, "fresh", true);
    EXPECT_EQ(test::read_file(file), "fresh = true\n");
    EXPECT_EQ(test::read_file(file.string() + ".bad"), c.bytes);
  }
}

TEST(PluginStore, ValuesThatWouldNotReadBackAreNeverWritten) {
  test::TempDir tmp;
  const fs::path file = settings_of(tmp, "p");
  // Builds a dotted key of 255 parts: one "a" plus 254 times ".a". The original text can be read,
  // but what the store would write for it could not, so every save of this table is refused.
  std::string deep = "a";
  for (int i = 1; i < 255; ++i) deep += ".a";
  const std::string original = "keep = 1\n[[x]]\n" + deep + " = 1\n";
  test::write_file(file, original);
  test::LogCapture log;
  auto store = plugin_store_open(tmp.path(), "p");
  // Confirms that the file was really loaded; with an empty table the checks below would prove
  // nothing.
  ASSERT_EQ(plugin_store_get_number(*store, "keep"), 1.0);
  plugin_store_set_number(*store, "keep", 2);
  plugin_store_set_number(*store, "keep", 3);
  // The readable file stays; the change lives for this run, said once.
  EXPECT_EQ(test::read_file(file), original);
  EXPECT_EQ(plugin_store_get_number(*store, "keep"), 3.0);
  EXPECT_EQ(log.messages("warning").size(), 1u);
  auto again = plugin_store_open(tmp.path(), "p");
  EXPECT_EQ(plugin_store_get_number(*again, "keep"), 1.0);
  // The file parsed without trouble, so a refused save must not set it aside.
  EXPECT_FALSE(fs::exists(file.string() + ".bad"));
}

TEST(PluginStore, BadFileThatCannotBeSetAsideIsNeverOverwritten) {
  test::TempDir tmp;
  const fs::path file = settings_of(tmp, "p");
  test::write_file(file, "broken = \n");
  // A folder in the way of the copy's name makes the rename fail.
  test::write_file(file.string() + ".bad/keep", "x");
  test::LogCapture log;
  auto store = plugin_store_open(tmp.path(), "p");
  // After the failed rename the broken file is still the only copy, so the store gives up saving.
  // Setters go on changing the table in memory.
  EXPECT_FALSE(store->writable);
  EXPECT_EQ(log.messages("warning").size(), 1u);
  plugin_store_set_bool(*store, "x", true);
  EXPECT_EQ(plugin_store_get_bool(*store, "x"), true);
  EXPECT_EQ(test::read_file(file), "broken = \n");
}

// The path is captured by value because the callback outlives this function's parameter. The key
// file need not exist beforehand: the tests pass fresh paths and sealing works.
std::shared_ptr<LazySecretBox> box_from(const fs::path& key_file) {
  return std::make_shared<LazySecretBox>([key_file] { return secret_box::SecretBox::open(key_file); });
}

TEST(PluginStore, PasswordIsSealedInTheFileAndReadsBackAfterRestart) {
  test::TempDir tmp;
  // The quotes and the non-ASCII letter check that the text comes back intact, not just simple
  // ASCII.
  const std::string secret = "hunter2 \"ü\"";
  {
    // The inner block destroys the store and its box, so the reopened store must get the key from
    // the file again.
    auto store = plugin_store_open(tmp.path(), "p", box_from(tmp / "keys/secret.key"));
    plugin_store_set_protected_string(*store, "password", secret);
    EXPECT_EQ(plugin_store_get_string(*store, "password", "dflt"), secret);
  }
  const std::string file = test::read_file(plugin_store_path(tmp.path(), "p"));
  EXPECT_EQ(file.find("hunter2"), std::string::npos) << file;
  EXPECT_TRUE(file.starts_with("password = \"vk-protected:")) << file;

  auto reopened = plugin_store_open(tmp.path(), "p", box_from(tmp / "keys/secret.key"));
  EXPECT_EQ(plugin_store_get_string(*reopened, "password", "dflt"), secret);

  // Another user's key, a store without a box, or altered bytes read as empty
  // text, never as the sealed bytes.
  auto foreign = plugin_store_open(tmp.path(), "p", box_from(tmp / "other.key"));
  EXPECT_EQ(plugin_store_get_string(*foreign, "password", "dflt"), "");
  EXPECT_EQ(plugin_store_get_string(*plugin_store_open(tmp.path(), "p"), "password", "dflt"), "");
  // The plain setter accepts text with the sealed prefix, but the getter then treats it as sealed.
  // AAAA does not open, so the result is empty text, not the fallback.
  plugin_store_set_string(*reopened, "password", "vk-protected:AAAA");
  EXPECT_EQ(plugin_store_get_string(*reopened, "password", "dflt"), "");
  // A plain string under the key reads as it stands.
  plugin_store_set_string(*reopened, "password", "plain");
  EXPECT_EQ(plugin_store_get_string(*reopened, "password", "dflt"), "plain");
}

TEST(PluginStore, PasswordThatCannotBeSealedIsKeptForTheRunOnly) {
  test::TempDir tmp;
  int opened = 0;
  // A box that cannot be opened; the counter shows how often the store tries.
  auto broken = std::make_shared<LazySecretBox>([&]() -> Result<secret_box::SecretBox> {
    ++opened;
    return fail("no configuration folder");
  });
  // A working box first puts a sealed password on disk, so the test can check what happens to an
  // old value when its successor cannot be sealed.
  auto sealing = plugin_store_open(tmp.path(), "p", box_from(tmp / "secret.key"));
  plugin_store_set_protected_string(*sealing, "password", "old secret");

  test::LogCapture log;
  auto store = plugin_store_open(tmp.path(), "p", broken);
  plugin_store_set_protected_string(*store, "password", "new secret");
  plugin_store_set_protected_string(*store, "pin", "1234");
  // Two passwords were set but the opener ran once: the failure is remembered and not tried again.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(plugin_store_get_string(*store, "password", ""), "new secret");
  const std::string file = test::read_file(store->path);
  EXPECT_EQ(file.find("secret"), std::string::npos) << file;
  // The old sealed entry has to go as well; if it stayed, a restart would bring back the password
  // that was just replaced.
  EXPECT_EQ(file.find("password"), std::string::npos) << file;
  EXPECT_EQ(file.find("1234"), std::string::npos) << file;
  auto warnings = log.messages("warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].find("secret "), std::string::npos) << warnings[0];

  // A later plain write under the key wins over the kept password.
  plugin_store_set_string(*store, "password", "typed");
  EXPECT_EQ(plugin_store_get_string(*store, "password", ""), "typed");
}

}  // namespace
}  // namespace vk::plugin_host
