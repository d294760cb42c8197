/*
 * Follows catalogue items from the JSON list to files on disk. A local server answers from a table
 * of paths that tests can refill between calls, and the next call sees the new answer. A theme is
 * looked up in the list, downloaded, checked and then written to the themes folder, while a theme
 * archive is spread over the themes and fonts folders. Many error messages are compared in full,
 * so rewording one breaks a test.
 */
#include "plugins/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/zip_maker.h"
#include "utils/files.h"

namespace vk::plugins {
namespace {
namespace fs = std::filesystem;

// 50 x 1024 x 1024 bytes.
constexpr size_t kLimit = 52'428'800;

// A catalogue service answering from a table of paths.
struct Service {
  // Guards the table, since a test may refill it while the server is running.
  std::mutex m;
  std::map<std::string, std::string> bodies;
  // Declared last so that the mutex and the table exist before the server starts and are destroyed
  // after it.
  test::LoopbackHttpServer server{[this](const test::HttpRequestSeen& seen) {
    std::lock_guard lock(m);
    auto it = bodies.find(seen.target);
    return it == bodies.end() ? test::HttpReply{404, "missing"} : test::HttpReply{200, it->second};
  }};
  void set(const std::string& path, std::string body) {
    std::lock_guard lock(m);
    bodies[path] = std::move(body);
  }
};

struct Folders {
  test::TempDir dir;
  // Built from dir, so dir has to be declared above the two paths.
  fs::path themes = dir / "themes";
  fs::path fonts = dir / "fonts";
  bool empty() const { return !fs::exists(themes) || fs::is_empty(themes); }
};

TEST(Catalogue, EntriesMatchOnPluginIdFirst) {
  Service s;
  // Two rows could answer to "demo": the first through its id, the last through its plugin_id. The
  // last one wins although it comes later. The row without a plugin_id is still found by its id.
  s.set("/plugins",
        R"([{"plugin_id": 12, "id": "demo"}, {"id": "other", "name": "Other"}, {"plugin_id": "demo", "name": "Demo", "author": "Tester"}])");
  auto demo = fetch_plugin_catalog_entry(s.server.base_url(), "demo");
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->name, "Demo");
  EXPECT_EQ(demo->author, "Tester");
  auto other = fetch_plugin_catalog_entry(s.server.base_url(), "other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->author, "Unknown");

  // A lone object instead of a list counts as a catalogue without the item, even though its
  // plugin_id matches. The cut-off list further down is not valid JSON and fails as well.
  s.set("/plugins", R"({"plugin_id": "demo"})");
  EXPECT_EQ(fetch_plugin_catalog_entry(s.server.base_url(), "demo").error().message,
            "Item ID demo was not found in the Vostel catalog.");
  s.set("/plugins", "[");
  EXPECT_FALSE(fetch_plugin_catalog_entry(s.server.base_url(), "demo"));
}

TEST(ThemeInstall, TomlBodiesFollowTheEntry) {
  Service s;
  Folders f;
  std::string base = s.server.base_url();
  // The type is compared without regard to case, and a missing type means the item is no theme.
  // The last part of file_path names the file, so dir/sub/Mine.TOML is stored as Mine.TOML.
  // Without a file_path the name is theme.toml.
  s.set("/themes", R"([{"id": "t"}, {"id": "u", "type": "THEME", "name": "U", "file_path": "dir/sub/Mine.TOML"},
                      {"id": "v", "type": "theme", "file_path": "x.txt"}, {"id": "w", "type": "Theme"}])");
  s.set("/download/item/u", "[colors]\n");
  s.set("/download/item/v", "[colors]\n");
  // This parses as TOML, so the refusal comes from checking the theme's content.
  s.set("/download/item/w", "schema_version = 2\ncolors.text = \"bad\"\n");

