// Callbacks after start-up: ticks, game events, request results, overlay
// queries and the console's cvar command, on real plugin folders.
#include "plugins/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/plugin_harness.h"

namespace vk::plugins {
namespace {

using test::PluginHarness;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr auto kTick = std::chrono::milliseconds(50);

TEST(PluginTicks, AFailingPluginIsForceDisabledAfterThePass) {
  PluginHarness h;
  h.add_plugin("a_boom",
               "{ on_tick = function() error('boom') end, on_unload = function() vostel.log('unloaded') end }",
               "Boomer");
  // The counter lives outside the returned table and keeps its value between ticks, so the logged
  // number shows how many ticks really ran.
  h.add_plugin("b_count", "local n = 0\nreturn { on_tick = function() n = n + 1 vostel.log('tick', n) end }");
  // A callback field that is not a function is ignored, not treated as an error; the plugin is
  // still enabled at the end.
  h.add_plugin("c_number", "{ on_tick = 5 }");
  h.load({"a_boom", "b_count", "c_number"});
  auto clock = h.manager.now();
  // The manager now reads this variable, so time moves only when the test advances it.
  h.manager.now = [&] { return clock; };

  run_plugin_ticks(h.manager, kTick);
  // The other plugin ticks before the failing one's message; on_unload still runs.
  EXPECT_THAT(h.lines(), ElementsAre("[b_count] tick Integer(1)",
                                     "[Core] Critical Error in 'Boomer' on_tick: a_boom/main.lua:1: boom. Force "
                                     "disabling.",
                                     "[Boomer] unloaded"));
  LoadedPlugin* boom = find_plugin(h.manager, "a_boom");
  EXPECT_FALSE(boom->enabled);
  // Force disabling discards the Lua state and leaves no load error on the entry. The saved choice
  // in the configuration is not touched.
  EXPECT_FALSE(boom->lua);
  EXPECT_FALSE(boom->error);
  EXPECT_TRUE(h.config.plugins.at("a_boom"));

  // An early frame adds no tick; the next interval does.
  clock += kTick / 2;
  run_plugin_ticks(h.manager, kTick);
  // Reading the lines also clears them, so an empty list means that nothing was logged since the
  // previous check.
  EXPECT_TRUE(h.lines().empty());
  // This makes 75 ms since the first pass, beyond the 50 ms interval; the 25 ms before were not
  // enough.
  clock += kTick;
  run_plugin_ticks(h.manager, kTick);
  EXPECT_THAT(h.lines(), ElementsAre("[b_count] tick Integer(2)"));
  EXPECT_TRUE(find_plugin(h.manager, "c_number")->enabled);

  // A reload runs it again, since the configuration still enables it.
  load_all_plugins(h.manager, h.config);
  EXPECT_TRUE(find_plugin(h.manager, "a_boom")->enabled);
}

TEST(PluginTicks, AnEndlessCallbackIsStoppedAndItsPluginForceDisabled) {
  // Each runs out its budget: a plain loop, one that catches errors with its
  // own pcall, one inside a coroutine. The last plugin still ticks.
  PluginHarness h;
  h.add_plugin("a_loop", "{ on_tick = function() while true do end end }");
  // If the stop were an ordinary error raised once, the inner pcall would swallow it and the outer
  // loop would carry on.
  h.add_plugin("b_pcall", "{ on_tick = function() while true do pcall(function() while true do end end) end end }");
  // Time spent inside a coroutine has to count against the budget of the callback that started it.
  h.add_plugin("c_coroutine", "{ on_tick = function() coroutine.wrap(function() while true do end end)() end }");
  h.add_plugin("d_fine", "{ on_tick = function() vostel.log('tick') end }");
  h.load({"a_loop", "b_pcall", "c_coroutine", "d_fine"});

  run_plugin_ticks(h.manager, kTick);
  auto lines = h.lines();
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  // The plugin that comes last in order logs first, because failures are reported after the whole
  // pass.
  EXPECT_EQ(lines[0], "[d_fine] tick");
  for (size_t i = 1; i < 4; ++i) {
    // The position in the script is left open, since a loop can be stopped at any point.
    EXPECT_THAT(lines[i], MatchesRegex("\\[Core\\] Critical Error in '[a-c]_[a-z]+' on_tick: .*the call ran longer "
                                       "than 5 seconds and was stopped\\. Force disabling\\."));
  }
  for (const char* slug : {"a_loop", "b_pcall", "c_coroutine"}) EXPECT_FALSE(find_plugin(h.manager, slug)->lua) << slug;
  // The next call of another plugin has a budget of its own.
  run_plugin_ticks(h.manager, kTick);
  EXPECT_TRUE(find_plugin(h.manager, "d_fine")->lua);
}

TEST(PluginTicks, CallbacksAreLookedUpOnEveryCall) {
  PluginHarness h;
  // on_tick appears during on_load, after main.lua has returned its table. A callback remembered
  // from that table at start-up would be missed.
  h.add_plugin("swap", R"(local t = {}
    t.on_load = function() t.on_tick = function() vostel.log("replaced") end end
    return t)");
  h.add_plugin("none", "{}");
  h.load({"swap"});
  EXPECT_TRUE(any_plugin_has_on_tick(h.manager));
  run_plugin_ticks(h.manager, kTick);
  EXPECT_THAT(h.lines(), ElementsAre("[swap] replaced"));
  EXPECT_TRUE(set_plugin_enabled(h.manager, "swap", false, h.config));
  // Disabling the plugin takes its callback out of the count, so a caller can tell that there is
  // nothing left to tick.
  EXPECT_FALSE(any_plugin_has_on_tick(h.manager));
}

TEST(PluginGameEvents, EveryPluginGetsTheEventBeforeFailuresApply) {
  PluginHarness h;
  h.add_plugin("a", "{ on_game_event = function(e) error('first') end }", "A");
  h.add_plugin("b", "{ on_game_event = function(e) error('second') end }", "B");
  h.add_plugin("c", "{ on_game_event = function(e) vostel.log(e.event_type, e.match_guid) end }");
  h.load({"a", "b", "c"});
  dispatch_match_event(h.manager, "GoalScored", "guid-1", nlohmann::json::object());
  // Plugin c comes last, yet its line is first: both failures are held back until every plugin has
  // had the event, then reported in plugin order. Unlike the tick message, these do not name the
  // callback.
  EXPECT_THAT(h.lines(), ElementsAre("[c] GoalScored guid-1",
                                     "[Core] Critical Error in 'A': a/main.lua:1: first. Force disabling.",
                                     "[Core] Critical Error in 'B': b/main.lua:1: second. Force disabling."));
  EXPECT_FALSE(find_plugin(h.manager, "a")->enabled);
  EXPECT_FALSE(find_plugin(h.manager, "b")->enabled);
  EXPECT_TRUE(find_plugin(h.manager, "c")->enabled);
}

TEST(PluginGameEvents, JsonDataBecomesLuaValues) {
  PluginHarness h;
  // JSON null turns into nil and arrays count from 1. Lua integers are signed 64-bit, so
  // 9223372036854775807 stays an integer, while 18446744073709551615 does not fit and becomes a
  // float. 2.0 stays a float although it is whole.
  h.add_plugin("j", R"({ on_game_event = function(e)
    local d = e.data
    vostel.log(d.a == nil, #d.b, math.type(d.b[1]), math.type(d.b[2]), d.b[3], d.nested.deep[1].ok)
    vostel.log(math.type(d.big), math.type(d.max), d.max, math.type(d.neg), d.neg, math.type(d.whole), d.whole)
  end })");
  h.load({"j"});
  auto data = nlohmann::ordered_json::parse(R"({"a": null, "b": [1, 2.5, "x"], "nested": {"deep": [{"ok": true}]},
    "big": 18446744073709551615, "max": 9223372036854775807, "neg": -3, "whole": 2.0})");
  dispatch_game_event(h.manager, "UpdateState", data);
  // Lower-case words are the answers of math.type; forms such as Integer(3) are how the log writes
  // values that are not strings.
  EXPECT_THAT(h.lines(), ElementsAre("[j] Boolean(true) Integer(3) integer float x Boolean(true)",
                                     "[j] float integer Integer(9223372036854775807) integer Integer(-3) float "
                                     "Number(2.0)"));
}

TEST(PluginResults, RequestResultsReachTheirPluginOnly) {
  PluginHarness h;
  h.add_plugin("net", R"({
    on_http_response = function(id, status, body) vostel.log(id, status, body) end,
    on_http_result = function(id, status, body, headers) vostel.log(id, status, #body, headers) end,
    on_asset_imported = function(id, name, err) vostel.log(id, name, err) end,
    on_ws_message = function(id, data) vostel.log(id, data) end,
    on_ws_close = function(id, reason) error("ws " .. reason) end })",
               "Net");
  // This plugin is left out of the load list, so it has the callback but is not running.
  h.add_plugin("off", "{ on_http_response = function() vostel.log('never') end }");
  h.load({"net"});
  dispatch_http_reply(h.manager, "net", "on_http_response", "r1", 200, "body");
  // The body starts with a zero byte and must still arrive with length 3, so it has to be passed
  // by length and not as a C string.
  dispatch_http_result(h.manager, "net", "r2", 404, {0, 1, 2}, "{}");
  dispatch_asset_imported(h.manager, "net", "r3", std::nullopt, "cancelled");
  call_plugin_callback_with_args(h.manager, "net", "on_ws_message", "s1", "hello");
  // Results for a stopped plugin, an unknown slug or a callback that is not defined are dropped
  // without a message, since a reply may arrive long after the request.
  dispatch_http_reply(h.manager, "off", "on_http_response", "r4", 200, "x");
  dispatch_http_reply(h.manager, "nobody", "on_http_response", "r5", 200, "x");
  dispatch_http_reply(h.manager, "net", "on_http_redirect_response", "r6", 302, "elsewhere");  // no such callback
  EXPECT_THAT(h.lines(), ElementsAre("[Net] r1 Integer(200) body", "[Net] r2 Integer(404) Integer(3) {}",
                                     "[Net] r3 Nil cancelled", "[Net] s1 hello"));

