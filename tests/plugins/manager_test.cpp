// The plugin lifecycle on real plugin folders: how entry scripts load, the
// sandbox each state gets, enabling, disabling, reloading and unloading.
#include "plugins/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plugins/dispatch.h"
#include "support/plugin_harness.h"

namespace vk::plugins {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::PluginHarness;

// Four entry scripts are tried: a bare table, a global named plugin, a returned table, and a
// returned string, which is refused. The slugs handed to load() start out enabled in the config.
TEST(PluginLoad, EntryScriptFormsGiveTheCallbacksTable) {
  PluginHarness h;
  h.add_plugin("bare", "{ on_load = function() vostel.log(\"hi\") end }", "Bare");
  h.add_plugin("global", "plugin = { on_load = function() vostel.log(\"global\") end }", "Global");
  h.add_plugin("returned", "local t = {}\nfunction t.on_load() vostel.log('returned') end\nreturn t", "Returned");
  h.add_plugin("string", "return 'nope'");
  h.load({"bare", "global", "returned", "string"});

  // Log lines carry the manifest name in brackets, while the failure line names the slug. Reading
  // lines() also empties it, so later checks in a test see only what was logged since the last
  // read.
  EXPECT_THAT(h.lines(), ElementsAre("[Bare] hi", "[Global] global", "[Returned] returned",
                                     "[Core] Failed to load plugin 'string': plugin script must return a table of "
                                     "callbacks"));
  EXPECT_TRUE(find_plugin(h.manager, "bare")->enabled);
  // A plugin that fails to load keeps its record, with the reason in error but no Lua state, so
  // callers must check lua before using it.
  LoadedPlugin* failed = find_plugin(h.manager, "string");
  EXPECT_FALSE(failed->enabled);
  EXPECT_FALSE(failed->lua);
  EXPECT_EQ(failed->error, "plugin script must return a table of callbacks");
  // Start-up failures keep the plugin enabled for the next start.
  EXPECT_TRUE(h.config.plugins.at("string"));

  // Through the console the same failure disables it.
  EXPECT_FALSE(set_plugin_enabled(h.manager, "string", true, h.config));
  // The reason is the same as at start-up, but the prefix and wording show that the console asked
  // for it.
  EXPECT_THAT(h.lines(), ElementsAre("[Console] string failed to load (syntax error?): plugin script must return a "
                                     "table of callbacks"));
  EXPECT_FALSE(h.config.plugins.at("string"));
}

TEST(PluginLoad, ErrorsNameTheSlugAndEntryPath) {
  PluginHarness h;
  // The display name differs from the slug only in case, so the check below shows that the message
  // uses the slug. The entry in a subfolder shows that the whole relative path is named.
  h.add_plugin("syntax", "local x = = 1\n", "Syntax", "src/main.lua");
  h.add_plugin("failing", "\nerror('broken')\n");
  h.load({"syntax", "failing"});
  auto lines = h.lines();
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  // 'failing' comes first although load() was given 'syntax' first: plugins start in slug order,
  // not in the order of the config list.
  EXPECT_THAT(lines[0], HasSubstr("[Core] Failed to load plugin 'failing': failing/main.lua:2: broken"));
  EXPECT_THAT(lines[1], HasSubstr("[Core] Failed to load plugin 'syntax': syntax/src/main.lua:1:"));
}

// A folder the config does not know gets an entry set to false and its script is not run, so 'ran'
// is missing from the log. A folder with an unusable manifest gets no config entry, yet keeps a
// record that carries the reason.
TEST(PluginLoad, NewFoldersStartDisabledAndBrokenOnesAreIgnored) {
  PluginHarness h;
  h.add_plugin("fresh", "{ on_load = function() vostel.log('ran') end }");
  test::write_file(h.plugins_dir() / "broken" / "plugin.toml", "name = \"Broken\"\n");
  h.load({});
  EXPECT_THAT(h.lines(), ElementsAre("[Core] Ignoring 'broken': plugin.toml has no entry"));
  EXPECT_EQ(h.config.plugins, (std::map<std::string, bool>{{"fresh", false}}));
  ASSERT_EQ(h.manager.records.size(), 2u);
  EXPECT_EQ(h.manager.records[0].slug, "broken");
  EXPECT_EQ(h.manager.records[0].error, "plugin.toml has no entry");
  EXPECT_FALSE(h.manager.records[1].enabled);
}

TEST(PluginSandbox, StandardLibrariesWithoutDebugOrNativeCode) {
  PluginHarness h;
  // Each vostel.log call makes one line with its arguments separated by spaces. Strings are
  // printed as they are, while other values are wrapped in their type, such as Integer(2).
  h.add_plugin("box", R"({ on_load = function()
    vostel.log(type(io), type(os), type(debug), type(string), type(utf8), type(coroutine))
    vostel.log(pcall(package.loadlib, "/usr/lib/x86_64-linux-gnu/liblua5.4.so.0", "luaopen_lpeg"))
    vostel.log(package.cpath, #package.searchers)
    vostel.log(pcall(require, "lpeg"))
  end })");
  h.load({"box"});
  auto lines = h.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[box] table table nil table table table");
  // loadlib is still callable but raises an error, so pcall gives false and the message.
  EXPECT_EQ(lines[1], "[box] Boolean(false) native modules cannot be loaded by plugins");
  // The two spaces are an empty package.cpath followed by the separator. Stock Lua 5.4 has four
  // searchers; two are left here.
  EXPECT_EQ(lines[2], "[box]  Integer(2)");
  // Only the start is compared, because require goes on to list the places it tried.
  EXPECT_THAT(lines[3], HasSubstr("[box] Boolean(false) module 'lpeg' not found"));
}

// The folder of the entry script goes into package.path as a value: quotes,
// line breaks and backslashes in it cannot change what runs.
TEST(PluginSandbox, RequireFindsModulesBesideTheEntryScript) {
  // Pasted into Lua source, the second slug could close a quoted or long string and reach
  // os.exit(3), which would end the whole test run. In the third, \s is not a valid Lua escape and
  // would be a syntax error.
  for (std::string slug : {"plain", "we\"ird\n]]..os.exit(3)--", "back\\slash"}) {
    SCOPED_TRACE(slug);
    PluginHarness h;
    h.add_plugin(slug, "local util = require('util')\nreturn { on_load = function() vostel.log(util.where) end }",
                 "Req", "src/main.lua");
    // Both folders hold a util module. The entry is src/main.lua, so the one in src must win over
    // the one at the top of the plugin folder.
    test::write_file(h.plugins_dir() / slug / "util.lua", "return { where = 'top' }");
    test::write_file(h.plugins_dir() / slug / "src" / "util.lua", "return { where = 'src' }");
    test::write_file(h.plugins_dir() / slug / "src" / "pkg" / "init.lua", "return 'init'");
    h.load({slug});
    EXPECT_THAT(h.lines(), ElementsAre("[Req] src"));
  }
}

TEST(PluginSandbox, RequireRefusesAModuleThatIsNotARegularFile) {
  // A FIFO where a module should be: an error at once, not a wait for a writer.
  PluginHarness h;
  // The pcall lets the script carry on after the refusal, and the second require shows that
  // ordinary modules still load afterwards. The dot in fine.mod stands for a folder, giving
  // fine/mod.lua. The true passed to find turns off Lua patterns, so the text is matched
  // literally.
  h.add_plugin("p", "local ok, err = pcall(require, 'pipe')\n"
                    "local mod = require('fine.mod')\n"
                    "return { on_load = function() vostel.log(ok, err:find('not a regular file', 1, true) ~= nil, mod) end }",
               "Req");
  test::write_file(h.plugins_dir() / "p" / "fine" / "mod.lua", "return 'found'");
  // Mode 0600 lets the owner read the pipe, so the refusal comes from the file type and not from
  // missing permission.
  ASSERT_EQ(::mkfifo((h.plugins_dir() / "p" / "pipe.lua").c_str(), 0600), 0);
  h.load({"p"});
  EXPECT_THAT(h.lines(), ElementsAre("[Req] Boolean(false) Boolean(true) found"));
}

// on_load registers a cvar and then raises, so there is something to clean up. The plugin still
// gets its on_unload, then loses its Lua state and its cvar.
TEST(PluginLifecycle, FailedOnLoadStillUnloadsOnce) {
  PluginHarness h;
  h.add_plugin("crash", R"(return {
    on_load = function() vostel.cvar.register("crash_cvar") error("no start") end,
    on_unload = function() vostel.log("unloaded") end })",
               "Crash");
  h.load({"crash"});
  auto lines = h.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("[Core] Plugin Crash crashed on load: crash/main.lua:2: no start"));
  EXPECT_EQ(lines[1], "[Crash] unloaded");
  LoadedPlugin* record = find_plugin(h.manager, "crash");
  EXPECT_FALSE(record->enabled);
  EXPECT_FALSE(record->lua);
  // error stays empty because the script itself loaded; it was a callback that failed. Compare the
  // 'string' plugin in the first test, whose record does hold an error.
  EXPECT_FALSE(record->error);
  EXPECT_TRUE(h.manager.shared->cvars.entries.empty());
  EXPECT_TRUE(h.config.plugins.at("crash"));

  // Enabling from the console runs the same failing on_load, but this time the config entry is
  // switched off, whereas the start-up failure above left it on.
  EXPECT_FALSE(set_plugin_enabled(h.manager, "crash", true, h.config));
  lines = h.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("[Console] Error during plugin start: crash/main.lua:2: no start"));
  EXPECT_FALSE(h.config.plugins.at("crash"));
}

