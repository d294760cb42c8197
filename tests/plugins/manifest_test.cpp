/*
 * Checks how manifest text becomes a plugin record and how a folder of plugins becomes a list of
 * descriptors. The parser gives either a record, with defaults for absent keys, or an error with
 * its position. The scan builds on that: an unusable plugin stays in the list with a reason, so
 * one broken folder does not hide the others. Names that cannot serve as a slug are left out
 * altogether.
 */
#include "plugins/manifest.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vk::plugins {
namespace {

namespace fs = std::filesystem;

TEST(PluginManifest, ReadsKeysWithDefaultsAndTypes) {
  // Empty text is a valid manifest here. That name and entry are required is enforced by the scan,
  // not by the parser.
  auto empty = parse_plugin_manifest("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, plugin_manifest_default());
  EXPECT_EQ(empty->author, "Unknown");
  EXPECT_EQ(empty->version, "1.0");
  EXPECT_FALSE(empty->plugin_id);

  auto some = parse_plugin_manifest("name = ' a '\nentry = 'main.lua'\n[permissions]\nread_roots = ['%APPDATA%/x']\n");
  ASSERT_TRUE(some) << some.error().message;
  EXPECT_EQ(some->name, " a ");  // kept as written
  EXPECT_EQ(some->author, "Unknown");
  EXPECT_EQ(some->permissions.read_roots, std::vector<std::string>{"%APPDATA%/x"});

  // Positions count from 1 and point at the value, not the key: in "version = 2" the 2 is the
  // eleventh character. A nested key is given as a dotted path, and a bad list element is located
  // by its column alone.
  struct Case {
    std::string_view text;
    std::string_view error;
  } refused[] = {
      {"version = 2", "invalid type: integer `2`, expected a string in `version` at line 1, column 11"},
      {"permissions = 'all'",
       "invalid type: string \"all\", expected struct PluginPermissions in `permissions` at line 1, column 15"},
      {"permissions = { read_roots = ['a', 1] }",
       "invalid type: integer `1`, expected a string in `permissions.read_roots` at line 1, column 36"},
      {"plugin_id = 5", "invalid type: integer `5`, expected a string in `plugin_id` at line 1, column 13"},
  };
  for (const auto& c : refused) {
    auto r = parse_plugin_manifest(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error);
  }
  auto syntax = parse_plugin_manifest("name = 'x'\nentry = \n");
  ASSERT_FALSE(syntax);
  // Only the position is compared, since the rest of the message is the parser's wording. The
  // value is missing on the second line.
  EXPECT_NE(syntax.error().message.find("at line 2, column"), std::string::npos) << syntax.error().message;
}

TEST(PluginScan, FixtureFolderGivesOneDescriptorPerPluginInSlugOrder) {
  const fs::path dir = test::fixture("plugins_scan");
  auto list = scan_plugin_folder(dir);

  const std::string loose = "loose .lua files aren't plugins, move it to ";
  // Order is by byte value, so the capitals B and Config come before the lower-case slugs. A loose
  // script takes its file name without .lua as its slug.
  struct Want {
    std::string slug;
    std::optional<std::string> error;
  } want[] = {
      {"B", std::nullopt},
      {"Config", "no plugin.toml"},
      {"bad_utf8", "no plugin.toml"},
      {"blank_name", "plugin.toml has no name"},
      {"broken", "plugin.toml won't parse: invalid type: integer `2`, expected a string in `version` at line 3, column 11"},
      {"empty", "plugin.toml has no name"},
      {"entry_folder", "plugin.toml points at lib, which isn't there"},
      {"good", std::nullopt},
      {"minimal", std::nullopt},
      {"missing_entry", "plugin.toml points at init.lua, which isn't there"},
      {"no_entry", "plugin.toml has no entry"},
      {"no_manifest", "no plugin.toml"},
      {"syntax", "(syntax)"},
      {"tool", loose + "tool/main.lua and add a plugin.toml"},
      {"x", loose + "x/main.lua and add a plugin.toml"},
  };
  // This has to stop the test on a mismatch, because the loop and the fixed indexes below rely on
  // both lists having the same length.
  ASSERT_EQ(list.size(), std::size(want));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].slug, want[i].slug) << i;
    // "(syntax)" is a marker, not an expected text: for that entry only the prefix and the line
    // number are checked.
    if (want[i].error == "(syntax)") {
      ASSERT_TRUE(list[i].error);
      EXPECT_TRUE(list[i].error->starts_with("plugin.toml won't parse: ")) << *list[i].error;
      EXPECT_NE(list[i].error->find("at line 2"), std::string::npos) << *list[i].error;
    } else {
      EXPECT_EQ(list[i].error, want[i].error) << want[i].slug;
    }
    if (list[i].error) {
      // Unusable entries carry the default record named after the slug.
      PluginManifest m = plugin_manifest_default();
      m.name = list[i].slug;
      EXPECT_EQ(list[i].manifest, m);
    }
  }

  const PluginDescriptor& good = list[7];
  // For a usable plugin the path is the entry script, joined from the folder and the manifest's
  // entry.
  EXPECT_EQ(good.path, dir / "good" / "src/main.lua");
  EXPECT_EQ(good.manifest.name, " Boost Meter ");
  EXPECT_EQ(good.manifest.author, "Ada");
  EXPECT_EQ(good.manifest.version, "2.1");
  EXPECT_EQ(good.manifest.plugin_id, "boost-meter");
  EXPECT_EQ(good.manifest.permissions.read_roots, (std::vector<std::string>{"%APPDATA%/Game", "/srv/replays"}));
  // Without a manifest there is no entry script to point at, so the path is the folder itself, or
  // the file itself for a loose script.
  EXPECT_EQ(list[1].path, dir / "Config");
  EXPECT_EQ(list[13].path, dir / "tool.lua");
}

TEST(PluginScan, SkipsWhatCannotBeAPluginAndSurvivesAMissingFolder) {
  test::TempDir tmp;
  // A missing folder gives the same empty list as an existing but empty one, with no exception.
  EXPECT_TRUE(scan_plugin_folder(tmp / "absent").empty());
  EXPECT_TRUE(scan_plugin_folder(tmp.path()).empty());

  // All three folders hold a complete manifest and script, so only the name can rule one out. The
  // byte 0xff does not occur in valid UTF-8.
  for (const char* name : {".git", "bad\xff", "ok"}) {
    test::write_file(tmp / name / "plugin.toml", "name = 'n'\nentry = 'main.lua'\n");
    test::write_file(tmp / name / "main.lua", "return {}");
  }
  // The name rule covers loose scripts as well: this one gets no descriptor, not even one with an
  // error.
  test::write_file(tmp / "bad\xfe.lua", "return {}");
  auto list = scan_plugin_folder(tmp.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].slug, "ok");
  EXPECT_FALSE(list[0].error);
}

}  // namespace
}  // namespace vk::plugins