  call_plugin_callback_with_args(h.manager, "net", "on_ws_close", "s1", "gone");
  EXPECT_THAT(h.lines(),
              ElementsAre("[Core] Critical Error in 'Net' on_ws_close: net/main.lua:6: ws gone. Force disabling."));
  // Nothing is queued for a plugin that stopped.
  dispatch_http_reply(h.manager, "net", "on_http_response", "r7", 200, "late");
  EXPECT_TRUE(h.lines().empty());
}

TEST(PluginOverlay, LayersFromThePageFieldsAndOnOverlay) {
  PluginHarness h;
  // A layer needs a usable page or an on_overlay function. In p1 the leading slash is removed, and
  // clickable = 1 counts as true, as it does in Lua. In p2 the page is refused, so on_overlay
  // alone makes the layer, and clickable has no effect without a page.
  struct Case {
    std::string slug;
    std::string table;
    std::optional<std::string> page;  // "-" for no layer at all
    bool clickable;
  } cases[] = {
      {"p1", "{ overlay_page = '/pages/hud.html', clickable = 1 }", "pages/hud.html", true},
      {"p2", "{ overlay_page = '../x.html', on_overlay = function() end, clickable = true }", std::nullopt, false},
      {"p3", "{ overlay_page = 'a/../b.html' }", "-", false},
      {"p4", "{ overlay_page = '' }", "-", false},
      {"p5", "{ overlay_page = 7 }", "7", false},
      {"p6", "{ on_overlay = 3, overlay_page = {} }", "-", false},
  };
  // Among the others, p3 is refused for its ".." although the path would end up inside the folder,
  // and p4 is empty. The number in p5 is read as the text "7", whereas p6 has the wrong kind in
  // both fields.
  for (const auto& c : cases) h.add_plugin(c.slug, c.table);
  h.load({"p1", "p2", "p3", "p4", "p5", "p6"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    auto layer = plugin_overlay_layer(h.manager, *find_plugin(h.manager, c.slug));
    // An absent page differs from "-": the former expects a layer without a page, the latter no
    // layer.
    if (c.page == "-") {
      EXPECT_FALSE(layer);
      continue;
    }
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->overlay_page, c.page);
    EXPECT_EQ(layer->clickable, c.clickable);
    EXPECT_EQ(layer->assets_dir, h.plugins_dir() / c.slug / "assets");
  }
  EXPECT_TRUE(plugin_has_on_overlay(*find_plugin(h.manager, "p2")));
  EXPECT_FALSE(plugin_has_on_overlay(*find_plugin(h.manager, "p6")));
}

