// docs/plugins.md against the program: every function a plugin can reach and
// every callback the program calls has an entry and no entry names one that
// does not exist, and every example plugin in it loads and does what its
// text says.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "lua_api/host_api.h"
#include "lua_api/host_context.h"
#include "lua_api/lua_state.h"
#include "overlay/draw_list.h"
#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "support/headless_ui.h"
#include "support/plugin_harness.h"
#include "support/plugin_reference.h"
#include "ui/plugin_ui.h"

namespace vk::lua_api {
namespace {

namespace fs = std::filesystem;
using test::PluginHarness;
using ::testing::Contains;
using ::testing::HasSubstr;

const fs::path kSourceDir = VK_SOURCE_DIR;

std::string reference_text() { return test::plugin_reference_text(); }

std::set<std::string> matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) out.insert((*it)[1].str());
  return out;
}

// Headings of the form "### vostel.cvar.get(name)", "### ui.label(text)".
std::set<std::string> documented_functions(const std::string& doc) {
  static const std::regex heading(R"((?:^|\n)#{2,4} ((?:vostel|ui|draw)(?:\.[A-Za-z_0-9]+)+)\()");
  return matches(doc, heading);
}

std::set<std::string> documented_callbacks(const std::string& doc) {
  static const std::regex heading(R"((?:^|\n)#{2,4} (on_[a-z_0-9]+)\()");
  return matches(doc, heading);
}

// The functions of the table on top, named under the prefix; sub-tables are
// walked too.
void collect_functions(lua_State* L, const std::string& prefix, std::set<std::string>& out, int depth = 0) {
  int table = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, table) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      std::string name = prefix + "." + lua_tostring(L, -2);
      if (lua_isfunction(L, -1)) {
        out.insert(name);
      } else if (lua_istable(L, -1) && depth < 4) {
        collect_functions(L, name, out, depth + 1);
      } else {
        ADD_FAILURE() << name << " is neither a function nor a table";
      }
    }
    lua_pop(L, 1);
  }
}

// Everything register_lua_host_api gives a fresh plugin state: `vostel` and
// the ui and draw tables the callbacks receive.
std::set<std::string> registered_functions() {
  LuaState state = LuaState::create();
  lua_State* L = state.get();
  EXPECT_FALSE(register_lua_host_api(L, std::make_shared<PluginHostContext>()));
  std::set<std::string> out;
  lua_getglobal(L, "vostel");
  EXPECT_TRUE(lua_istable(L, -1));
  collect_functions(L, "vostel", out);
  lua_getfield(L, LUA_REGISTRYINDEX, kUiTableKey);
  collect_functions(L, "ui", out);
  lua_getfield(L, LUA_REGISTRYINDEX, kDrawTableKey);
  collect_functions(L, "draw", out);
  return out;
}

// The callback names the program's sources call plugins by.
std::set<std::string> called_callbacks() {
  static const std::regex literal(R"re("(on_[a-z_0-9]+)")re");
  std::set<std::string> out;
  for (const char* root : {"app/src", "sdk/src"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / root)) {
      auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      out.merge(matches(test::read_file(entry.path()), literal));
    }
  }
  return out;
}

std::vector<std::string> missing_from(const std::set<std::string>& wanted, const std::set<std::string>& have) {
  std::vector<std::string> out;
  std::set_difference(wanted.begin(), wanted.end(), have.begin(), have.end(), std::back_inserter(out));
  return out;
}

TEST(PluginReference, NamesEveryRegisteredFunctionAndNoOther) {
  std::string doc = reference_text();
  std::set<std::string> documented = documented_functions(doc);
  std::set<std::string> registered = registered_functions();
  ASSERT_THAT(registered, Contains("vostel.cvar.get"));  // the walk reached the sub-tables
  ASSERT_THAT(registered, Contains("draw.rect"));
  EXPECT_THAT(missing_from(registered, documented), ::testing::IsEmpty()) << "registered but not in docs/plugins.md";
  EXPECT_THAT(missing_from(documented, registered), ::testing::IsEmpty()) << "in docs/plugins.md but not registered";
}

TEST(PluginReference, NamesEveryCallbackTheProgramCalls) {
  std::set<std::string> documented = documented_callbacks(reference_text());
  std::set<std::string> called = called_callbacks();
  ASSERT_THAT(called, Contains("on_load"));
  EXPECT_THAT(missing_from(called, documented), ::testing::IsEmpty()) << "called but not in docs/plugins.md";
  EXPECT_THAT(missing_from(documented, called), ::testing::IsEmpty()) << "in docs/plugins.md but never called";
}

// ---- the example plugins

using test::load_reference_example;
using test::plugin_reference_examples;

// The plugin still runs and the console shows no failure of it.
void expect_ran_cleanly(PluginHarness& h, const std::string& slug, const std::vector<std::string>& lines) {
  EXPECT_TRUE(plugins::find_plugin(h.manager, slug)->enabled);
  for (const auto& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("[Core]"))) << slug;
}

TEST(PluginReferenceExamples, EveryExampleIsDrivenHere) {
  // "http" runs in the plugin_http scenario, beside its loopback server.
  std::set<std::string> driven = {"panel", "settings", "overlay", "http", "game-events", "page"};
  for (const auto& [name, code] : plugin_reference_examples())
    EXPECT_TRUE(driven.contains(name)) << "no test runs example " << name;
  EXPECT_EQ(plugin_reference_examples().size(), driven.size());
}

