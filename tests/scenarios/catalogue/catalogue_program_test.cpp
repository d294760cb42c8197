// The catalogue in the running program, under a private X server with a
// window manager and private home folders: an install link opened through
// the desktop's URL handling, and the install modal with its banners.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/x_server.h"
#include "support/zip_maker.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 160 x 72 picture (24-bit BMP) in two colours, told apart by `seed`.
std::string banner_bmp(int seed) {
  constexpr int w = 160, h = 72;
  std::string bmp(54 + w * h * 3, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  bmp[26] = 1;
  bmp[28] = 24;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      size_t at = 54 + (static_cast<size_t>(y) * w + x) * 3;
      bool stripe = ((x + seed * 13) / 20) % 2 == 0;
      bmp[at] = static_cast<char>(stripe ? 200 : 40 + seed * 20);  // blue
      bmp[at + 1] = static_cast<char>(x + y);                      // green
      bmp[at + 2] = static_cast<char>(stripe ? 60 : 220);          // red
    }
  }
  return bmp;
}

class CatalogueProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "runtime");
    // Wide enough for the catalogue's 900 x 550 modal, and a Stats API file
    // that needs no notice, so nothing covers the page.
    fs::path ini = dir_ / "DefaultStatsAPI.ini";
    test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\n");
    test::write_file(dir_ / "data" / "config.toml",
                     "[window]\nwidth = 1100\nheight = 720\n[settings]\nstatsapi_path = \"" + ini.string() + "\"\n");
  }
  test::EnvChanges env() const {
    return test::program_env(dir_.path(), {{"VOSTEL_API_BASE", service_.base_url()},
                                           {"VOSTEL_SITE_BASE", site_.base_url()},
                                           {"VOSTEL_CA_BUNDLE", ca_.ca_file()}});
  }
  std::string log() const { return test::program_log(dir_.path()); }
  bool log_has(std::string_view text) const {
    return test::eventually([&] { return log().find(text) != std::string::npos; }, 90s);
  }
  std::string wait_for_window(const test::XServer& x) const { return x.visible_window("^Vostel Kova$"); }
  // Processes running the program's executable.
  static size_t program_processes() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code ec;
      if (fs::read_symlink(entry.path() / "exe", ec) == fs::path(VK_PROGRAM_PATH)) ++count;
    }
    return count;
  }
  void click(const test::XServer& x, const std::string& id, int px, int py) const {
    x.run({"xdotool", "mousemove", "--window", id, std::to_string(px), std::to_string(py), "click", "1"});
  }
  // The Plugins tab, "Install Plugin" in its top row, then the catalogue's
  // tile; again while the UI had not taken the clicks yet. True once
  // `asked` holds.
  bool open_catalogue(const test::XServer& x, const std::string& id, const std::function<bool()>& asked) const {
    return test::eventually(
        [&] {
          if (asked()) return true;
          click(x, id, 151, 15);
          click(x, id, 199, 47);
          click(x, id, 459, 386);
          return test::eventually(asked, 5s);
        },
        90s);
  }
  void shot(const test::XServer& x, const std::string& name) const {
    fs::path file = fs::path(VK_BINARY_DIR) / name;
    auto r = x.run({"import", "-window", "root", file.string()});
    EXPECT_EQ(r.status, 0) << r.errors;
  }

  test::TempDir dir_;
  test::TestCa ca_;
  std::string demo_zip_ = test::make_zip(
      {{"demo/plugin.toml", "name = \"Demo\"\nauthor = \"Tester\"\nentry = \"main.lua\"\nplugin_id = \"demo-1\"\n"},
       {"demo/main.lua", "return {}"}});
  test::LoopbackHttpServer service_{[this](const test::HttpRequestSeen& seen) {
                                      if (seen.target == "/download/plugin/demo-1")
                                        return test::HttpReply{200, demo_zip_};
                                      if (seen.target != "/plugins") return test::HttpReply{404, "missing"};
                                      std::string list = R"([{"plugin_id": "demo-1", "name": "Demo", "author": "Tester",
                                          "version_number": "1.0", "short_description": "The demo plugin.",
                                          "banner_path": "/banners/0.bmp"})";
                                      for (int i = 1; i < 14; ++i) {
                                        list += fmt::format(
                                            R"(, {{"plugin_id": "p{0}", "name": "Plugin {0}", "author": "Ann",
                                                "version_number": "2.{0}", "short_description": "Does thing {0}.",
                                                "banner_path": "\\banners\\{0}.bmp"}})",
                                            i);
                                      }
                                      return test::HttpReply{200, list + "]"};
                                    },
                                    &ca_};
  test::LoopbackHttpServer site_{[](const test::HttpRequestSeen& seen) {
    int seed = seen.target.size() > 9 ? seen.target[9] - '0' : 0;
    return test::HttpReply{200, banner_bmp(seed)};
  }};
};