TEST(PluginOverlay, DrawingErrorsGoBackAndThePluginKeepsRunning) {
  PluginHarness h;
  h.add_plugin("d", R"({ on_overlay = function(draw, w, h)
    vostel.log(type(draw), math.type(w), w, h)
    error("bad draw") end })");
  h.load({"d"});
  // Two frames, because a tick error would already have disabled the plugin after the first. Here
  // the error text goes back to the caller, the plugin stays loaded and nothing is added to the
  // log.
  for (int frame = 0; frame < 2; ++frame) {
    auto error = call_on_overlay_draw(h.manager, "d", 1920, 1080);
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, HasSubstr("d/main.lua:3: bad draw"));
  }
  // The sizes are passed as whole numbers but reach Lua as floats, so scripts see 1920.0.
  EXPECT_THAT(h.lines(), ElementsAre("[d] table float Number(1920.0) Number(1080.0)",
                                     "[d] table float Number(1920.0) Number(1080.0)"));
  EXPECT_TRUE(find_plugin(h.manager, "d")->enabled);
  // An unknown slug is not a drawing error, so nothing is returned.
  EXPECT_FALSE(call_on_overlay_draw(h.manager, "nobody", 1, 1));
}

TEST(PluginSettings, OnSettingsMakesAPluginHaveSettings) {
  PluginHarness h;
  h.add_plugin("s", "{ on_settings = function(ui) end }");
  // Defining the field is not enough; it has to be a function.
  h.add_plugin("t", "{ on_settings = 'no' }");
  h.load({"s", "t"});
  EXPECT_TRUE(plugin_has_settings(*find_plugin(h.manager, "s")));
  EXPECT_FALSE(plugin_has_settings(*find_plugin(h.manager, "t")));
}

