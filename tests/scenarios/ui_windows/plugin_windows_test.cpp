// Plugin windows: how a plugin's window state becomes a native window, and
// the real windows on a private X server with a window manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "events/process_values.h"
#include "plugins/plugin_windows.h"
#include "support/gl_main_window.h"
#include "support/plugin_harness.h"
#include "support/x_server.h"

namespace vk::plugins {
namespace {

using namespace std::chrono_literals;
using K = lua_api::WindowSizeSpec::Kind;

// Plain calculations, with no X server or plugin involved: the extent from a size and a monitor,
// the alpha byte from an opacity, and the window spec from a plugin's state and the frame.
TEST(PluginWindowSpec, SizesOpacityAndWhenTheWindowShows) {
  // Percent sizes are taken from the monitor's pixels and divided by the scale: half of 1920 is
  // 960, and 960 / 1.5 is 640. Zero percent still gives 1, so a window never gets an empty side.
  EXPECT_FLOAT_EQ(plugin_window_extent({K::Percent, 50}, 1920, 1.5f), 640);
  EXPECT_FLOAT_EQ(plugin_window_extent({K::Percent, 0}, 1920, 1.5f), 1);
  // Pixel sizes are not divided by the scale; only the upper bound of 16384 applies to the huge
  // value below.
  EXPECT_FLOAT_EQ(plugin_window_extent({K::Pixels, 300}, 1920, 1.5f), 300);
  EXPECT_FLOAT_EQ(plugin_window_extent({K::Pixels, 1e9f}, 1920, 1), 16384);
  EXPECT_EQ(plugin_window_alpha(0), 0);
  // 0.9 of 255 is about 229.5, and the lower neighbour is expected.
  EXPECT_EQ(plugin_window_alpha(0.9f), 229);
  EXPECT_EQ(plugin_window_alpha(1), 255);

  struct Case {
    bool open, always_on_top, focused, shown;
  };
  // Shown means open and either focused or always on top. The last case has both of the latter but
  // is closed, so it stays hidden.
  for (const Case& c : {Case{true, false, true, true}, Case{true, false, false, false}, Case{true, true, false, true},
                        Case{false, true, true, false}}) {
    lua_api::PluginWindowState state;
    state.open = c.open;
    state.always_on_top = c.always_on_top;
    PluginWindowFrame frame;
    frame.focused = c.focused;
    ui::NativeUiWindowSpec spec = plugin_window_spec(state, frame);
    EXPECT_EQ(spec.visible, c.shown) << c.open << c.always_on_top << c.focused;
    // Above other windows whenever it shows, without the system's frame or a taskbar button.
    EXPECT_TRUE(spec.always_on_top);
    EXPECT_FALSE(spec.decorations);
    EXPECT_FALSE(spec.taskbar);
  }
  PluginWindowFrame safe;
  safe.safe_rendering = true;
  EXPECT_FALSE(plugin_window_spec({}, safe).transparent);
}

// The plugin window pass of the frame, run as the frame runs it.
class PluginWindowPass : public ::testing::Test {
 protected:
  // One round hands the waiting SDL events to the windows, runs the pass and sleeps 20 ms, which
  // gives the X server and the window manager time to answer. shown_ keeps the result of the last
  // round only, so checks on it speak of the state after the final frame.
  void frames(int n, bool focused = true) {
    PluginWindowFrame frame;
    frame.focused = focused;
    for (int i = 0; i < n; ++i) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) windows_.handle_event(e);
      shown_ = windows_.run(h_.manager, frame);
      std::this_thread::sleep_for(20ms);
    }
  }
  // The title is anchored at both ends so that a longer title does not match. The output ends in a
  // newline, which is cut off; with no match the result stays empty, and pop_back must not run on
  // it.
  std::string window_id(const std::string& title) {
    std::string id = x_.run({"xdotool", "search", "--name", "^" + title + "$"}).output;
    if (!id.empty()) id.pop_back();
    return id;
  }
  std::string map_state(const std::string& id) {
    std::string info = x_.run({"xwininfo", "-id", id}).output;
    auto at = info.find("Map State: ");
    // "Map State: " is 11 characters long, so the text from at + 11 up to the line's end is the
    // bare state, such as IsViewable. A missing line gives an empty string, which equals none of
    // the expected states.
    return at == std::string::npos ? "" : info.substr(at + 11, info.find('\n', at) - at - 11);
  }

