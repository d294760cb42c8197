// Removing plugins, enabling catalogue installs and the re-enable after an
// update or a platform change.
#include "plugins/removal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/plugin_harness.h"

namespace vk::plugins {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using test::PluginHarness;

TEST(PluginRemoval, DeletesTheFolderAndKeepsTheSettings) {
  PluginHarness h;
  h.add_plugin("gone", "{ on_load = function() vostel.set('kept', 1) end, on_unload = function() vostel.log('bye') end }");
  h.load({"gone"});
  // Settings live under config/<slug> beside the plugin folders, not inside them, which is why
  // deleting a plugin's folder leaves them alone.
  fs::path settings = h.plugins_dir() / "config" / "gone" / "settings.toml";
  // Without this, the later check that the file survived could not tell a kept file from one that
  // was not written.
  ASSERT_TRUE(fs::exists(settings));

  // An empty result means success; a refusal returns its text instead. The log shows that the
  // plugin is unloaded before its folder is reported deleted.
  EXPECT_EQ(remove_plugin(h.manager, "gone", h.config), std::nullopt);
  EXPECT_THAT(h.lines(), ElementsAre("[gone] bye", "[Core] Deleted plugin 'gone'"));
  EXPECT_FALSE(fs::exists(h.plugins_dir() / "gone"));
  EXPECT_TRUE(fs::exists(settings));
  EXPECT_FALSE(find_plugin(h.manager, "gone"));
  EXPECT_FALSE(h.config.plugins.contains("gone"));

  // Installed again under the same folder name, it finds its settings.
  h.add_plugin("gone", "{ on_load = function() vostel.log(vostel.get_number('kept')) end }");
  h.load({"gone"});
  // The new script does not set 'kept', so the value can only come from the surviving file. It was
  // set as 1 and get_number gives it back as the float 1.0.
  EXPECT_THAT(h.lines(), ElementsAre("[gone] Number(1.0)"));
}

TEST(PluginRemoval, RefusalTexts) {
  PluginHarness h;
  h.add_plugin("here", "{}");
  h.load({"here"});
  EXPECT_EQ(remove_plugin(h.manager, "nobody", h.config), "Plugin 'nobody' was not found");
  // Deleting the folder directly leaves the manager with a record whose files are gone, a
  // different refusal from an unknown slug.
  fs::remove_all(h.plugins_dir() / "here");
  EXPECT_EQ(remove_plugin(h.manager, "here", h.config),
            "Plugin folder " + (h.plugins_dir() / "here").string() + " was not found");
  // Refused before anything changed.
  EXPECT_TRUE(find_plugin(h.manager, "here")->enabled);
  EXPECT_TRUE(h.config.plugins.at("here"));
}

TEST(PluginCatalogue, InstalledPluginsAreFoundByTheirCatalogueId) {
  PluginHarness h;
  h.add_plugin("old_name", "{}", "Cat", "main.lua", "plugin_id = \"cat-1\"\n");
  h.load({"old_name"});
  // The update unpacked it under a new folder name.
  fs::rename(h.plugins_dir() / "old_name", h.plugins_dir() / "new_name");
  // The id is looked up in a new scan, so the slug may have changed. The old record goes, and the
  // plugin is enabled under its new name.
  EXPECT_EQ(refresh_plugin_list(h.manager, "cat-1", h.config), std::nullopt);
  ASSERT_EQ(h.manager.records.size(), 1u);
  EXPECT_EQ(h.manager.records[0].slug, "new_name");
  EXPECT_TRUE(h.manager.records[0].enabled);
  EXPECT_TRUE(h.config.plugins.at("new_name"));

  // A new catalogue plugin goes at the end of the list.
  h.add_plugin("aaa", "{}", "First", "main.lua", "plugin_id = \"cat-2\"\n");
  EXPECT_EQ(refresh_plugin_list(h.manager, "cat-2", h.config), std::nullopt);
  ASSERT_EQ(h.manager.records.size(), 2u);
  // "aaa" sorts before "new_name", so its place at index 1 shows that existing records keep their
  // position and the list is not sorted again.
  EXPECT_EQ(h.manager.records[1].slug, "aaa");

  // A broken folder carries no catalogue id.
  test::write_file(h.plugins_dir() / "broken" / "plugin.toml", "name = \"B\"\nplugin_id = \"cat-3\"\n");
  // This manifest has no entry, so the scan gives it the default record, which has no plugin_id
  // for the lookup to match.
  EXPECT_EQ(refresh_plugin_list(h.manager, "cat-3", h.config), "Installed plugin ID 'cat-3' was not discovered");

  h.add_plugin("fails", "error('x')", "Fails", "main.lua", "plugin_id = \"cat-4\"\n");
  // The folder is found by its id, but its script raises an error. The text names the slug
  // 'fails', not the display name 'Fails'.
  EXPECT_EQ(refresh_plugin_list(h.manager, "cat-4", h.config), "Installed plugin 'fails' failed to enable");
}

TEST(PluginUpdates, ReenablingRestartsRunningPluginsQuietly) {
  PluginHarness h;
  for (std::string slug : {"a", "b", "c"}) {
    h.add_plugin(slug, "{ on_load = function() vostel.log('up') end, on_unload = function() vostel.log('down') end }");
  }
  h.load({"a", "b"});
  EXPECT_THAT(h.lines(), ElementsAre("[a] up", "[b] up"));
  // Kept to compare with the store after the restart; a different one shows that the plugin was
  // really restarted, which the silent log cannot.
  auto before = h.context("a").store;
  reenable_plugins(h.manager, h.config);
  EXPECT_TRUE(h.lines().empty());
  EXPECT_NE(h.context("a").store, before);  // a fresh context
  EXPECT_TRUE(find_plugin(h.manager, "b")->enabled);
  // Only plugins that were enabled are restarted, so 'c' stays off.
  EXPECT_FALSE(find_plugin(h.manager, "c")->enabled);
}

TEST(PluginUpdates, AfterAnUpdateTheEarlierStateReturns) {
  PluginHarness h;
  h.add_plugin("upd", "{}", "Old");
  h.add_plugin("was_on", "{ on_load = function() vostel.log('back') end }", "On");
  h.load({"was_on"});
  (void)h.lines();
  // Writing the same slug again stands for the update: the files on disk now say "New" while the
  // manager still holds "Old".
  h.add_plugin("upd", "{}", "New");
  // The flag is the state from before the update. With false, the record is still refreshed from
  // disk but the plugin stays off.
  set_plugin_enabled_after_rescan(h.manager, "upd", false, h.config);
  EXPECT_EQ(find_plugin(h.manager, "upd")->manifest.name, "New");
  EXPECT_FALSE(find_plugin(h.manager, "upd")->enabled);
  EXPECT_FALSE(h.config.plugins.at("upd"));

  // The caller disabled a running plugin before its update.
  EXPECT_TRUE(set_plugin_enabled(h.manager, "was_on", false, h.config));
  // At this point the config says off, so the manager cannot tell that the plugin used to run; the
  // caller has to remember it and pass true.
  set_plugin_enabled_after_rescan(h.manager, "was_on", true, h.config);
  EXPECT_THAT(h.lines(), ElementsAre("[On] back"));
  EXPECT_TRUE(h.config.plugins.at("was_on"));
}

}  // namespace
}  // namespace vk::plugins
