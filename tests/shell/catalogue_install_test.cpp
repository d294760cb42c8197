// Catalogue installs inside the application object without a window: the
// jobs against a stand-in service, the pump's answers and install links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "config/config_io.h"
#include "desktop/install_links.h"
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

constexpr const char* kCatalogue =
    R"([{"plugin_id": "demo-1", "name": "Demo", "author": "Tester"}, {"id": "t", "type": "theme", "name": "Dark", "author": "Ann"}])";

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
    std::lock_guard lock(m_);
    bodies_[path] = std::move(body);
  }
  void serve_plugin(const std::string& manifest) {
    serve("/download/plugin/demo-1",
          test::make_zip({{"demo/plugin.toml", manifest}, {"demo/main.lua", "return {}"}}));
  }
  // Frames' logic until the console holds the line.
  bool console_shows(const std::string& line) {
    uint64_t pass = 0;
    return test::eventually([&] {
      FrameControl frame(++pass);
      app_->logic(frame);
      const auto& lines = app_->console.lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }

  test::LogCapture log_;
  test::TempDir dir_;
  std::mutex m_;
  std::map<std::string, std::string> bodies_;
  test::LoopbackHttpServer service_{[this](const test::HttpRequestSeen& seen) {
    std::lock_guard lock(m_);
    auto it = bodies_.find(seen.target);
    return it == bodies_.end() ? test::HttpReply{404, "missing"} : test::HttpReply{200, it->second};
  }};
  std::unique_ptr<KovaApp> app_;
};

TEST_F(CatalogueInstall, APluginIsInstalledEnabledAndSaved) {
  serve_plugin("name = \"Demo\"\nentry = \"main.lua\"\nversion = \"1.0\"\nplugin_id = \"demo-1\"\n");
  app_->tabs.install_modal.installing_plugin_id = "demo-1";
  plugin_download_body(service_.base_url(), "demo-1", app_->plugins_dir, app_->ui_tx);
  ASSERT_TRUE(console_shows("[Console] Demo by Tester was installed."));
  EXPECT_FALSE(app_->tabs.install_modal.installing_plugin_id);
  EXPECT_TRUE(app_->config.plugins.at("demo"));
  EXPECT_TRUE(config::load_config(dir_.path()).plugins.at("demo"));
}

TEST_F(CatalogueInstall, FailuresSayWhatWentWrong) {
  serve_plugin("name = \"Demo\"\nplugin_id = \"demo-1\"\n");  // no entry: a broken folder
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
  test::ScopedEnv api("VOSTEL_API_BASE", service_.base_url());
  serve_plugin("name = \"Demo\"\nentry = \"main.lua\"\nversion = \"1.0\"\nplugin_id = \"demo-1\"\n");
  auto worker = desktop::spawn_install_link_worker(dir_.path(), nullptr);
  ASSERT_TRUE(worker);
  app_->install_links = std::move(*worker);
  ASSERT_TRUE(desktop::queue_install_link(dir_.path(), desktop::InstallKind::plugin, "demo-1"));
  ASSERT_TRUE(desktop::queue_install_link(dir_.path(), desktop::InstallKind::theme, "t"));
  EXPECT_TRUE(console_shows("[Console] Demo by Tester was installed."));
  EXPECT_TRUE(console_shows("[Console] Installed Theme Dark by Ann"));
  (void)app_->install_links->stop.send(true);
}

}  // namespace
}  // namespace vk::shell