TEST(PluginLifecycle, EnablingARunningPluginStartsItAfresh) {
  PluginHarness h;
  // n lives in the script's own chunk, so it shows whether a Lua state is new. A reused state
  // would log 2 on the second load.
  h.add_plugin("p", R"(local n = 0
    return { on_load = function() n = n + 1 vostel.log("load", n) end,
             on_unload = function() vostel.log("unload", n) end })");
  h.load({"p"});
  EXPECT_TRUE(set_plugin_enabled(h.manager, "p", true, h.config));
  // The old state is unloaded before the new one loads, and the count starts again at 1.
  EXPECT_THAT(h.lines(), ElementsAre("[p] load Integer(1)", "[p] unload Integer(1)", "[p] load Integer(1)"));

  EXPECT_TRUE(set_plugin_enabled(h.manager, "p", false, h.config));
  EXPECT_THAT(h.lines(), ElementsAre("[p] unload Integer(1)"));
  EXPECT_FALSE(h.config.plugins.at("p"));
  EXPECT_FALSE(find_plugin(h.manager, "p")->lua);

  // Unknown slugs change nothing and say nothing.
  config::Config before = h.config;
  EXPECT_FALSE(set_plugin_enabled(h.manager, "nobody", true, h.config));
  EXPECT_TRUE(h.lines().empty());
  EXPECT_EQ(h.config, before);

  // A folder gone from disk cannot be enabled.
  fs::remove_all(h.plugins_dir() / "p");
  // The record is still in the list from the earlier load, so the refusal comes from looking at
  // the disk again, and unlike an unknown slug it is reported.
  EXPECT_FALSE(set_plugin_enabled(h.manager, "p", true, h.config));
  EXPECT_THAT(h.lines(), ElementsAre("[Console] Cannot find plugin file for 'p'"));
}

