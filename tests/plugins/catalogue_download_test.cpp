/*
 * Runs the plugin download against a local HTTP server and unpacks into a temporary folder. The id
 * is checked first, then the archive is requested from /download/plugin/ plus the id and unpacked
 * into the plugins folder, with no zip left over. Broken transfers are tried again after a pause,
 * while an error status or an unacceptable archive ends the download. Pauses go through a callback
 * that the tests record instead of sleeping.
 */
#include "plugins/catalogue_download.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/zip_maker.h"
#include "utils/files.h"

namespace vk::plugins {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The source it hands out holds a pointer to this object, so the object has to stay in place until
// the download returns.
struct Download {
  std::vector<milliseconds> pauses;
  DownloadSource source(const test::LoopbackHttpServer& server) {
    return {server.base_url(), [this](milliseconds m) { pauses.push_back(m); }};
  }
};

TEST(CatalogueId, LinkGrammar) {
  EXPECT_TRUE(is_catalogue_id("demo-1"));
  EXPECT_TRUE(is_catalogue_id("abc_1"));
  EXPECT_TRUE(is_catalogue_id(std::string(128, 'a')));
  // Letters, digits, hyphen and underscore pass, up to 128 characters. Dots, slashes, percent
  // escapes and non-ASCII bytes are refused, so an id stays a single plain segment in the address
  // and the file name.
  for (const std::string& bad : std::vector<std::string>{"", "a/b", "../../x", "a.b", "a b", "a%2F", std::string(129, 'a'), "\xc3\xa9"}) {
    EXPECT_FALSE(is_catalogue_id(bad)) << bad;
  }
}

TEST(PluginDownload, UnpacksIntoThePluginsFolderAndDropsTheZip) {
  std::string zip = test::make_zip({{"demo/", ""}, {"demo/plugin.toml", "id = 'demo'"}});
  // The handler refers to the zip, which is declared before the server so that it outlives it.
  test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) { return test::HttpReply{200, zip}; });
  test::TempDir dir;
  Download d;
  ASSERT_TRUE(download_plugin_archive("demo-1", dir / "plugins", d.source(server)));
  EXPECT_EQ(server.requests().at(0).target, "/download/plugin/demo-1");
  EXPECT_EQ(*files::read_all(dir / "plugins/demo/plugin.toml"), "id = 'demo'");
  EXPECT_FALSE(fs::exists(dir / "plugins/vostel-plugin-demo-1.zip"));
  EXPECT_TRUE(d.pauses.empty());
}

TEST(PluginDownload, AnErrorStatusEndsAtOnce) {
  test::LoopbackHttpServer server([](const test::HttpRequestSeen&) { return test::HttpReply{404, "no"}; });
  test::TempDir dir;
  Download d;
  auto result = download_plugin_archive("demo-1", dir / "plugins", d.source(server));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "The requested URL returned error: 404");
  // A 404 is a complete answer, not a broken transfer, so there is no second request.
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_TRUE(d.pauses.empty());
}

// A body cut short is a broken transfer: retried after 600 ms, then 1,200 ms.
TEST(PluginDownload, TransportErrorsAreRetriedWithGrowingPauses) {
  std::string zip = test::make_zip({{"demo/init.lua", "ok"}});
  std::mutex m;
  int seen = 0;
  test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) {
    std::lock_guard lock(m);
    // The first two requests get two bytes where 5000 are announced; the third gets the whole
    // archive.
    if (++seen <= 2) return test::HttpReply{200, "PK", 5000};
    return test::HttpReply{200, zip};
  });
  test::TempDir dir;
  Download d;
  ASSERT_TRUE(download_plugin_archive("demo-1", dir / "plugins", d.source(server)));
  EXPECT_EQ(server.request_count(), 3u);
  EXPECT_EQ(d.pauses, (std::vector<milliseconds>{milliseconds(600), milliseconds(1200)}));
  EXPECT_EQ(*files::read_all(dir / "plugins/demo/init.lua"), "ok");

  // Nothing listening: three attempts, the last error is the result.
  Download none;
  DownloadSource closed{"http://127.0.0.1:" + std::to_string(test::unused_loopback_port()),
                        [&](milliseconds w) { none.pauses.push_back(w); }};
  auto failed = download_plugin_archive("demo-1", dir / "plugins", closed);
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().message.empty());
  // Pauses fall between attempts, so three attempts make two pauses and none follows the last.
  EXPECT_EQ(none.pauses.size(), 2u);
}

TEST(PluginDownload, RefusedBodiesLeaveNothingBehind) {
  // One body is no zip at all, one has an entry that climbs out of the folder, and one contains a
  // link.
  std::vector<std::string> bodies = {
      "<html>not a zip</html>",
      test::make_zip({{"../evil.lua", "x"}}),
      test::make_zip({{"demo/init.lua", "x"}, {"demo/link", "/etc", true}}),
  };
  for (const auto& body : bodies) {
    test::LoopbackHttpServer server([&](const test::HttpRequestSeen&) { return test::HttpReply{200, body}; });
    test::TempDir dir;
    Download d;
    EXPECT_FALSE(download_plugin_archive("demo-1", dir / "plugins", d.source(server)));
    EXPECT_FALSE(fs::exists(dir / "plugins/vostel-plugin-demo-1.zip"));
    EXPECT_FALSE(fs::exists(dir / "evil.lua"));
    // In the archive with the link, init.lua comes first and is harmless by itself, yet it must
    // not remain after the refusal.
    EXPECT_FALSE(fs::exists(dir / "plugins/demo"));
  }
}

TEST(PluginDownload, AnInvalidIdMakesNoRequest) {
  test::LoopbackHttpServer server([](const test::HttpRequestSeen&) { return test::HttpReply{200, ""}; });
  test::TempDir dir;
  Download d;
  auto result = download_plugin_archive("a/b", dir / "plugins", d.source(server));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Invalid catalogue id 'a/b'");
  EXPECT_EQ(server.request_count(), 0u);
  // The id is checked before anything else happens, so not even the plugins folder is created.
  EXPECT_FALSE(fs::exists(dir / "plugins"));
}

}  // namespace
}  // namespace vk::plugins