  // The order of the members matters: the main window needs the server's display and the plugin
  // windows need the main window's UI. Destruction runs the other way round, so the server goes
  // last.
  test::XServer x_{{.window_manager = true}};
  test::GlMainWindow main_;
  test::PluginHarness h_;
  PluginWindows windows_{main_.ui};
  bool shown_ = false;
};

TEST_F(PluginWindowPass, ShowsHidesAndRemembersWhereTheUserPutIt) {
  h_.add_plugin("demo", R"(return {
    on_load = function() vostel.window.open({ title = "Demo Panel", width = 240, height = 120, close_button = true }) end,
    on_window = function(ui)
      ui.label("inside")
      if vostel.get_bool("fail") then error("window broke") end
    end })", "Demo");
  // Written before the load, so the stored position is there when the window is first made; the
  // checks below expect it at 300, 200.
  test::write_file(h_.plugins_dir() / "config" / "demo" / "settings.toml", "__win_x = 300\n__win_y = 200\n");
  h_.load({"demo"});
  frames(10);
  EXPECT_TRUE(shown_);
  std::string id = window_id("Demo Panel");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(map_state(id), "IsViewable");
  int x = 0, y = 0, w = 0, hgt = 0;
  SDL_Window* native = windows_.window_of("demo")->sdl_window();
  SDL_GetWindowPosition(native, &x, &y);
  SDL_GetWindowSize(native, &w, &hgt);
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 200);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(hgt, 120);

  // An error of on_window shows in the window; the plugin keeps running and nothing reaches the console.
  lua_api::PluginHostContext& ctx = h_.context("demo");
  // The script's on_window reads this flag on each call, so the following frames raise the error
  // without reloading the plugin.
  plugin_host::plugin_store_set_bool(*ctx.store, "fail", true);
  frames(3);
  EXPECT_TRUE(find_plugin(h_.manager, "demo")->enabled);
  EXPECT_THAT(h_.lines(), ::testing::IsEmpty());

  // Moved by the user: recorded at once, stored at most once a second.
  auto now = std::chrono::steady_clock::now();
  // The manager's clock becomes the local variable, held by reference: adding to now moves time on
  // without a real wait.
  h_.manager.now = [&] { return now; };
  // A save at the clock's starting time. The next one, after the move but at that same time, comes
  // too early and leaves __win_x at 300; only the one a second later writes 420.
  save_plugin_window_positions(h_.manager);
  x_.run({"xdotool", "windowmove", "--sync", id, "420", "260"});
  frames(5);
  // The position is in the context as soon as the frames have seen the move, marked unsaved, while
  // the store still has the old one.
  ASSERT_TRUE(ctx.window.position);
  EXPECT_EQ(*ctx.window.position, (std::pair{420.0f, 260.0f}));
  EXPECT_TRUE(ctx.window.position_unsaved);
  save_plugin_window_positions(h_.manager);
  EXPECT_EQ(plugin_host::plugin_store_get_number(*ctx.store, "__win_x"), 300);
  now += 1s;
  save_plugin_window_positions(h_.manager);
  EXPECT_EQ(plugin_host::plugin_store_get_number(*ctx.store, "__win_x"), 420);
  EXPECT_EQ(plugin_host::plugin_store_get_number(*ctx.store, "__win_y"), 260);
  // Moved again and unloaded before the next save: unloading stores it.
  x_.run({"xdotool", "windowmove", "--sync", id, "100", "120"});
  frames(5);

  // Neither the game nor this program in front: hidden, unless always on top.
  frames(3, false);
  EXPECT_FALSE(shown_);
  EXPECT_EQ(map_state(id), "IsUnMapped");
  // Set on the context directly; the next frames pick it up and show the window again although
  // nothing of ours is in front.
  ctx.window.always_on_top = true;
  frames(3, false);
  EXPECT_EQ(map_state(id), "IsViewable");

  // The test takes its own hold on the store before stopping the plugin, since the values are read
  // after stop_plugin.
  auto store = ctx.store;
  stop_plugin(*find_plugin(h_.manager, "demo"));
  EXPECT_EQ(plugin_host::plugin_store_get_number(*store, "__win_x"), 100);
  EXPECT_EQ(plugin_host::plugin_store_get_number(*store, "__win_y"), 120);
  // Stopping the plugin does not by itself remove the native window here; the pass gets frames to
  // notice that the plugin is gone.
  frames(2);
  EXPECT_EQ(windows_.window_of("demo"), nullptr) << "a plugin without a Lua state has no window";
  EXPECT_TRUE(window_id("Demo Panel").empty());
}

