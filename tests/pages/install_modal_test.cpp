// The install modal in the application object: drawn in frames of a UI
// context without a window, used with the pointer and the keyboard, against
// a stand-in catalogue service (TLS) and web site on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>

#include "config/config_io.h"
#include "i18n/localisation.h"
#include "pages/install_modal.h"
#include "pages/plugins_tab.h"
#include "plugins/catalogue.h"
#include "plugins/manager.h"
#include "shell/kova_app.h"
#include "support/headless_ui.h"
#include "support/loopback_server.h"
#include "support/test_support.h"
#include "support/windowless_app.h"
#include "support/zip_maker.h"

namespace vk::pages {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The number is in the id, the name and the version, so the text on a page tells which entries it
// holds: entry 20 reads "Plugin 20 v1.20". Doubled braces are literal ones to fmt.
std::string entries_json(int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ",";
    list +=
        fmt::format(R"({{"plugin_id": "p{0}", "name": "Plugin {0}", "author": "Ann", "version_number": "1.{0}"}})", i);
  }
  return list + "]";
}

// The result has two layers: the outer one is empty for text that is not JSON, the inner one for
// JSON that is not a list. Uses EXPECT because ASSERT cannot leave a function that returns a
// value; after a failure the caller gets an empty list.
std::vector<ev::CatalogueEntry> parsed(std::string_view json) {
  auto list = plugins::parse_catalogue_list(json);
  EXPECT_TRUE(list && *list);
  return list && *list ? **list : std::vector<ev::CatalogueEntry>{};
}

TEST(CatalogueList, IdsComeFromTextMembersOnly) {
  // A plugin_id that is a number gives an empty id and does not fall back to "id"; only a missing
  // plugin_id does. The bare 7 still makes an entry, so positions in the list are kept.
  auto entries = parsed(
      R"([{"plugin_id": 12, "id": "x"}, {"id": "y", "name": 5}, {"plugin_id": "z", "id": "w", "version_number": "2"}, 7])");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].id, "");
  EXPECT_EQ(entries[1].id, "y");
  EXPECT_FALSE(entries[1].name);
  EXPECT_EQ(entries[2].id, "z");
  EXPECT_EQ(entries[2].version, "2");
  EXPECT_EQ(entries[3].id, "");

  auto object = plugins::parse_catalogue_list(R"({"plugins": []})");
  ASSERT_TRUE(object);
  EXPECT_FALSE(*object);
  EXPECT_FALSE(plugins::parse_catalogue_list("<html>"));
}

TEST(CatalogueList, PagesAndSearch) {
  auto items = parsed(entries_json(25));
  // The page goes in by reference and is clamped: 25 entries at ten a page make pages 0 to 2, so 7
  // becomes 2, which holds the entries 20 to 24.
  unsigned page = 7;
  CataloguePage shown = catalogue_page(items, "", page);
  EXPECT_EQ(shown.total, 3u);
  EXPECT_EQ(page, 2u);
  ASSERT_EQ(shown.entries.size(), 5u);
  EXPECT_EQ(*shown.entries.front()->name, "Plugin 20");

  page = 0;
  shown = catalogue_page({}, "", page);
  // An empty list still counts as one page.
  EXPECT_EQ(shown.total, 1u);
  EXPECT_TRUE(shown.entries.empty());

  // Only the name and the author are searched: "speedo" stands in the long description and "9.9"
  // in the version, and neither matches.
  ev::CatalogueEntry entry;
  entry.name = "Boost Meter";
  entry.author = "Ögir";
  entry.long_description = "speedometer";
  entry.version = "9.9";
  struct Case {
    const char* search;
    bool matches;
  };
  for (Case c : {Case{"BOOST", true}, Case{"ÖGIR", true}, Case{"meter", true}, Case{"speedo", false},
                 Case{"9.9", false}, Case{"", true}}) {
    // The search text must already be in lower case when it is passed in; the entry's own capitals
    // are folded by the match.
    EXPECT_EQ(catalogue_entry_matches(entry, unicode_lower(c.search)), c.matches) << c.search;
  }
  EXPECT_EQ(unicode_lower("\xc4\xb0STANBUL"), "i\xcc\x87stanbul");
}