TEST(PluginLifecycle, ARepairedFolderRunsWithoutAFullReload) {
  PluginHarness h;
  test::write_file(h.plugins_dir() / "fix" / "plugin.toml", "name = \"Fix\"\nentry = \"main.lua\"\n");
  h.load({});
  (void)h.lines();
  // The manifest names main.lua, which does not exist yet, so the scan leaves an error on the
  // record.
  EXPECT_TRUE(find_plugin(h.manager, "fix")->error);
  test::write_file(h.plugins_dir() / "fix" / "main.lua", "{ on_load = function() vostel.log('fixed') end }");
  // Enabling has to read the folder again; relying on the error from the scan would refuse a
  // plugin that now works.
  EXPECT_TRUE(set_plugin_enabled(h.manager, "fix", true, h.config));
  EXPECT_THAT(h.lines(), ElementsAre("[Fix] fixed"));
  EXPECT_FALSE(find_plugin(h.manager, "fix")->error);
}

TEST(PluginLifecycle, ReloadingAllHoldsBackPluginLogLines) {
  PluginHarness h;
  h.add_plugin("a", "{ on_load = function() vostel.log('a up') end, on_unload = function() vostel.log('a down') end }");
  h.add_plugin("b", "{ on_load = function() vostel.log('b up') end }");
  h.load({"a", "b"});
  EXPECT_THAT(h.lines(), ElementsAre("[a] a up", "[b] b up"));
  reload_all_plugins(h.manager, h.config);
  // Both plugins restart, but 'a down', 'a up' and 'b up' are absent and only the core's own
  // summary appears.
  EXPECT_THAT(h.lines(), ElementsAre("[Core] Reloaded Plugins"));
  EXPECT_TRUE(find_plugin(h.manager, "a")->enabled);
  // The flag must be down again once the reload is over.
  EXPECT_FALSE(h.manager.shared->reloading);
}

TEST(PluginLifecycle, QuitUnloadsEveryRunningPluginOnce) {
  PluginHarness h;
  h.add_plugin("a", "{ on_unload = function() vostel.log('bye') end }");
  h.add_plugin("b", "{ on_unload = function() vostel.log('bye') end }");
  h.add_plugin("off", "{ on_unload = function() vostel.log('bye') end }");
  h.load({"a", "b"});
  unload_all_plugins(h.manager);
  // The second call finds nothing running, so no on_unload repeats. 'off' was left out of load()
  // and has no bye either.
  unload_all_plugins(h.manager);
  EXPECT_THAT(h.lines(), ElementsAre("[a] bye", "[b] bye"));
}