TEST_F(CatalogueProgram, AnInstallLinkReachesTheRunningProgramAndTheModalShowsBanners) {
  test::XServer x({.window_manager = true});
  test::ChildProcess program({VK_PROGRAM_PATH}, env());
  std::string id = wait_for_window(x);
  ASSERT_FALSE(id.empty()) << log();
  ASSERT_TRUE(log_has("first frame presented"));

  // The desktop hands the link to a second start of the program, which
  // queues it for the first and exits.
  test::ChildProcess gio({"gio", "open", "vostel://install/plugin/demo-1"}, env());
  EXPECT_EQ(gio.wait_for(60s), 0) << gio.errors();
  EXPECT_TRUE(log_has("[Console] Demo by Tester was installed.")) << log();
  EXPECT_TRUE(log_has("another Vostel Kova instance is already running")) << log();
  EXPECT_TRUE(test::eventually([] { return program_processes() == 1; }, 60s));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "plugins" / "demo" / "main.lua"));

  EXPECT_TRUE(open_catalogue(x, id, [&] {
    auto seen = service_.requests();
    return std::count_if(seen.begin(), seen.end(), [](const auto& r) { return r.target == "/plugins"; }) >= 2;
  }));
  // The banners of the first page ("/banners/N.bmp"); those of the second
  // page ("/banners/1N.bmp") wait until it shows.
  EXPECT_TRUE(test::eventually([&] { return site_.request_count() >= 10; }, 60s)) << site_.request_count();
  x.run({"xdotool", "mousemove", "0", "0"});
  // Kept for a person to look at: the cards with their banners and the pager.
  std::this_thread::sleep_for(1s);
  shot(x, "ui-install-catalogue.png");
  for (const auto& seen : site_.requests()) {
    EXPECT_TRUE(seen.target.size() == 14) << "a banner of the second page was asked for: " << seen.target;
  }
  EXPECT_EQ(program.stop(), 0) << program.errors();
}

// A card whose description runs past its text column keeps its button whole
// at its right edge, and the button installs.
class LongDescriptionCatalogue : public CatalogueProgram {
 protected:
  test::LoopbackHttpServer long_service_{[this](const test::HttpRequestSeen& seen) {
                                           if (seen.target == "/download/plugin/demo-1")
                                             return test::HttpReply{200, demo_zip_};
                                           if (seen.target != "/plugins") return test::HttpReply{404, "missing"};
                                           return test::HttpReply{
                                               200, R"([{"plugin_id": "demo-1", "name": "Demo", "author": "Tester",
                                                   "short_description": ")" + std::string(130, 'w') + R"("}])"};
                                         },
                                         &ca_};
  test::EnvChanges long_env() const {
    return test::program_env(dir_.path(), {{"VOSTEL_API_BASE", long_service_.base_url()},
                                           {"VOSTEL_SITE_BASE", site_.base_url()},
                                           {"VOSTEL_CA_BUNDLE", ca_.ca_file()}});
  }
};

TEST_F(LongDescriptionCatalogue, TheCardsButtonStaysWholeAndInstalls) {
  // The first card's button in the 900 x 550 modal at the middle of the 1100 x 720 window.
  constexpr int kInstallX = 978, kInstallY = 155;
  test::XServer x({.window_manager = true});
  test::ChildProcess program({VK_PROGRAM_PATH}, long_env());
  std::string id = wait_for_window(x);
  ASSERT_FALSE(id.empty()) << log();
  ASSERT_TRUE(log_has("first frame presented"));
  EXPECT_TRUE(open_catalogue(x, id, [&] {
    auto seen = long_service_.requests();
    return std::any_of(seen.begin(), seen.end(), [](const auto& r) { return r.target == "/plugins"; });
  }));
  // "Install" at the card's right edge, until the download is asked for.
  auto download_asked = [&] {
    auto seen = long_service_.requests();
    return std::any_of(seen.begin(), seen.end(), [](const auto& r) { return r.target == "/download/plugin/demo-1"; });
  };
  EXPECT_TRUE(test::eventually(
      [&] {
        click(x, id, kInstallX, kInstallY);
        return test::eventually(download_asked, 3s);
      },
      60s))
      << log();
  shot(x, "ui-install-long-description.png");
  EXPECT_TRUE(log_has("[Console] Demo by Tester was installed.")) << log();
  EXPECT_EQ(program.stop(), 0) << program.errors();
}

}  // namespace
}  // namespace vk