TEST(CatalogueList, DescriptionsOnOneLineCutAfter120Characters) {
  std::string exact(120, 'a');
  EXPECT_EQ(card_description(exact), exact);
  // The limit counts characters, not bytes. At 121 the first 117 are kept, here 116 of one byte
  // and the two-byte one, and the three dots bring the result back to 120.
  std::string longer = std::string(116, 'b') + "\xc3\xa9" + "cccc";  // 121 characters, one of two bytes
  EXPECT_EQ(card_description(longer), std::string(116, 'b') + "\xc3\xa9...");
  EXPECT_EQ(card_description("one\r\ntwo\nthree"), "one two three");
}

TEST(CatalogueList, TheCardsButton) {
  std::vector<plugins::LoadedPlugin> records(2);
  records[0].slug = "off";
  records[0].manifest.plugin_id = "a";
  records[1].slug = "on";
  records[1].manifest.plugin_id = "b";
  records[1].enabled = true;
  // "a" is both installed and named as being installed. Its record wins, so the card offers
  // Enable; an id without a record, as "c" below, shows the running installation.
  std::optional<std::string> running = "a";
  struct Case {
    const char* id;
    CardButtonKind kind;
    bool enabled;
    const char* slug;
  };
  for (Case c : {Case{"a", CardButtonKind::enable, true, "off"}, Case{"b", CardButtonKind::disable, true, "on"},
                 Case{"c", CardButtonKind::install, true, ""}, Case{"", CardButtonKind::install, false, ""}}) {
    CardButton button = catalog_item_button(records, running, c.id);
    EXPECT_EQ(button.kind, c.kind) << c.id;
    EXPECT_EQ(button.enabled, c.enabled) << c.id;
    EXPECT_EQ(button.slug, c.slug) << c.id;
  }
  running = "c";
  EXPECT_EQ(catalog_item_button(records, running, "c").kind, CardButtonKind::installing);
  EXPECT_FALSE(catalog_item_button(records, running, "c").enabled);
}