TEST_F(PluginWindowPass, ANativeWindowIsMadeOnlyOnceThePluginShowsOne) {
  h_.add_plugin("quiet", "return {}");
  h_.add_plugin("later", R"(return { on_window = function(ui) ui.label("inside") end })");
  h_.load({"quiet", "later"});
  frames(3);
  EXPECT_FALSE(shown_);
  // "quiet" has no on_window and "later" has one but has not opened its window; neither is enough
  // for a native window.
  EXPECT_EQ(windows_.window_of("quiet"), nullptr);
  EXPECT_EQ(windows_.window_of("later"), nullptr);

  // Opened while neither the game nor this program is in front: still none.
  lua_api::PluginHostContext& ctx = h_.context("later");
  // The state is written straight into the context, standing in for a script's call to open the
  // window.
  ctx.window.open = true;
  ctx.window.title = "Later Panel";
  frames(2, false);
  EXPECT_EQ(windows_.window_of("later"), nullptr);
  // frames counts as focused unless told otherwise, so this is the first pass in which the open
  // window may show, and the first that creates it.
  frames(3);
  EXPECT_TRUE(shown_);
  ASSERT_NE(windows_.window_of("later"), nullptr);
  EXPECT_FALSE(window_id("Later Panel").empty());
  EXPECT_EQ(windows_.window_of("quiet"), nullptr);

  stop_plugin(*find_plugin(h_.manager, "later"));
  frames(2);
  EXPECT_EQ(windows_.window_of("later"), nullptr);
  EXPECT_TRUE(window_id("Later Panel").empty());
}

TEST_F(PluginWindowPass, TheCloseButtonClosesTheWindow) {
  h_.add_plugin("demo", R"(return {
    on_load = function() vostel.window.open({ title = "Closable", width = 200, height = 100, close_button = true }) end,
    on_tick = function() vostel.log(vostel.window.is_open()) end })", "Demo");
  test::write_file(h_.plugins_dir() / "config" / "demo" / "settings.toml", "__win_x = 300\n__win_y = 200\n");
  h_.load({"demo"});
  frames(10);
  std::string id = window_id("Closable");
  ASSERT_FALSE(id.empty());
  // The "×" sits at the title bar's right end; the bar itself moves the window.
  x_.run({"xdotool", "mousemove", "--window", id, "181", "19", "click", "1"});
  frames(10);
  EXPECT_EQ(map_state(id), "IsUnMapped");
  // An empty result means the callback raised no error. The callback logs is_open, which proves
  // that the click changed the state the script sees and not just the native window.
  EXPECT_FALSE(call_plugin_callback(*find_plugin(h_.manager, "demo"), "on_tick"));
  EXPECT_THAT(h_.lines(), ::testing::ElementsAre("[Demo] Boolean(false)"));
}