TEST(PluginReferenceExamples, PanelOpensItsWindowAndDrawsIt) {
  PluginHarness h;
  load_reference_example(h, "panel");
  EXPECT_TRUE(h.context("panel").window.open);
  EXPECT_EQ(h.context("panel").window.title, "Clicker");
  test::HeadlessUi ui;
  std::optional<std::string> error;
  ui.frame([&] {
    vk::ui::UiRegion region;
    error = plugins::call_on_window(h.manager, "panel", region);
  });
  EXPECT_EQ(error, std::nullopt);
  expect_ran_cleanly(h, "panel", h.lines());
}

TEST(PluginReferenceExamples, SettingsPageKeepsItsValues) {
  PluginHarness h;
  load_reference_example(h, "settings");
  EXPECT_THAT(h.lines(), Contains("[settings] text size Number(18.0)"));
  test::HeadlessUi ui;
  std::optional<std::string> error;
  ui.frame([&] {
    vk::ui::UiRegion page;
    error = plugins::call_on_settings(h.manager, "settings", page);
  });
  EXPECT_EQ(error, std::nullopt);
  // The drop-down stores its first option when nothing is chosen yet.
  EXPECT_EQ(plugin_host::plugin_store_get_string(*h.context("settings").store, "corner", ""), "top left");
  expect_ran_cleanly(h, "settings", h.lines());
}

TEST(PluginReferenceExamples, OverlayDrawsItsBox) {
  PluginHarness h;
  load_reference_example(h, "overlay");
  overlay::overlay_draw_list_start();
  auto error = plugins::call_on_overlay_draw(h.manager, "overlay", 1920, 1080);
  auto commands = overlay::overlay_draw_list_take();
  EXPECT_EQ(error, std::nullopt);
  ASSERT_EQ(commands.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<overlay::cmd::Rect>(commands[0]));
  const auto& box = std::get<overlay::cmd::Rect>(commands[0]);
  EXPECT_TRUE(box.filled);
  EXPECT_LE(box.x + box.w, 1920 - 16 + 0.01);  // inside the right edge
  ASSERT_TRUE(std::holds_alternative<overlay::cmd::Text>(commands[1]));
  EXPECT_EQ(std::get<overlay::cmd::Text>(commands[1]).halign, "right");
  expect_ran_cleanly(h, "overlay", h.lines());
}

TEST(PluginReferenceExamples, GameEventsCountTheGoals) {
  PluginHarness h;
  load_reference_example(h, "game-events");
  plugins::dispatch_match_event(h.manager, "MatchCreated", "m1", nlohmann::json::object());
  plugins::dispatch_match_event(h.manager, "GoalScored", "m1", nlohmann::json{{"Scorer", {{"Name", "Ann"}}}});
  plugins::dispatch_match_event(h.manager, "GoalScored", "m1", nlohmann::json::object());
  plugins::dispatch_game_event(h.manager, "GameLeft", nlohmann::json{{"reason", "connection_lost"}});
  plugins::dispatch_match_event(h.manager, "GoalScored", "m2", nlohmann::json{{"Scorer", {{"Name", "Bo"}}}});
  auto lines = h.lines();
  EXPECT_THAT(lines, ::testing::ElementsAre("[game-events] goal 1 by Ann", "[game-events] goal 2 by someone",
                                            "[game-events] goal 1 by Bo"));
  expect_ran_cleanly(h, "game-events", lines);
}

// The page example's Lua side: it names its page, which is in its folder, and
// sends the page its state at once on a change and again on a tick. (Its HTML
// runs under the real page host in the webview_page scenario.)
TEST(PluginReferenceExamples, PageOverlayNamesItsPageAndSendsItsState) {
  PluginHarness h;
  load_reference_example(h, "page");
  auto layer = plugins::plugin_overlay_layer(h.manager, *plugins::find_plugin(h.manager, "page"));
  ASSERT_TRUE(layer.has_value());
  ASSERT_EQ(layer->overlay_page, "board.html");
  EXPECT_TRUE(fs::is_regular_file(layer->assets_dir / *layer->overlay_page));

  auto sent = [&] {
    std::vector<nlohmann::json> out;
    for (const auto& m : std::exchange(h.context("page").shared->overlay_messages, {})) {
      EXPECT_EQ(m.slug, "page");
      out.push_back(nlohmann::json::parse(m.value.dump()));
    }
    return out;
  };
  plugins::run_plugin_ticks(h.manager, std::chrono::milliseconds(0));
  EXPECT_THAT(sent(), ::testing::ElementsAre(nlohmann::json{{"goals", 0}}));
  plugins::dispatch_match_event(h.manager, "GoalScored", "m1", nlohmann::json{{"Scorer", {{"Name", "Ann"}}}});
  EXPECT_THAT(sent(), ::testing::ElementsAre(nlohmann::json{{"goals", 1}, {"scorer", "Ann"}}));
  plugins::dispatch_match_event(h.manager, "MatchCreated", "m2", nlohmann::json::object());
  EXPECT_THAT(sent(), ::testing::ElementsAre(nlohmann::json{{"goals", 0}}));
  expect_ran_cleanly(h, "page", h.lines());
}

}  // namespace
}  // namespace vk::lua_api