// Runs the application object against local servers. Tests set replies with serve, draw with frame
// or click, and let background work arrive with pump_until. Drawing does not run the application's
// logic, and pump_until does not draw, so a test that waits for a result has to draw again to see
// it.
class InstallModal : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::init_localisation("en", dir_ / "locales");
    app_ = test::windowless_app(dir_.path());
    serve("/plugins", entries_json(25));
  }
  void serve(const std::string& path, std::string body, int status = 200) {
    // The service's handler reads the same map while the test may be changing it.
    std::lock_guard lock(m_);
    replies_[path] = test::HttpReply{status, std::move(body)};
  }
  InstallModalState& modal() { return app_->tabs.install_modal; }

  // One frame of the modal as the main window draws it, then what the shell
  // does with its requests; the text it showed.
  std::string frame() {
    // Away from everything: a hovered description would open its tooltip.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    std::string shown;
    ui_.frame([&] { draw(shown); });
    return shown;
  }
  std::string click(float x, float y) {
    std::string shown;
    // Each frame drawn replaces the text, so the caller gets that of the last one.
    ui_.click(x, y, [&] { draw(shown); });
    return shown;
  }
  void draw(std::string& shown) {
    PageContext context = app_->page_context();
    // The modal's own End stops the log and hands its text over as the
    // clipboard's: the modal's text alone.
    ImGui::SetClipboardText("");
    ImGui::LogToClipboard();
    install_modal_window(context, modal(), {});
    // Still logging here means that no End has closed the log, as when the modal is shut.
    // Finishing it keeps the log from running on into later drawing; with nothing logged, the
    // clipboard stays empty and so does the result.
    if (GImGui->LogEnabled) ImGui::LogFinish();
    shown = ImGui::GetClipboardText();
    app_->take_install_modal_requests();
  }
  // Frames' logic until the condition holds.
  bool pump_until(const std::function<bool()>& done) {
    uint64_t pass = 0;
    return test::eventually([&] {
      shell::FrameControl control(++pass);
      app_->logic(control);
      return done();
    });
  }
  // Searches all the lines held, so a test clears the console first where an older line could
  // match.
  bool console_shows(const std::string& line) {
    return pump_until([&] {
      const auto& lines = app_->console.lines();
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
  }
  ImGuiWindow* modal_window() { return ImGui::FindWindowByName("Install Plugin###plugins-install-plugin"); }
  ImGuiWindow* cards_window() {
    for (ImGuiWindow* w : GImGui->Windows) {
      // ImGui builds a child window's name from its parent's name, its own and an id, so only a
      // part of it can be looked for.
      if (std::string_view(w->Name).find("catalogue_cards") != std::string_view::npos) return w;
    }
    return nullptr;
  }
  // Opens the catalogue from the source choice and waits for the list.
  void open_catalogue() {
    open_install_modal(modal());
    // Two frames, because a new window has its final size only in the second, and the click below
    // is worked out from its position.
    frame();
    frame();
    ImGuiWindow* w = modal_window();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(w, nullptr);
    // The first tile, below 12 points of space.
    click(w->Pos.x + 8 + 80, w->Pos.y + w->TitleBarHeight() + 8 + 16 + 60);
    ASSERT_TRUE(modal().catalog_view);
    // Waits for the end of the fetch, not for its success: the error test comes through here too.
    ASSERT_TRUE(pump_until([&] { return !modal().catalog_fetching; }));
    frame();
    frame();
  }
  // The action button of the page's card number `card` (from 0, 80 points apart at most).
  std::string click_card_button(int card) {
    ImGuiWindow* cards = cards_window();
    EXPECT_NE(cards, nullptr);
    if (!cards) return {};
    // The point lies 14 in from the right edge, inside the button whatever the width of its label.
    return click(cards->InnerRect.Max.x - 8 - 6, cards->Pos.y + card * 80 + 8 + 8);
  }

  test::TempDir dir_;
  test::HeadlessUi ui_{1000, 700};
  std::unique_ptr<shell::KovaApp> app_;
  std::mutex m_;
  std::map<std::string, test::HttpReply> replies_;
  // Declared before the server, as are the replies and their lock, because its handler uses them:
  // members are destroyed in reverse order, so they outlive it.
  std::atomic<bool> hold_downloads_{false};
  test::TestCa ca_;
  test::LoopbackHttpServer service_{[this](const test::HttpRequestSeen& seen) {
                                      if (seen.target.starts_with("/download/")) {
                                        // Holds a download until the test lets it go. The wait
                                        // comes before the lock is taken, so serve and other
                                        // requests are not blocked meanwhile.
                                        test::eventually([&] { return !hold_downloads_.load(); });
                                      }
                                      std::lock_guard lock(m_);
                                      auto it = replies_.find(seen.target);
                                      return it == replies_.end() ? test::HttpReply{404, "missing"} : it->second;
                                    },
                                    &ca_};
  test::LoopbackHttpServer site_{[](const test::HttpRequestSeen& seen) {
    // The reply names the path asked for, so a stored copy shows which request it came from.
    return test::HttpReply{200, "not an image: " + seen.target};
  }};
  // The overrides need the certificate file and the servers' addresses, so they come after both.
  // SetUp runs once all members exist, and the application is therefore created with them in
  // place.
  test::ScopedEnv trust_{"VOSTEL_CA_BUNDLE", ca_.ca_file()};
  test::ScopedEnv api_{"VOSTEL_API_BASE", service_.base_url()};
  test::ScopedEnv site_env_{"VOSTEL_SITE_BASE", site_.base_url()};
};

TEST_F(InstallModal, TheTabsButtonOpensTheSourceChoice) {
  // Left over from an earlier visit, to show that the button clears it.
  modal().catalog_search = "old";
  auto tab = [&] {
    PageContext context = app_->page_context();
    plugins_list_ui(context, app_->tabs);
  };
  ui_.frame(tab);
  // Beside the folder button at the start of the top row.
  float x = 8 + ImGui::CalcTextSize("Open Plugins Folder").x + 8 + 8 + 10;
  ui_.click(x, 8 + 9, tab);
  EXPECT_TRUE(modal().install_modal_open);
  EXPECT_FALSE(modal().catalog_view);
  EXPECT_EQ(modal().catalog_search, "");
}

TEST_F(InstallModal, PagesOfTenAndTypingReturnsToTheFirst) {
  open_catalogue();
  EXPECT_EQ(modal().catalog_items.size(), 25u);
  std::string shown = frame();
  EXPECT_THAT(shown, HasSubstr("Page 1 of 3"));
  EXPECT_THAT(shown, HasSubstr("Plugin 9 v1.9"));
  // The " v" after the number ends the name, so that "Plugin 1 v" and "Plugin 10 v" cannot be
  // taken for each other.
  EXPECT_THAT(shown, Not(HasSubstr("Plugin 10 v")));

  // The field counts from 0 and the text from 1, so 2 is shown as page 3.
  modal().catalog_page = 2;
  shown = frame();
  EXPECT_THAT(shown, HasSubstr("Page 3 of 3"));
  // The list shows what fits of the page; the rest scrolls.
  EXPECT_THAT(shown, HasSubstr("Plugin 20 v1.20"));
  EXPECT_THAT(shown, Not(HasSubstr("Plugin 19 v")));

  // The search field at the right end of the header row; capitals find lower case.
  ImGuiWindow* w = modal_window();
  ASSERT_NE(w, nullptr);
  click(w->Pos.x + w->Size.x - 8 - 100, w->Pos.y + w->TitleBarHeight() + 8 + 8);
  std::string typed;
  // Matches "Plugin 2" and 20 to 24, six entries on one page. The modal stood on its third page,
  // which would not exist any more if typing left the page alone.
  ui_.type("PLUGIN 2", [&] { draw(typed); });
  EXPECT_EQ(modal().catalog_search, "PLUGIN 2");
  EXPECT_EQ(modal().catalog_page, 0u);
  shown = frame();
  EXPECT_THAT(shown, HasSubstr("Page 1 of 1"));
  EXPECT_THAT(shown, HasSubstr("Plugin 24 v"));
  EXPECT_THAT(shown, Not(HasSubstr("Plugin 3 v")));
}

TEST_F(InstallModal, RepliesThatAreNoListShowAnError) {
  struct Case {
    int status;
    const char* body;
    const char* shown;
  };
  // One body is JSON but no list; the other is a proper list under status 500, which must be
  // refused for its status alone.
  for (Case c :
       {Case{200, R"({"plugins": []})", "Plugin catalog returned an invalid response."}, Case{500, "[]", "500"}}) {
    serve("/plugins", c.body, c.status);
    open_catalogue();
    std::string shown = frame();
    EXPECT_THAT(shown, HasSubstr(c.shown)) << c.body;
    EXPECT_THAT(shown, Not(HasSubstr("Page "))) << c.body;
    EXPECT_TRUE(modal().catalog_items.empty());
    // Back to the source choice, so that the next round finds the tile to click and fetches again.
    reset_install_modal(modal());
  }
}

TEST_F(InstallModal, CardsShowTheirTextAndBannersComeOnce) {
  serve("/plugins", R"([{"plugin_id": 12, "id": "x", "name": "Numbered", "banner_path": "\\img\\n.png"},
                        {"id": "d", "name": "Described", "short_description": ")" +
                        std::string(121, 'd') + R"(", "banner_path": "\\img\\n.png"}])");
  open_catalogue();
  std::string shown = frame();
  EXPECT_THAT(shown, HasSubstr("Numbered v?"));
  EXPECT_THAT(shown, HasSubstr("by Unknown"));
  // 121 characters are one too many, so 117 and the dots remain; the next check makes sure that no
  // further one slipped through.
  EXPECT_THAT(shown, HasSubstr(std::string(117, 'd') + "..."));
  EXPECT_THAT(shown, Not(HasSubstr(std::string(118, 'd'))));

  // The id-less entry's Install does nothing.
  click_card_button(0);
  EXPECT_FALSE(modal().installing_plugin_id);

  // Both cards share one banner: one request, then it is kept (here as
  // bytes that are no image, which leave the banner's place empty).
  ASSERT_TRUE(pump_until([&] { return modal().banner_cache.at("\\img\\n.png").state == BannerState::loaded; }));
  // Any of these frames would send a second request if the cards did not look in the cache first.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(site_.request_count(), 1u);
  // The catalogue's backslashes become slashes, both in the address and in the path of the cached
  // file, while the cache's key keeps the path as it was given.
  EXPECT_EQ(site_.requests().front().target, "/img/n.png");
  EXPECT_EQ(test::read_file(dir_ / "plugins/cache/plugin_store/img/n.png"), "not an image: /img/n.png");
}

