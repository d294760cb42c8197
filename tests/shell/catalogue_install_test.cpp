// Catalogue installs inside the application object without a window: the
// jobs against a stand-in service, the pump's answers and install links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "config/config_io.h"
#include "desktop/install_links.h"
#include "plugins/catalogue.h"
#include "plugins/manager.h"
#include "shell/catalogue_jobs.h"
#include "shell/kova_app.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/windowless_app.h"
#include "support/zip_maker.h"

namespace vk::shell {
namespace {
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

// One list serves both addresses: the plugin is named by plugin_id, the theme by id and type.
constexpr const char* kCatalogue =
    R"([{"plugin_id": "demo-1", "name": "Demo", "author": "Tester"}, {"id": "t", "type": "theme", "name": "Dark", "author": "Ann"}])";

// The job bodies fetch from a local server and send their results through ui_tx; running the
// application's logic applies them and writes the console. Tests therefore set up the replies
// first, start a job, then pump frames until the expected line is there.
class CatalogueInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = test::windowless_app(dir_.path());
    app_->themes_dir = dir_ / "themes";
    app_->fonts_dir = dir_ / "fonts";
    serve("/plugins", kCatalogue);
    serve("/themes", kCatalogue);
    serve("/download/item/t", "[colors]\n");
  }
  void serve(const std::string& path, std::string body) {
    // The server's handler reads bodies_ under the same lock, so a reply can be replaced while the
    // service runs.
    std::lock_guard lock(m_);
    bodies_[path] = std::move(body);
  }
  void serve_plugin(const std::string& manifest) {
    // The archive's folder is "demo" while the catalogue id is "demo-1". The configuration uses
    // the folder's name, the download address the id.
    serve("/download/plugin/demo-1",
          test::make_zip({{"demo/plugin.toml", manifest}, {"demo/main.lua", "return {}"}}));
  }
  // Frames' logic until the console holds the line.
  bool console_shows(const std::string& line) {
    // Compares whole lines and searches the full console each time, so a line written before the
    // call counts too.
    uint64_t pass = 0;
    return test::eventually([&] {
      FrameControl frame(++pass);
      app_->logic(frame);
      const auto& lines = app_->console.lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }

  // Frames' logic until a console line starts with the text.
  bool pump_until_console_has(const std::string& start) {
    // Matches only the start, for messages whose ending depends on the error.
    uint64_t pass = 0;
    return test::eventually([&] {
      FrameControl frame(++pass);
      app_->logic(frame);
      for (const auto& line : app_->console.lines()) {
        if (line.starts_with(start)) return true;
      }
      return false;
    });
  }

  test::LogCapture log_;
  test::TempDir dir_;
  std::mutex m_;
  std::map<std::string, std::string> bodies_;
  // Declared after the lock and the map its handler uses, so that it is destroyed before them. A
  // target without a body gets a 404, which is how tests make a download fail.
  test::LoopbackHttpServer service_{[this](const test::HttpRequestSeen& seen) {
    std::lock_guard lock(m_);
    auto it = bodies_.find(seen.target);
    return it == bodies_.end() ? test::HttpReply{404, "missing"} : test::HttpReply{200, it->second};
  }};
  std::unique_ptr<KovaApp> app_;
};

TEST_F(CatalogueInstall, APluginIsInstalledEnabledAndSaved) {
  serve_plugin("name = \"Demo\"\nentry = \"main.lua\"\nversion = \"1.0\"\nplugin_id = \"demo-1\"\n");
  // Set by hand because the job is called directly; applying the result must clear it.
  app_->tabs.install_modal.installing_plugin_id = "demo-1";
  plugin_download_body(service_.base_url(), "demo-1", app_->plugins_dir, app_->ui_tx);
  ASSERT_TRUE(console_shows("[Console] Demo by Tester was installed."));
  EXPECT_FALSE(app_->tabs.install_modal.installing_plugin_id);
  EXPECT_TRUE(app_->config.plugins.at("demo"));
  // Read back from disk, so the choice was saved and not just held in memory.
  EXPECT_TRUE(config::load_config(dir_.path()).plugins.at("demo"));
}

TEST_F(CatalogueInstall, FailuresSayWhatWentWrong) {
  serve_plugin("name = \"Demo\"\nplugin_id = \"demo-1\"\n");  // no entry: a broken folder
  // Download and unpacking succeed here; the error comes only when the new folder is not found
  // among the plugins.
  plugin_download_body(service_.base_url(), "demo-1", app_->plugins_dir, app_->ui_tx);
  EXPECT_TRUE(console_shows(
      "[Console] Plugin was installed but could not be enabled: Installed plugin ID 'demo-1' was not discovered"));

  plugin_download_body(service_.base_url(), "nope", app_->plugins_dir, app_->ui_tx);
  EXPECT_TRUE(console_shows("[Console] Plugin installation failed: Item ID nope was not found in the Vostel catalog."));

  theme_install_body(service_.base_url(), "t", app_->themes_dir, app_->fonts_dir, app_->ui_tx);
  EXPECT_TRUE(console_shows("[Console] Installed Theme Dark by Ann"));
  EXPECT_TRUE(fs::exists(app_->themes_dir / "theme.toml"));
}

// A link queued by another start reaches the running application's jobs.
TEST_F(CatalogueInstall, InstallLinksStartTheJobs) {
  // The jobs are started by the application, not by the test, so the service's address has to
  // reach them through the environment.
  test::ScopedEnv api("VOSTEL_API_BASE", service_.base_url());
  serve_plugin("name = \"Demo\"\nentry = \"main.lua\"\nversion = \"1.0\"\nplugin_id = \"demo-1\"\n");
  auto worker = desktop::spawn_install_link_worker(dir_.path(), nullptr);
  ASSERT_TRUE(worker);
  // The application must hold the worker before frames run, since its logic takes the queued links
  // from there.
  app_->install_links = std::move(*worker);
  ASSERT_TRUE(desktop::queue_install_link(dir_.path(), desktop::InstallKind::plugin, "demo-1"));
  ASSERT_TRUE(desktop::queue_install_link(dir_.path(), desktop::InstallKind::theme, "t"));
  EXPECT_TRUE(console_shows("[Console] Demo by Tester was installed."));
  // The theme may finish before the plugin. That does no harm, as earlier lines stay in the
  // console and are searched again.
  EXPECT_TRUE(console_shows("[Console] Installed Theme Dark by Ann"));
  (void)app_->install_links->stop.send(true);
}

TEST(CatalogueBanner, TheSitesAddressWithTheBannerAsItsPath) {
  struct Case {
    const char* base;
    const char* banner;
    const char* url;
  };
  // Backslashes become slashes and the join has exactly one slash. Without that slash,
  // "@evil.invalid/x" would turn site.invalid into a user name and evil.invalid into the host. The
  // characters @, space, ? and # are escaped so that they remain part of the path.
  for (Case c : {Case{"http://127.0.0.1:8080", "\\img\\b.png", "http://127.0.0.1:8080/img/b.png"},
                 Case{"https://site.invalid/sub/", "//x.png", "https://site.invalid/sub/x.png"},
                 Case{"https://site.invalid", "@evil.invalid/x", "https://site.invalid/%40evil.invalid/x"},
                 Case{"https://site.invalid", "a b?c#d.png", "https://site.invalid/a%20b%3fc%23d.png"}}) {
    auto url = banner_url(c.base, c.banner);
    ASSERT_TRUE(url) << c.banner;
    EXPECT_EQ(*url, c.url);
  }
  EXPECT_FALSE(banner_url("not a url", "x.png"));

  fs::path cache = "/cache";
  // The banner's folders are kept below the cache folder. Paths with a dot part, a drive letter or
  // no file name get no cache file at all.
  EXPECT_EQ(banner_cache_file(cache, "\\img\\b.png"), cache / "img" / "b.png");
  for (const char* uncached : {"a/../b.png", "/", "C:/x.png", "./x.png"}) {
    EXPECT_FALSE(banner_cache_file(cache, uncached)) << uncached;
  }
}

// The site as a stand-in: each banner's bytes name the path asked for.
class BannerFetch : public ::testing::Test {
 protected:
  std::vector<uint8_t> fetch(const std::string& banner) {
    // Runs on the test's own thread, so the event is already waiting when it returns. The key
    // stays the banner as it was asked for, backslashes included, because the page looks it up by
    // that.
    catalog_banner_fetch_body(site_.base_url(), banner, dir_ / "cache", tx_);
    auto image = std::get<ev::PluginImage>(*rx_.try_recv());
    EXPECT_EQ(image.key, banner);
    return image.bytes;
  }
  static std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

  test::TempDir dir_;
  events::Sender<events::AppEvent> tx_;
  events::Receiver<events::AppEvent> rx_;
  test::LoopbackHttpServer site_{[](const test::HttpRequestSeen& seen) {
    if (seen.target == "/missing.png") return test::HttpReply{404, "gone"};
    return test::HttpReply{200, "png:" + seen.target};
  }};
  void SetUp() override { std::tie(tx_, rx_) = events::make_channel<events::AppEvent>(); }
};

TEST_F(BannerFetch, FetchedOnceThenFromTheCache) {
  EXPECT_EQ(fetch("\\img\\b.png"), bytes("png:/img/b.png"));
  EXPECT_EQ(test::read_file(dir_ / "cache/img/b.png"), "png:/img/b.png");
  EXPECT_EQ(fetch("\\img\\b.png"), bytes("png:/img/b.png"));
  // Still one request after two fetches: the second was answered from the cache.
  EXPECT_EQ(site_.request_count(), 1u);

  // Shown but kept out of the cache (and out of its parent).
  EXPECT_FALSE(fetch("a/../b.png").empty());
  // Joined naively, cache/a/../b.png would land in the cache folder; neither place may hold the
  // file.
  EXPECT_FALSE(fs::exists(dir_ / "b.png"));
  EXPECT_FALSE(fs::exists(dir_ / "cache/b.png"));
  EXPECT_EQ(site_.request_count(), 2u);

  // A path that would name another host stays on the site.
  EXPECT_EQ(fetch("@evil.invalid/x"), bytes("png:/%40evil.invalid/x"));
  // A 404 still sends an event, with no bytes, and its body is not stored as an image.
  EXPECT_TRUE(fetch("/missing.png").empty());
  EXPECT_FALSE(fs::exists(dir_ / "cache/missing.png"));
}

// Empty bytes are the sign of a failed fetch, so b.png is marked failed instead of being left
// without a state.
TEST_F(CatalogueInstall, BannersBecomeLoadedOrFailed) {
  FrameControl frame;
  app_->apply_app_event(ev::PluginImage{"a.png", {1, 2}}, frame);
  app_->apply_app_event(ev::PluginImage{"b.png", {}}, frame);
  const auto& banners = app_->tabs.install_modal.banner_cache;
  EXPECT_EQ(banners.at("a.png").state, pages::BannerState::loaded);
  EXPECT_EQ(*banners.at("a.png").bytes, std::string("\x01\x02"));
  EXPECT_EQ(banners.at("b.png").state, pages::BannerState::failed);
}

// Starts with three installed plugins: demo is enabled, idle is disabled, and local has no
// catalogue id.
class PluginUpdates : public CatalogueInstall {
 protected:
  void SetUp() override {
    // Must come first, because it creates the application that the rest of the setup changes.
    CatalogueInstall::SetUp();
    add_plugin("demo", "name = \"Demo\"\nentry = \"main.lua\"\nversion = \"1.0\"\nplugin_id = \"demo-1\"\n");
    add_plugin("idle", "name = \"Idle\"\nentry = \"main.lua\"\nversion = \"2.0\"\nplugin_id = \"idle-2\"\n");
    add_plugin("local", "name = \"Local\"\nentry = \"main.lua\"\nplugin_id = \"\"\n");
    // Set before loading, which reads these choices to decide what to enable.
    app_->config.plugins["demo"] = true;
    app_->config.plugins["idle"] = false;
    plugins::load_all_plugins(app_->plugins, app_->config);
    // Removes what loading wrote, so that tests can count lines or expect none.
    app_->console.clear();
  }
  void add_plugin(const std::string& slug, const std::string& manifest) {
    test::write_file(app_->plugins_dir / slug / "plugin.toml", manifest);
    test::write_file(app_->plugins_dir / slug / "main.lua", "return {}");
  }
  void check(const std::string& reply) {
    // The reply must be in place before the check starts, as the request may arrive at once.
    serve("/check", reply);
    app_->start_plugin_update_check();
  }
  // Looks the plugin up on every call, so a test sees its state after an update and not an old
  // reference.
  const plugins::LoadedPlugin& demo() { return *plugins::find_plugin(app_->plugins, "demo"); }
  // A member of the derived class, so it is built after the service whose address it needs and is
  // undone before that service goes.
  test::ScopedEnv api_{"VOSTEL_API_BASE", service_.base_url()};
};

TEST_F(PluginUpdates, TheCheckListsEveryPluginWithACatalogueId) {
  check("[]");
  ASSERT_TRUE(console_shows("[Core] All plugins are up to date."));
  auto seen = service_.requests();
  auto request = std::find_if(seen.begin(), seen.end(), [](const auto& r) { return r.target == "/check"; });
  ASSERT_NE(request, seen.end());
  EXPECT_EQ(request->method, "POST");
  // The disabled idle is asked about too, while local is left out for its empty id.
  EXPECT_EQ(request->body, R"([{"plugin_id":"demo-1","version":"1.0"},{"plugin_id":"idle-2","version":"2.0"}])");
  EXPECT_EQ(request->header("Content-Type"), "application/json");
  EXPECT_THAT(request->header("User-Agent").value_or(""), ::testing::StartsWith("Mozilla/5.0 (Windows NT 10.0"));

  // With no plugins there is no body, and so nothing to send.
  EXPECT_FALSE(plugins::update_check_body({}));
}

TEST_F(PluginUpdates, RepliesWithoutAMatchSayNothing) {
  // Not JSON, so the check fails with a message. The well-formed list further down, with an
  // unknown id, a numeric id and a bare number, is no error.
  check("oops");
  ASSERT_TRUE(pump_until_console_has("[Core] Plugin update check failed: "));
  app_->console.clear();
  // The job's answer is queued when the body returns; one frame applies it.
  serve("/check", R"([{"plugin_id": "other", "version": "3"}, {"plugin_id": 5}, 7])");
  // Called directly and not through the application, so the result is surely queued before the
  // single frame below.
  plugin_update_check_body(service_.base_url(), "[]", app_->ui_tx);
  FrameControl frame(1);
  app_->logic(frame);
  EXPECT_TRUE(app_->ui_rx.try_recv() == std::nullopt);
  EXPECT_TRUE(app_->console.lines().empty());
  EXPECT_TRUE(demo().enabled);
}

TEST_F(PluginUpdates, AnEnabledPluginIsUpdatedAndEnabledAgain) {
  serve("/download/plugin/demo-1",
        test::make_zip({{"demo/plugin.toml",
                         "name = \"Demo\"\nentry = \"main.lua\"\nversion = \"1.1\"\nplugin_id = \"demo-1\"\n"},
                        {"demo/main.lua", "return {}"}}));
  // The plugin_id is a number and cannot match, so the entry is matched by its id. Its version 1.1
  // differs from the installed 1.0, which starts the update.
  check(R"([{"id": "demo-1", "plugin_id": 4, "version": "1.1"}])");
  ASSERT_TRUE(console_shows("[Console] Successfully updated Demo to 1.1."));
  EXPECT_TRUE(demo().enabled);
  EXPECT_EQ(demo().manifest.version, "1.1");
  // The plugin is off while it is being replaced; the saved choice must be on again afterwards.
  EXPECT_TRUE(config::load_config(dir_.path()).plugins.at("demo"));
}

TEST_F(PluginUpdates, AFailedDownloadLeavesThePluginDisabledAndSavedSo) {
  // No archive is served for demo-1, so its download gets a 404. The entry for idle-2 has no
  // version.
  check(R"([{"plugin_id": "demo-1", "version": "1.1"}, {"plugin_id": "idle-2"}])");
  ASSERT_TRUE(pump_until_console_has("[Console] Plugin update failed: "));
  // The second line may come in a later frame, so the state is checked only once both are there.
  ASSERT_TRUE(test::eventually([&] {
    FrameControl frame;
    app_->logic(frame);
    return app_->console.lines().size() == 2;
  }));
  EXPECT_FALSE(demo().enabled);
  // The saved choice must agree with memory, or the next start would enable the plugin again.
  EXPECT_FALSE(config::load_config(dir_.path()).plugins.at("demo"));
  EXPECT_FALSE(plugins::find_plugin(app_->plugins, "idle")->enabled);
}

}  // namespace
}  // namespace vk::shell
