// The Plugins tab and the Settings tab's plugin pages in the application
// object, drawn in frames of a UI context without a window and used with
// the pointer as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "config/config_io.h"
#include "i18n/localisation.h"
#include "pages/plugins_tab.h"
#include "pages/settings_tab.h"
#include "plugins/overlay_order.h"
#include "shell/kova_app.h"
#include "support/headless_ui.h"
#include "support/test_support.h"
#include "support/windowless_app.h"

namespace vk::pages {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

}  // namespace

void PrintTo(const OverlayOrderRow& row, std::ostream* out) { *out << row.slug << "/" << row.name << "/" << row.kind; }

namespace {

class PluginPages : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::init_localisation("en", dir_ / "locales");
    app_ = test::windowless_app(dir_.path());
  }

  void add_plugin(std::string_view slug, std::string_view name, std::string_view script) {
    test::write_file(
        dir_ / "plugins" / slug / "plugin.toml",
        "name = \"" + std::string(name) + "\"\nauthor = \"Ann\"\nversion = \"1.2\"\nentry = \"main.lua\"\n");
    test::write_file(dir_ / "plugins" / slug / "main.lua", script);
  }
  void load(std::initializer_list<std::string_view> enabled) {
    for (std::string_view slug : enabled) app_->config.plugins[std::string(slug)] = true;
    plugins::load_all_plugins(app_->plugins, app_->config);
    app_->console.clear();
  }
  // A page as the main window draws it, with the state the application object keeps.
  std::function<void()> page(void (*draw)(PageContext&, MainWindowPages&)) {
    return [this, draw] {
      PageContext context = app_->page_context();
      draw(context, app_->tabs);
      plugin_delete_prompt(context, app_->tabs.plugin_to_remove);
    };
  }
  std::vector<std::string> console() {
    std::vector<std::string> lines(app_->console.lines().begin(), app_->console.lines().end());
    app_->console.clear();
    return lines;
  }
  config::Config saved() { return config::load_config(dir_.path()); }

  test::TempDir dir_;
  test::HeadlessUi ui_{800, 500};
  std::unique_ptr<shell::KovaApp> app_;
};

// The first row's check box, below the top row and the separator.
constexpr float kFirstCheckX = 22, kFirstCheckY = 51;

TEST_F(PluginPages, RowsEnableDisableAndTheirConsoleLines) {
  add_plugin("alpha", "Alpha", "{ }");
  add_plugin("broken", "Broken", "return 1");
  load({"alpha", "broken"});
  EXPECT_EQ(plugin_row_label(*plugins::find_plugin(app_->plugins, "alpha")), "Alpha v1.2 by Ann (alpha/main.lua)");
  auto tab = page(plugins_list_ui);
  ui_.frame(tab);
  ui_.click(kFirstCheckX, kFirstCheckY, tab);
  EXPECT_THAT(console(), ElementsAre("[Console] Alpha has been disabled and unloaded."));
  EXPECT_FALSE(saved().plugins.at("alpha"));
  ui_.click(kFirstCheckX, kFirstCheckY, tab);
  EXPECT_THAT(console(), ElementsAre("[Console] Alpha has been enabled and reloaded."));
  EXPECT_TRUE(saved().plugins.at("alpha"));
  EXPECT_TRUE(plugins::find_plugin(app_->plugins, "alpha")->enabled);
}

TEST_F(PluginPages, DeletingAskFirstThenRemovesTheFolderAndKeepsTheSettings) {
  add_plugin("alpha", "Alpha", "{ on_load = function() vostel.set('kept', true) end }");
  load({"alpha"});
  auto tab = page(plugins_list_ui);
  ui_.frame(tab);
  // The wastebasket at the right end of the row.
  ui_.click(800 - 8 - 6 - 10, kFirstCheckY, tab);
  ASSERT_EQ(app_->tabs.plugin_to_remove, "alpha");
  // A new window takes its size in its second frame.
  ui_.frame(tab);
  ui_.frame(tab);
  ImGuiWindow* prompt = ImGui::FindWindowByName("Delete plugin?###plugin-delete-prompt-delete-plugin");
  ASSERT_NE(prompt, nullptr);
  EXPECT_TRUE(fs::exists(dir_ / "plugins" / "alpha"));

  // "Yes" under the question.
  ui_.click(prompt->Pos.x + 20, prompt->Pos.y + prompt->Size.y - 18, tab);
  EXPECT_FALSE(app_->tabs.plugin_to_remove);
  EXPECT_FALSE(fs::exists(dir_ / "plugins" / "alpha"));
  EXPECT_TRUE(fs::exists(dir_ / "plugins" / "config" / "alpha" / "settings.toml"));
  EXPECT_FALSE(plugins::find_plugin(app_->plugins, "alpha"));
  EXPECT_THAT(console(), ElementsAre("[Plugins] Deleted alpha."));
  EXPECT_FALSE(saved().plugins.contains("alpha"));
}