// A description wider than its column is cut there; the button beside it
// stays whole at the card's right edge and takes clicks.
TEST_F(InstallModal, ALongDescriptionLeavesTheButtonWhole) {
  // 120 characters are just within the limit, so no dots are added and only the column's width can
  // cut the text.
  serve("/plugins", R"([{"plugin_id": "wide-1", "name": "Wide", "short_description": ")" + std::string(120, 'W') +
                        R"("}])");
  // Without the hold, the 404 could come back and clear the running installation before it is
  // checked.
  hold_downloads_ = true;
  open_catalogue();
  EXPECT_THAT(frame(), HasSubstr("[ Install ]"));
  click_card_button(0);
  EXPECT_EQ(modal().installing_plugin_id, "wide-1");
  ImGuiWindow* cards = cards_window();
  ASSERT_NE(cards, nullptr);
  EXPECT_LE(cards->DC.CursorMaxPos.x, cards->InnerRect.Max.x) << "nothing in the card reaches past it";
  // The download (not served here) ends before the test does.
  hold_downloads_ = false;
  EXPECT_TRUE(pump_until([&] { return !modal().installing_plugin_id; }));
}

TEST_F(InstallModal, InstallThenDisableAndEnableByFolderName) {
  // The catalogue knows the plugin as "demo-1", while its folder is "demo". The plugin_id in the
  // archive's plugin.toml ties the card to the folder; the saved settings and the lines about
  // enabling and disabling use the folder's name.
  serve("/plugins", R"([{"plugin_id": "demo-1", "name": "Demo", "author": "Tester"}])");
  serve("/download/plugin/demo-1",
        test::make_zip({{"demo/plugin.toml", "name = \"Demo\"\nentry = \"main.lua\"\nplugin_id = \"demo-1\"\n"},
                        {"demo/main.lua", "return {}"}}));
  // Keeps the installation running long enough for a frame to show its label.
  hold_downloads_ = true;
  open_catalogue();
  EXPECT_THAT(frame(), HasSubstr("[ Install ]"));
  click_card_button(0);
  EXPECT_EQ(modal().installing_plugin_id, "demo-1");
  EXPECT_THAT(frame(), HasSubstr("[ Installing... ]"));

  hold_downloads_ = false;
  ASSERT_TRUE(console_shows("[Console] Demo by Tester was installed."));
  EXPECT_FALSE(modal().installing_plugin_id);
  EXPECT_THAT(frame(), HasSubstr("[ Disable ]"));
  // Installing from the catalogue also enables the plugin and saves that.
  EXPECT_TRUE(config::load_config(dir_.path()).plugins.at("demo"));

  app_->console.clear();
  // The same spot now holds Disable, and after this click Enable.
  click_card_button(0);
  EXPECT_TRUE(console_shows("[Core] Disabled 'demo'."));
  EXPECT_FALSE(config::load_config(dir_.path()).plugins.at("demo"));
  EXPECT_THAT(frame(), HasSubstr("[ Enable ]"));
  click_card_button(0);
  EXPECT_TRUE(console_shows("[Core] Enabled 'demo'."));
  EXPECT_TRUE(config::load_config(dir_.path()).plugins.at("demo"));
}