TEST_F(PluginWindowPass, ShowingTheWindowLeavesTheFocusWhereItWas) {
  h_.add_plugin("demo", R"(return {
    on_load = function() vostel.window.open({ title = "Focus Panel", width = 200, height = 100 }) end })", "Demo");
  h_.load({"demo"});
  frames(10);
  std::string id = window_id("Focus Panel");
  // Hidden while another program is in front, shown when this one comes back.
  frames(3, false);
  EXPECT_EQ(map_state(id), "IsUnMapped");
  std::string main_id = window_id("main");
  // The main window is made active before the plugin window shows again, so a change of the active
  // window afterwards can only come from showing it.
  x_.run({"xdotool", "windowactivate", "--sync", main_id});
  frames(10, true);
  EXPECT_EQ(map_state(id), "IsViewable");
  std::string active = x_.run({"xdotool", "getactivewindow"}).output;
  // xdotool ends its output with a newline, which window_id had cut from main_id.
  EXPECT_EQ(active, main_id + "\n") << "the plugin window " << id << " took the focus";
}

TEST_F(PluginWindowPass, APromptOfTheMainWindowPutsPluginWindowsBelowIt) {
  // The handle is global to the process, so it is cleared at the end of the test; main_ is
  // destroyed with the fixture and must not stay registered.
  events::set_main_window_handle(main_.window);
  h_.add_plugin("demo", R"(return {
    on_load = function() vostel.window.open({ title = "Prompt Panel", width = 200, height = 100 }) end })",
                "Demo");
  h_.load({"demo"});
  frames(10);
  std::string id = window_id("Prompt Panel");
  std::string main_id = window_id("main");
  ASSERT_FALSE(id.empty());
  ASSERT_FALSE(main_id.empty());
  // Asks the window manager's own record of the window, the state property, rather than the flags
  // SDL holds.
  auto above = [&] {
    return x_.run({"xprop", "-id", id, "_NET_WM_STATE"}).output.find("_NET_WM_STATE_ABOVE") != std::string::npos;
  };
  // The windows from the bottom up, as decimal ids.
  auto plugin_is_below_main = [&] {
    std::string stacking = x_.run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).output;
    // xdotool prints ids in decimal and xprop in hexadecimal: 4194307 has to become 0x400003
    // before it can be found in the list.
    auto hex = [](const std::string& decimal) {
      std::ostringstream out;
      out << "0x" << std::hex << std::stoul(decimal);
      return out.str();
    };
    auto plugin_at = stacking.find(hex(id));
    auto main_at = stacking.find(hex(main_id));
    // The list runs from the bottom up, so the smaller text offset is the lower window. Both ids
    // must be present, or a missing one would pass for an order.
    return plugin_at != std::string::npos && main_at != std::string::npos && plugin_at < main_at;
  };
  // The window manager restacks in its own time, so each try runs another frame and asks again.
  // This first wait sets the starting point: above the others and not below the main window.
  EXPECT_TRUE(test::eventually([&] {
    frames(1);
    return above() && !plugin_is_below_main();
  }));

  PluginWindowFrame prompt;
  prompt.main_window_prompt = true;
  auto prompt_frames = [&] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) windows_.handle_event(e);
    windows_.run(h_.manager, prompt);
  };
  EXPECT_TRUE(test::eventually([&] {
    // Both conditions are needed: losing the above state alone could still leave the plugin window
    // over the main one.
    prompt_frames();
    return !above() && plugin_is_below_main();
  })) << x_.run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}).output;
  // The prompt closed: the window is above others again.
  EXPECT_TRUE(test::eventually([&] {
    frames(1);
    return above();
  }));
  events::set_main_window_handle(nullptr);
}

}  // namespace
}  // namespace vk::plugins