TEST(CvarConsole, CommandLines) {
  PluginHarness h;
  // The console accepts only names that a plugin has registered, which happens here while the
  // plugin loads.
  h.add_plugin("owner", "{ on_load = function() vostel.cvar.register('fov') vostel.cvar.register('label') end }");
  h.load({"owner"});
  // The commands run in order on one store, so the third reads what the second wrote. Numbers are
  // given bare and strings need double quotes, which is why nope is refused. For an unknown name
  // the capital letter shows whether the console was reading or writing.
  struct Case {
    std::string command;
    std::string line;
  } cases[] = {
      {"cvar fov", "[Console] fov is unset."},
      {"cvar fov 90", "[Console] fov = 90"},
      {"cvar fov", "[Console] fov = 90"},
      {"cvar label \"a b\"", "[Console] label = \"a b\""},
      {"cvar zoom", "[Console] Cvar 'zoom' has not been registered by a plugin."},
      {"cvar zoom 2", "[Console] cvar 'zoom' has not been registered by a plugin."},
      {"cvar fov nope", "[Console] Invalid cvar command: string cvar values must be wrapped in double quotes."},
  };
  for (const auto& c : cases) EXPECT_EQ(run_cvar_console_command(h.manager, c.command), c.line) << c.command;
  // The console writes into the settings of the plugin that owns the cvar. The value is still the
  // integer 90, so the refused command changed nothing.
  auto& store = *h.context("owner").store;
  EXPECT_EQ(plugin_host::plugin_store_get_cvar(store, "fov"), plugin_host::CvarValue(int64_t{90}));
}

}  // namespace
}  // namespace vk::plugins