TEST_F(InstallModal, AZipFromThePickerIsInstalledAndClosesTheModal) {
  fs::create_directories(dir_ / "bin");
  fs::path archive = dir_ / "demo.zip";
  test::write_file(archive, test::make_zip({{"demo/plugin.toml", "name = \"Demo\"\nentry = \"main.lua\"\n"},
                                            {"demo/main.lua", "return {}"}}));
  fs::path bad = dir_ / "bad.zip";
  // The entry's path climbs out of the folder it is unpacked in, so the archive must be refused
  // and nothing written.
  test::write_file(bad, test::make_zip({{"../evil.lua", "x"}}));
  fs::path answer = dir_ / "answer";
  test::write_file(dir_ / "bin/zenity", "#!/bin/sh\ncat '" + answer.string() + "'\n");
  ::chmod((dir_ / "bin/zenity").c_str(), 0755);
  test::ScopedEnv path{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"};

  open_install_modal(modal());
  frame();
  frame();
  ImGuiWindow* w = modal_window();
  ASSERT_NE(w, nullptr);
  // The second tile: past the padding of 8, the first tile's 160 and a gap of 8, then 80 to its
  // middle.
  float zip_x = w->Pos.x + 8 + 160 + 8 + 80, zip_y = w->Pos.y + w->TitleBarHeight() + 8 + 16 + 60;

  app_->console.clear();
  test::write_file(answer, bad.string() + "\n");
  click(zip_x, zip_y);
  // The dialog's answer is taken up while drawing, so this waits with frames and not with
  // pump_until.
  ASSERT_TRUE(test::eventually([&] {
    frame();
    return !modal().zip_dialog;
  }));
  ASSERT_EQ(app_->console.lines().size(), 1u);
  EXPECT_THAT(app_->console.lines().front(), HasSubstr("[Console] Plugin installation failed: "));
  // After a failure the modal stays open for another choice; only a successful installation closes
  // it.
  EXPECT_TRUE(modal().install_modal_open);
  EXPECT_FALSE(fs::exists(dir_ / "evil.lua"));

  test::write_file(answer, archive.string() + "\n");
  click(zip_x, zip_y);
  ASSERT_TRUE(test::eventually([&] {
    frame();
    return !modal().install_modal_open;
  }));
  EXPECT_EQ(app_->console.lines().back(), "[Console] Installed demo.");
  ASSERT_NE(plugins::find_plugin(app_->plugins, "demo"), nullptr);
  EXPECT_TRUE(config::load_config(dir_.path()).plugins.contains("demo"));

  // A file name that is not text is not repeated.
  fs::path odd = dir_ / "\xff.zip";
  test::write_file(odd, test::make_zip({{"other/plugin.toml", "name = \"Other\"\nentry = \"main.lua\"\n"},
                                        {"other/main.lua", "return {}"}}));
  test::write_file(answer, odd.string() + "\n");
  open_install_modal(modal());
  frame();
  click(zip_x, zip_y);
  ASSERT_TRUE(test::eventually([&] {
    frame();
    return !modal().install_modal_open;
  }));
  EXPECT_EQ(app_->console.lines().back(), "[Console] Installed plugin archive.");
  EXPECT_NE(plugins::find_plugin(app_->plugins, "other"), nullptr);
}

}  // namespace
}  // namespace vk::pages