TEST(PluginLifecycle, WindowPositionsAreStoredWhenMovedAndOnUnload) {
  PluginHarness h;
  h.add_plugin("w", "{}");
  h.load({"w"});
  auto clock = h.manager.now();
  // The clock is captured by reference, so moving it below moves the manager's time without
  // waiting. Setting the last save to the same moment starts a fresh interval.
  h.manager.now = [&] { return clock; };
  h.manager.last_position_save = clock;
  auto& window = h.context("w").window;
  auto& store = *h.context("w").store;

  window.position = {{30, 40}};
  window.position_unsaved = true;
  save_plugin_window_positions(h.manager);  // within the second: nothing yet
  EXPECT_FALSE(plugin_host::plugin_store_get_number(store, "__win_x"));
  window.position = {{50, 60}};
  clock += std::chrono::seconds(1);
  // Exactly one second is enough. The position current at the time of saving is written, so 50 and
  // 60 are stored and the earlier 30 and 40 are skipped.
  save_plugin_window_positions(h.manager);
  EXPECT_EQ(plugin_host::plugin_store_get_number(store, "__win_x"), 50.0);
  EXPECT_EQ(plugin_host::plugin_store_get_number(store, "__win_y"), 60.0);
  EXPECT_FALSE(window.position_unsaved);

  // Off the left edge: the stored position stays.
  window.position = {{-20, 40}};
  window.position_unsaved = true;
  clock += std::chrono::seconds(1);
  save_plugin_window_positions(h.manager);
  EXPECT_EQ(plugin_host::plugin_store_get_number(store, "__win_x"), 50.0);

  window.position = {{70, 80}};
  window.position_unsaved = true;
  window.open = true;
  // Disabling drops the plugin's context, so the store is held here to be read afterwards.
  auto kept = h.context("w").store;
  // The clock has not moved since the last save, so the interval alone would hold this position
  // back; unloading stores it anyway.
  EXPECT_TRUE(set_plugin_enabled(h.manager, "w", false, h.config));
  EXPECT_EQ(plugin_host::plugin_store_get_number(*kept, "__win_x"), 70.0);
  EXPECT_EQ(plugin_host::plugin_store_get_number(*kept, "__win_y"), 80.0);
  // The value must reach the file too, not just the store in memory. Whole numbers are written
  // with a decimal part.
  EXPECT_THAT(test::read_file(kept->path), HasSubstr("__win_x = 70.0"));
}

TEST(PluginLifecycle, GuiVisibilityIsSetBeforePluginsHearOfIt) {
  PluginHarness h;
  h.add_plugin("v", R"({ on_load = function() vostel.log(vostel.is_gui_open()) end,
    on_game_event = function(e) vostel.log(e.event_type, e.data.is_open, vostel.is_gui_open(), e.match_guid) end })");
  h.load({"v"});
  notify_gui_visibility(h.manager, false);
  // When the event arrives, is_gui_open() already gives the new value, so a plugin may rely on
  // either. This event has no match_guid, which reads as nil.
  EXPECT_THAT(h.lines(), ElementsAre("[v] Boolean(true)", "[v] GuiVisibility Boolean(false) Boolean(false) Nil"));
}

TEST(PluginReadRoots, EnvironmentReferencesAndMissingFolders) {
  test::TempDir tmp;
  fs::create_directories(tmp / "Foo");
  test::ScopedEnv appdata("VK_TEST_APPDATA", tmp.path().string());
  test::ScopedEnv unset("VK_TEST_NO_SUCH_VAR", std::nullopt);
  // A set variable is replaced and an unset one stays as written. A percent sign with no partner
  // gains a closing one, so "a%x" becomes "a%x%", and an empty name as in "100%%" is left alone.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"%VK_TEST_APPDATA%/Foo", tmp.path().string() + "/Foo"},
      {"%VK_TEST_NO_SUCH_VAR%/x", "%VK_TEST_NO_SUCH_VAR%/x"},
      {"a%x", "a%x%"},
      {"100%%", "100%%"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_env_refs(c.in), c.out) << c.in;

  // Four entries give two roots: the unset variable and the missing folder drop out. The "./" is
  // resolved away, and the order of the list is kept even though the second root contains the
  // first.
  auto roots = collect_expanded_read_roots(
      {"%VK_TEST_APPDATA%/./Foo", "%VK_TEST_NO_SUCH_VAR%/x", (tmp / "missing").string(), "%VK_TEST_APPDATA%"});
  EXPECT_THAT(roots, ElementsAre(fs::canonical(tmp / "Foo"), fs::canonical(tmp.path())));
}

}  // namespace
}  // namespace vk::plugins
