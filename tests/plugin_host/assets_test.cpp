/*
 * Checks how a plugin's asset name becomes a path inside its assets folder, and how the bytes
 * behind it are read and cached. Each test gets a fresh folder tree on disk, so it can add links,
 * remove folders or rewrite files freely. The path tests look at the resolved path or the exact
 * error message. The loading tests pass a cache and a log callback, then judge the outcome by the
 * bytes, the number of entries and the collected lines.
 */
#include "plugin_host/assets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_support.h"

namespace vk::plugin_host {
namespace {

namespace fs = std::filesystem;

// <tmp>/demo/assets/img/logo.png, a sub folder and a file beside the plugin.
class PluginAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(plugin_ / "assets/img/logo.png", "PNG");
    test::write_file(plugin_ / "plugin.lua", "return {}");
    test::write_file(tmp_ / "secret.txt", "secret");
  }
  test::TempDir tmp_;
  // Built from tmp_, so it must stay declared below it.
  fs::path plugin_ = tmp_ / "demo";
  std::vector<std::string> logged_;
  std::function<void(std::string_view)> log_ = [this](std::string_view line) { logged_.emplace_back(line); };
};

TEST_F(PluginAssets, SeparatorsAndLeadingSlashesNameTheSameFile) {
  // Canonical on both sides, since the resolver returns a path with links followed and the
  // temporary folder may itself lie behind one.
  fs::path logo = fs::canonical(plugin_ / "assets/img/logo.png");
  for (std::string_view name : {"img/logo.png", "/img/logo.png", "img\\logo.png", "img//logo.png", "\\\\img/./logo.png"}) {
    auto path = resolve_plugin_asset_path(plugin_, name);
    ASSERT_TRUE(path) << name << ": " << path.error().message;
    EXPECT_EQ(*path, logo) << name;
  }
  // A folder resolves too; only reading it fails.
  EXPECT_EQ(resolve_plugin_asset_path(plugin_, "img"), fs::canonical(plugin_ / "assets/img"));
}

TEST_F(PluginAssets, RefusedNamesSayWhy) {
  // The link leads to the folder above the plugin, so up/secret.txt does exist and is refused for
  // where it ends, not for being absent.
  fs::create_directory_symlink(tmp_.path(), plugin_ / "assets/up");
  struct Case {
    std::string_view name;
    std::string_view message;
  };
  // Messages quote the name as it was written, before separators are unified. A name made only of
  // separators counts as empty, because no component is left.
  for (const Case& c : std::initializer_list<Case>{
           {"", "empty asset path"},
           {"//\\", "empty asset path"},
           {"../plugin.lua", "../plugin.lua points outside the assets folder"},
           {"img/../../plugin.lua", "img/../../plugin.lua points outside the assets folder"},
           // The first failing component decides.
           {"a:b/../x", "a:b/../x is not a plain relative path"},
           {"C:\\Windows\\win.ini", "C:\\Windows\\win.ini is not a plain relative path"},
           {"img/missing.png", "img/missing.png was not found in the assets folder"},
           // A link inside the folder whose target lies outside it.
           {"up/secret.txt", "up/secret.txt points outside the assets folder"},
       }) {
    auto path = resolve_plugin_asset_path(plugin_, c.name);
    ASSERT_FALSE(path) << c.name << " resolved to " << path->string();
    EXPECT_EQ(path.error().message, c.message);
  }
}

TEST_F(PluginAssets, NoAssetsFolder) {
  fs::remove_all(plugin_ / "assets");
  EXPECT_EQ(resolve_plugin_asset_path(plugin_, "img/logo.png").error().message, "this plugin has no assets folder");
  // The plain-path checks come first.
  EXPECT_EQ(resolve_plugin_asset_path(plugin_, "x:y").error().message, "x:y is not a plain relative path");
}

TEST_F(PluginAssets, BytesAreReadOnceAndSharedPerNameAsWritten) {
  AssetCache cache;
  AssetBytes first = load_plugin_asset_bytes(cache, plugin_, "img/logo.png", log_);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "PNG");
  // Changed on disk: the cache keeps what it read first, without a copy.
  test::write_file(plugin_ / "assets/img/logo.png", "changed");
  EXPECT_EQ(load_plugin_asset_bytes(cache, plugin_, "img/logo.png", log_), first);
  // Another spelling of the same file is an entry of its own.
  EXPECT_EQ(*load_plugin_asset_bytes(cache, plugin_, "/img/logo.png", log_), "changed");
  // One file on disk, two entries: img/logo.png still holds PNG and /img/logo.png holds the
  // changed text.
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(logged_.empty());
}

TEST_F(PluginAssets, FailuresAreLoggedOnceAndCached) {
  AssetCache cache;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(load_plugin_asset_bytes(cache, plugin_, "gone.png", log_));
  // The name resolves, as folders do, so this failure comes from the read and carries the system's
  // message for a folder.
  EXPECT_FALSE(load_plugin_asset_bytes(cache, plugin_, "img", log_));
  // Created later: the failure stands until the plugin loads again.
  test::write_file(plugin_ / "assets/gone.png", "x");
  EXPECT_FALSE(load_plugin_asset_bytes(cache, plugin_, "gone.png", log_));
  // Twelve failed loads leave two lines, one for each name: gone.png was asked for eleven times
  // and img once.
  EXPECT_EQ(logged_, (std::vector<std::string>{"gone.png was not found in the assets folder",
                                               "img: " + std::make_error_code(std::errc::is_a_directory).message()}));
}

TEST_F(PluginAssets, AFifoIsRefusedWithoutWaitingForAWriter) {
  AssetCache cache;
  // Opening a fifo for reading normally blocks until something opens it for writing. Nothing does
  // here, so a plain blocking open would hang the test.
  ASSERT_EQ(::mkfifo((plugin_ / "assets/fifo.png").c_str(), 0600), 0);
  EXPECT_FALSE(load_plugin_asset_bytes(cache, plugin_, "fifo.png", log_));
  EXPECT_EQ(logged_, std::vector<std::string>{"fifo.png: not a regular file"});
}

}  // namespace
}  // namespace vk::plugin_host