TEST_F(PluginPages, OverlayOrderRowsTopFirstAndAMoveIsSaved) {
  // In the plugin list's (byte) order: one, two, three.
  add_plugin("l1", "One", "{ on_overlay = function() end }");
  add_plugin("l2", "Two", "{ on_overlay = function() end }");
  add_plugin("l3", "Three", "{ on_overlay = function() end }");
  load({"l1", "l2", "l3"});
  auto rows = [&] {
    std::vector<std::string> drawing{"l1", "l2", "l3"};
    return overlay_order_rows(plugins::overlay_stack(app_->plugins, app_->config.overlay_order).layers,
                              app_->plugins.records, drawing);
  };
  EXPECT_THAT(rows(), ElementsAre(OverlayOrderRow{"l3", "Three", "draw"}, OverlayOrderRow{"l2", "Two", "draw"},
                                  OverlayOrderRow{"l1", "One", "draw"}));
  // Page layers, and one whose plugin the list does not know.
  plugins::OverlayLayer paged{"l2", {}, "index.html", false};
  plugins::OverlayLayer both{"l1", {}, "index.html", false};
  plugins::OverlayLayer stray{"gone", {}, std::nullopt, false};
  EXPECT_THAT(overlay_order_rows({stray, both, paged}, app_->plugins.records, {"l1"}),
              ElementsAre(OverlayOrderRow{"l2", "Two", "page"}, OverlayOrderRow{"l1", "One", "page + draw"},
                          OverlayOrderRow{"gone", "gone", "draw"}));
  EXPECT_FALSE(overlay_order_after_move(rows(), 1, 1));
  EXPECT_FALSE(overlay_order_after_move(rows(), 5, 0));

  // Dragged in the tab: "One" (the last row) onto the first.
  auto tab = page(plugins_list_ui);
  ui_.frame(tab);
  ui_.click(100, 45, tab);  // opens the section
  ImGuiIO& io = ImGui::GetIO();
  float first_row = 89, row_step = 17;
  io.MousePos = ImVec2(60, first_row + 2 * row_step);
  ui_.frame(tab);
  io.MouseDown[0] = true;
  ui_.frame(tab);
  for (float y = first_row + 2 * row_step; y >= first_row; y -= 4) {
    io.MousePos = ImVec2(60, y);
    ui_.frame(tab);
  }
  io.MouseDown[0] = false;
  ui_.frame(tab);
  ui_.frame(tab);
  EXPECT_THAT(app_->config.overlay_order, ElementsAre("l2", "l3", "l1"));
  EXPECT_THAT(saved().overlay_order, ElementsAre("l2", "l3", "l1"));
  EXPECT_THAT(rows(), ElementsAre(OverlayOrderRow{"l1", "One", "draw"}, OverlayOrderRow{"l3", "Three", "draw"},
                                  OverlayOrderRow{"l2", "Two", "draw"}));
}

TEST_F(PluginPages, SettingsPagesListThePluginsWithSettings) {
  auto tab = page([](PageContext& c, MainWindowPages& p) { settings_lists_ui(c, p); });
  app_->tabs.plugin_settings_mode = true;
  ui_.frame(tab);
  // No plugin offers settings: the notice's button leads to the Plugins tab.
  ui_.click(400, 8 + 19 + 4 + 1 + 4 + 50 + 4 + 13 + 4 + 8 + 4 + 9, tab);
  EXPECT_EQ(app_->tabs.current_tab, kTabPlugins);

  add_plugin("a", "Same", "{ on_settings = function(ui) ui.label('a') end }");
  // Its third call succeeds and its fifth fails another way.
  add_plugin("b", "Same",
             "{ on_settings = function(ui) N = (N or 0) + 1 if N == 3 then return end "
             "error(N < 5 and 'bad page' or 'worse page') end }");
  add_plugin("c", "No Page", "{ }");
  load({"a", "b", "c"});
  EXPECT_THAT(plugin_settings_entries(app_->plugins), ElementsAre(std::pair<std::string, std::string>{"a", "Same"},
                                                                  std::pair<std::string, std::string>{"b", "Same"}));
  ui_.frame(tab);
  EXPECT_EQ(app_->tabs.selected_plugin_settings, "a");
  EXPECT_THAT(console(), IsEmpty());
  app_->tabs.selected_plugin_settings = "b";
  // An error drawn every frame is said once, and again after a success or with another text.
  for (int i = 0; i < 6; ++i) ui_.frame(tab);
  EXPECT_THAT(console(), ElementsAre("[Console] Error rendering settings for Same: b/main.lua:1: bad page",
                                     "[Console] Error rendering settings for Same: b/main.lua:1: bad page",
                                     "[Console] Error rendering settings for Same: b/main.lua:1: worse page"));
}

}  // namespace
}  // namespace vk::pages

namespace vk::pages {
namespace {

// The Settings tab's side list: a theme's width wins unless it is the usual 200.
TEST_F(PluginPages, SideListTakesTheThemesWidthUnlessItIsTheUsualOne) {
  app_->tabs.plugin_settings_mode = false;
  app_->tabs.settings_list_width = 250;
  auto tab = [this] {
    PageContext context = app_->page_context();
    SettingsPageState settings = app_->settings_page_state();
    settings_lists_ui(context, app_->tabs, &settings);
  };
  auto list_width = [] {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (std::string_view(w->Name).find("kova_settings_sections") != std::string_view::npos) return w->Size.x;
    }
    return -1.0f;
  };
  struct Case {
    float themed;
    float want;
  } cases[] = {{0, 250}, {200.005f, 250}, {260, 260}, {120, 120}};
  for (const Case& c : cases) {
    app_->tabs.theme_list_width = c.themed;
    ui_.frame(tab);
    ui_.frame(tab);
    EXPECT_EQ(list_width(), c.want) << c.themed;
  }
}

}  // namespace
}  // namespace vk::pages