  EXPECT_EQ(install_theme_by_id(base, "t", f.themes, f.fonts).error().message, "Item ID t is not a theme");
  auto u = install_theme_by_id(base, "u", f.themes, f.fonts);
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(u->name, "U");
  EXPECT_TRUE(fs::exists(f.themes / "Mine.TOML"));
  EXPECT_EQ(install_theme_by_id(base, "v", f.themes, f.fonts).error().message, "Unsafe theme filename 'x.txt'");
  EXPECT_EQ(install_theme_by_id(base, "w", f.themes, f.fonts).error().message.rfind("Invalid theme TOML: ", 0), 0u);
  EXPECT_FALSE(fs::exists(f.themes / "theme.toml"));
  EXPECT_EQ(install_theme_by_id(base, "../x", f.themes, f.fonts).error().message, "Invalid catalogue id '../x'");
}

TEST(ThemeInstall, DownloadLimitIsFiftyMegabytes) {
  Service s;
  Folders f;
  s.set("/themes", R"([{"id": "big", "type": "theme"}])");
  // One comment line of exactly the limit: "#", kLimit - 2 letters and a newline. It is valid
  // TOML, so size alone decides, and one more newline tips it over.
  std::string body = "#" + std::string(kLimit - 2, 'a') + "\n";
  s.set("/download/item/big", body);
  ASSERT_TRUE(install_theme_by_id(s.server.base_url(), "big", f.themes, f.fonts));
  EXPECT_EQ(fs::file_size(f.themes / "theme.toml"), kLimit);
  s.set("/download/item/big", body + "\n");
  EXPECT_EQ(install_theme_by_id(s.server.base_url(), "big", f.themes, f.fonts).error().message,
            "Theme download exceeds the 50 MB limit");
}

TEST(ThemeArchive, FilesGoWhereTheirKindBelongs) {
  Folders f;
  // Leading folders are dropped for themes and fonts, while assets/ keeps its place so that the
  // background path still resolves. The licence text goes with its font; other texts and loose
  // images are skipped. The climbing path and the link are skipped too, without failing the
  // archive, unlike in a plugin download.
  std::string zip = test::make_zip({
      {"pack/", ""},
      {"pack/dark.toml", "schema_version = 2\nassets.background = \"assets/bg.png\"\n"},
      {"assets/bg.png", "png"},
      {"pack/fonts/Nice.TTF", "ttf"},
      {"pack/Nice-OFL.txt", "licence"},
      {"pack/readme.txt", "skip"},
      {"pack/image.png", "skip"},
      {"../evil.toml", "[colors]\n"},
      {"pack/link.toml", "/etc/passwd", true},
  });
  ASSERT_TRUE(install_theme_archive(zip, f.themes, f.fonts));
  EXPECT_EQ(*files::read_all(f.themes / "assets/bg.png"), "png");
  EXPECT_TRUE(fs::exists(f.themes / "dark.toml"));
  EXPECT_TRUE(fs::exists(f.fonts / "Nice.TTF"));
  EXPECT_TRUE(fs::exists(f.fonts / "Nice-OFL.txt"));
  EXPECT_FALSE(fs::exists(f.themes / "readme.txt"));
  EXPECT_FALSE(fs::exists(f.themes / "image.png"));
  EXPECT_FALSE(fs::exists(f.dir / "evil.toml"));
  EXPECT_FALSE(fs::exists(f.themes / "link.toml"));
}

TEST(ThemeArchive, RefusalsWriteNothing) {
  // One fault per archive: a background that is not packed, no theme file, and too much data. In
  // the last, each image is below the limit, but together they reach kLimit + 1 before the theme
  // is counted.
  struct Case {
    std::vector<test::ZipEntry> entries;
    std::string error;
  } cases[] = {
      {{{"dark.toml", "schema_version = 2\nassets.background = \"assets/bg.png\"\n"}, {"assets/other.png", "x"}},
       "Theme archive is missing background: assets/bg.png"},
      {{{"assets/a.png", "x"}, {"Font.otf", "x"}}, "Theme archive does not contain a TOML theme file"},
      {{{"dark.toml", "[colors]\n"}, {"assets/a.png", std::string(kLimit / 2, 'a')}, {"assets/b.png", std::string(kLimit / 2 + 1, 'b')}},
       "Expanded theme archive exceeds 50 MB"},
  };
  for (const auto& c : cases) {
    Folders f;
    auto result = install_theme_archive(test::make_zip(c.entries), f.themes, f.fonts);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_TRUE(f.empty());
  }
}

TEST(ThemeFileName, OnePlainNameWithTheExtension) {
  for (const char* ok : {"dark.toml", "Dark.TOML", "a.b.toml"}) EXPECT_TRUE(safe_theme_file_name(ok, "toml")) << ok;
  // A name needs something before the extension and may not contain separators. Backslash and
  // colon are refused as well, because Windows reads them as a folder separator and a drive mark.
  for (const char* bad : {"x.txt", ".toml", "toml", "../x.toml", "a/x.toml", "a\\x.toml", "C:x.toml", "x.tomlx"}) {
    auto r = safe_theme_file_name(bad, "toml");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, std::string("Unsafe theme filename '") + bad + "'");
  }
}

}  // namespace
}  // namespace vk::plugins
