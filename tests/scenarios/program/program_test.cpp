// The program itself under a private X server with a window manager, driven
// as a user would: xdotool for input, xwininfo for the window, a screenshot.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <thread>

#include "config/config_io.h"

#include "support/child_process.h"
#include "support/stats_api_server.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "runtime");
  }
  test::EnvChanges env() const {
    return test::program_env(dir_.path());
  }
  std::unique_ptr<test::ChildProcess> start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), VK_PROGRAM_PATH);
    return std::make_unique<test::ChildProcess>(std::move(args), env());
  }
  std::string log() const { return test::program_log(dir_.path()); }
  // The id of the window titled exactly "Vostel Kova"; empty until it shows.
  std::vector<std::string> windows(const test::XServer& x) const {
    auto r = x.run({"xdotool", "search", "--onlyvisible", "--name", "^Vostel Kova$"});
    std::vector<std::string> ids;
    std::istringstream in(r.output);
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
  }
  std::string wait_for_window(const test::XServer& x, test::ChildProcess& program) {
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline && program.running()) {
      auto ids = windows(x);
      if (!ids.empty()) return ids.front();
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "no window; log:\n" << log() << "\nstderr:\n" << program.errors();
    return {};
  }
  bool wait_for_log(std::string_view text, std::chrono::seconds limit = 60s) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Ends the program as a user would: the window manager's close (Alt+F4 in
  // its default bindings) or SIGTERM; its exit status, none when it hangs.
  std::optional<int> end_program(const test::XServer& x, test::ChildProcess& program, const std::string& id,
                                 bool close_button) const {
    if (close_button) {
      x.run({"xdotool", "windowactivate", "--sync", id});
      x.run({"xdotool", "key", "alt+F4"});
    } else {
      ::kill(program.pid(), SIGTERM);
    }
    return program.wait_for(60s);
  }
  static std::string geometry_line(const std::string& info, std::string_view key) {
    auto at = info.find(key);
    if (at == std::string::npos) return {};
    auto end = info.find('\n', at);
    return info.substr(at + key.size(), end - at - key.size());
  }

  test::TempDir dir_;
};

TEST_F(Program, WindowOpensWithTheTabsAndEchoesTypedCommands) {
  test::XServer x({.window_manager = true});
  test::write_file(dir_ / "data" / "config.toml", "[window]\nwidth = 600\nheight = 400\n");
  auto program = start();
  std::string id = wait_for_window(x, *program);
  ASSERT_FALSE(id.empty());
  // A click reaches the UI once it has laid out a frame.
  ASSERT_TRUE(wait_for_log("first frame presented"));

  // A saved 600 x 400 opens at the smallest opening size.
  auto info = x.run({"xwininfo", "-id", id}).output;
  EXPECT_EQ(geometry_line(info, "  Width: "), "760") << info;
  EXPECT_EQ(geometry_line(info, "  Height: "), "520") << info;

  // The command input sits at the bottom of the Console tab.
  x.run({"xdotool", "mousemove", "--window", id, "380", "493", "click", "1"});
  std::this_thread::sleep_for(300ms);
  x.run({"xdotool", "type", "--delay", "30", "hello world"});
  x.run({"xdotool", "key", "Return"});
  // What follows Enter at once is not lost while the field takes the focus back.
  x.run({"xdotool", "type", "--delay", "30", "second"});
  x.run({"xdotool", "key", "Return"});
  EXPECT_TRUE(wait_for_log(" console: > hello world\n")) << log();
  EXPECT_TRUE(wait_for_log(" console: > second\n")) << log();
  x.run({"xdotool", "type", "--delay", "30", "pl"});
  std::this_thread::sleep_for(1s);

  // Kept for a person to look at: the four tabs, the echoes, the suggestions for "pl".
  fs::path shot = fs::path(VK_BINARY_DIR) / "ui-console.png";
  auto r = x.run({"import", "-window", "root", shot.string()});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_GT(fs::file_size(shot), 1000u);

  // Tab completes to what the suggestions share.
  x.run({"xdotool", "key", "Tab"});
  x.run({"xdotool", "key", "Return"});
  EXPECT_TRUE(wait_for_log(" console: > plugin\n")) << log();

  EXPECT_EQ(program->stop(), 0) << program->errors();
}

// A click on a console suggestion puts it into the input line, which then
// runs it on Enter.
TEST_F(Program, AClickedSuggestionReplacesTheInputLine) {
  test::XServer x({.window_manager = true});
  test::write_file(dir_ / "data" / "config.toml", "[window]\nwidth = 760\nheight = 520\n");
  auto program = start();
  std::string id = wait_for_window(x, *program);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_log("first frame presented"));

  // "p" lists four suggestions; with the input line at the window's foot
  // they stand above it, "plugins list" the lowest. Its row is
  // fingerprinted before and after typing: the list shows once it changes.
  const int entry_x = 60, entry_y = 471;
  auto entry_row = [&] {
    std::string crop = "100x8+" + std::to_string(entry_x - 40) + "+" + std::to_string(entry_y - 4);
    return x.run({"import", "-window", id, "-crop", crop, "+repage", "-format", "%#", "info:"}).output;
  };
  std::string without_list = entry_row();
  ASSERT_FALSE(without_list.empty());
  x.run({"xdotool", "mousemove", "--window", id, "380", "493", "click", "1"});
  x.run({"xdotool", "type", "p"});
  ASSERT_TRUE(test::eventually([&] { return entry_row() != without_list; }, 60s, 50ms)) << log();
  fs::path shot = fs::path(VK_BINARY_DIR) / "ui-console-suggestions.png";
  EXPECT_EQ(x.run({"import", "-window", "root", shot.string()}).status, 0);

  x.run({"xdotool", "mousemove", "--window", id, std::to_string(entry_x), std::to_string(entry_y), "click", "1"});
  // Enter until the line is run: the field takes the focus back in a frame
  // after the click, and an Enter before that reaches no field.
  EXPECT_TRUE(test::eventually(
      [&] {
        x.run({"xdotool", "key", "Return"});
        return wait_for_log(" console: > ", 1s);
      },
      60s))
      << log();
  EXPECT_TRUE(wait_for_log(" console: > plugins list\n")) << log();
  EXPECT_EQ(log().find(" console: > p\n"), std::string::npos) << log();
  EXPECT_EQ(program->stop(), 0) << program->errors();
}

// The Stats API file is read before plugins load: a launch-log probe a
// plugin starts in on_load asks the configured port.
TEST_F(Program, ALaunchLogProbeFromOnLoadAsksTheConfiguredPort) {
  test::XServer x;
  test::StatsStreamServer stats_api([](int, int) { return false; });
  fs::path ini = dir_ / "DefaultStatsAPI.ini";
  test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPort=" + std::to_string(stats_api.port()) +
                            "\nPacketSendRate=20\n");
  test::write_file(dir_ / "data" / "config.toml",
                   "[settings]\nstatsapi_path = \"" + ini.string() + "\"\n[plugins]\nprobe = true\n");
  // A snapshot probes only with a log to read: the one in the Documents folder of the private home.
  test::write_file(dir_ / "home/Documents/My Games/Rocket League/TAGame/Logs/Launch.log",
                   test::read_file(test::fixture("launch_log/offline_match.log")));
  test::write_file(dir_ / "data" / "plugins" / "probe" / "plugin.toml", "name = \"Probe\"\nentry = \"main.lua\"\n");
  test::write_file(dir_ / "data" / "plugins" / "probe" / "main.lua",
                   "local said = false\n"
                   "return { on_load = function() vostel.parse_launch_log_async(true) end,\n"
                   "  on_tick = function()\n"
                   "    local r = vostel.launch_log_result('launchlog:true')\n"
                   "    if said or type(r) ~= 'table' then return end\n"
                   "    said = true\n"
                   "    vostel.log('stats api available: ' .. tostring(r.stats_api_available))\n"
                   "  end }\n");
  auto program = start();
  ASSERT_TRUE(wait_for_log("[Probe] stats api available: ", 90s)) << log();
  EXPECT_TRUE(wait_for_log("[Probe] stats api available: true")) << log();
  EXPECT_FALSE(stats_api.requests().empty());
  EXPECT_EQ(program->stop(), 0) << program->errors();
}

TEST_F(Program, SecondLaunchBringsTheFirstToTheFrontAndExits) {
  test::XServer x({.window_manager = true});
  auto first = start();
  std::string id = wait_for_window(x, *first);
  ASSERT_FALSE(id.empty());
  x.run({"xdotool", "windowminimize", "--sync", id});

  auto second = start();
  auto status = second->wait_for(60s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << second->errors();
  EXPECT_EQ(windows(x).size(), 1u) << "the second launch opened no window";

  std::string text = log();
  auto warning = text.find(
      "warning vostel_kova::winutil: another Vostel Kova instance is already running; this launch will exit without "
      "initializing graphics");
  EXPECT_NE(warning, std::string::npos) << text;
  // Both launches wrote their start-up line to the same file.
  size_t starts = 0;
  for (auto at = text.find("main window rendering mode"); at != std::string::npos;
       at = text.find("main window rendering mode", at + 1)) {
    ++starts;
  }
  EXPECT_EQ(starts, 2u) << text;

  // The first window is restored and active again.
  bool restored = false;
  for (int i = 0; i < 50 && !restored; ++i) {
    restored = x.run({"xwininfo", "-id", id}).output.find("Map State: IsViewable") != std::string::npos &&
               x.run({"xdotool", "getactivewindow"}).output == id + "\n";
    if (!restored) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(restored);
}

TEST_F(Program, ASecondLaunchShowsAHiddenWindow) {
  test::XServer x({.window_manager = true});
  test::write_file(dir_ / "data" / "config.toml", "[settings]\nstart_in_tray = true\n");
  auto first = start();
  // The first instance listens for later starts once it is up.
  ASSERT_TRUE(test::eventually(
      [&] { return fs::exists(dir_ / "runtime" / "vostel_KovaSingleInstanceMutex_v1.sock") || !first->running(); },
      90s));
  ASSERT_TRUE(first->running()) << log();
  EXPECT_TRUE(windows(x).empty()) << "starts hidden";

  auto status = test::run_program({VK_PROGRAM_PATH}, env(), 60s).status;
  EXPECT_EQ(status, 0);
  std::string id = wait_for_window(x, *first);
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(test::eventually([&] { return x.run({"xdotool", "getactivewindow"}).output == id + "\n"; }));
  EXPECT_EQ(first->stop(), 0) << first->errors();
}

TEST_F(Program, ClosingTheWindowAndSigtermSaveTheSizeAndExitWithZero) {
  for (bool close_button : {true, false}) {
    SCOPED_TRACE(close_button ? "close button" : "SIGTERM");
    test::XServer x({.window_manager = true});
    std::filesystem::remove(dir_ / "data" / "vostel-kova.log");
    test::write_file(dir_ / "data" / "config.toml", "[window]\nwidth = 600\nheight = 400\n");
    auto program = start();
    std::string id = wait_for_window(x, *program);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(wait_for_log("first frame presented"));
    auto status = end_program(x, *program, id, close_button);
    ASSERT_TRUE(status) << log();
    EXPECT_EQ(*status, 0) << program->errors();
    // The size the window really had, which is the smallest opening size.
    config::Config saved = config::load_config(dir_ / "data");
    EXPECT_EQ(saved.window.width, 760u);
    EXPECT_EQ(saved.window.height, 520u);
    EXPECT_NE(log().find("handling quit request on UI thread"), std::string::npos) << log();
    if (!close_button) {
      EXPECT_NE(log().find("quit requested by SIGTERM"), std::string::npos) << log();
    }
  }
}

TEST_F(Program, PluginsRunFromStartAndAreUnloadedOnceWhenTheProgramEnds) {
  fs::path unloads = dir_ / "unloads.txt";
  fs::path ticks = dir_ / "ticks.txt";
  test::write_file(dir_ / "data" / "plugins" / "farewell" / "plugin.toml", "name = \"Farewell\"\nentry = \"main.lua\"\n");
  test::write_file(dir_ / "data" / "plugins" / "farewell" / "main.lua",
                   "local function append(path, text) local f = assert(io.open(path, 'a')) f:write(text) f:close() end\n"
                   "return { on_load = function() vostel.log('ready') end,\n"
                   "  on_tick = function() append([[" + ticks.string() + "]], 't') end,\n"
                   "  on_unload = function() append([[" + unloads.string() + "]], 'unloaded\\n') end }\n");
  for (bool close_button : {true, false}) {
    SCOPED_TRACE(close_button ? "close button" : "SIGTERM");
    test::XServer x({.window_manager = true});
    fs::remove(dir_ / "data" / "vostel-kova.log");
    fs::remove(unloads);
    fs::remove(ticks);
    test::write_file(dir_ / "data" / "config.toml", "[window]\nwidth = 600\nheight = 400\n[plugins]\nfarewell = true\n");
    auto program = start();
    std::string id = wait_for_window(x, *program);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(wait_for_log("[Farewell] ready")) << log();
    // The idle frames tick it about every 500 ms.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline && (!fs::exists(ticks) || test::read_file(ticks).size() < 2)) {
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(fs::exists(ticks) && test::read_file(ticks).size() >= 2) << log();

    // The console lists it.
    x.run({"xdotool", "mousemove", "--window", id, "380", "493", "click", "1"});
    x.run({"xdotool", "type", "--delay", "30", "plugins list"});
    x.run({"xdotool", "key", "Return"});
    EXPECT_TRUE(wait_for_log("[Console] Farewell v1.0 [enabled]")) << log();

    auto status = end_program(x, *program, id, close_button);
    ASSERT_TRUE(status) << log();
    EXPECT_EQ(*status, 0) << program->errors();
    ASSERT_TRUE(fs::exists(unloads)) << log();
    EXPECT_EQ(test::read_file(unloads), "unloaded\n");
  }
}

TEST_F(Program, TheHotkeyHidesAndShowsTheWindowWhileItOrNothingIsInFront) {
  test::XServer x({.window_manager = true});
  auto program = start();
  std::string id = wait_for_window(x, *program);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_log("first frame presented"));
  auto map_state = [&] { return geometry_line(x.run({"xwininfo", "-id", id}).output, "  Map State: "); };
  auto press_f2 = [&] {
    // Held long enough for the watcher's 10 ms polling to see it.
    x.run({"xdotool", "keydown", "F2"});
    std::this_thread::sleep_for(150ms);
    x.run({"xdotool", "keyup", "F2"});
  };
  auto becomes = [&](std::string_view state) {
    for (int i = 0; i < 100; ++i) {
      if (map_state() == state) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  x.run({"xdotool", "windowactivate", "--sync", id});
  press_f2();
  EXPECT_TRUE(becomes("IsUnMapped")) << log();
  // Hidden, the window left nothing in front: the hotkey still works.
  press_f2();
  EXPECT_TRUE(becomes("IsViewable")) << log();

  // Another program in front: the press is ignored (the default restricts the hotkey).
  test::ChildProcess other({"xmessage", "-center", "another program"});
  for (int i = 0; i < 100; ++i) {
    auto active = x.run({"xdotool", "getactivewindow"}).output;
    if (!active.empty() && active != id + "\n") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(wait_for_log("window visibility transition complete hidden=false"));
  press_f2();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(map_state(), "IsViewable");
  // The ignored press gave its claim back: once the other program is gone, the hotkey works again.
  other.stop();
  press_f2();
  EXPECT_TRUE(becomes("IsUnMapped")) << log();
  EXPECT_EQ(program->stop(), 0) << program->errors();
}

// start_in_tray keeps the window hidden at start unless the command line says
// --safe-rendering (exactly; other arguments around it do not matter).
TEST_F(Program, SafeRenderingOnTheCommandLineShowsTheWindowAtStart) {
  test::XServer x({.window_manager = true});
  test::write_file(dir_ / "data" / "config.toml", "[settings]\nstart_in_tray = true\n");
  auto safe = start({"extra", "--safe-rendering"});
  ASSERT_FALSE(wait_for_window(x, *safe).empty());
  ASSERT_TRUE(wait_for_log("first frame presented")) << log();
  EXPECT_NE(log().find("main window rendering mode safe_rendering=true"), std::string::npos) << log();
  EXPECT_NE(log().find("main window startup settings hidden=false"), std::string::npos) << log();
  EXPECT_EQ(safe->stop(), 0) << safe->errors();

  fs::remove(dir_ / "data" / "vostel-kova.log");
  auto tray = start({"--safe-rendering=1"});
  ASSERT_TRUE(wait_for_log("first frame presented")) << log();
  EXPECT_NE(log().find("main window rendering mode safe_rendering=false"), std::string::npos) << log();
  EXPECT_NE(log().find("main window startup settings hidden=true"), std::string::npos) << log();
  EXPECT_TRUE(windows(x).empty());
  EXPECT_EQ(tray->stop(), 0) << tray->errors();
}

// One pixel of the window as "#RRGGBB..." (ImageMagick's text form).
std::string pixel(const test::XServer& x, const std::string& id, int px, int py) {
  auto r = x.run({"import", "-window", id, "-crop", "1x1+" + std::to_string(px) + "+" + std::to_string(py), "txt:-"});
  // Past the header line, which starts with '#' too.
  auto at = r.output.find(" #");
  return at == std::string::npos ? std::string() : r.output.substr(at + 1, 7);
}

// Clicks at (cx, cy), moves the pointer out of the way, and waits until the
// pixel at (wx, wy) shows that the frame after the click is on screen.
bool click_and_see(const test::XServer& x, const std::string& id, int cx, int cy, int wx, int wy) {
  std::string before = pixel(x, id, wx, wy);
  x.run({"xdotool", "mousemove", "--window", id, std::to_string(cx), std::to_string(cy), "click", "1"});
  x.run({"xdotool", "mousemove", "--window", id, "700", "500"});
  return test::eventually([&] { return pixel(x, id, wx, wy) != before; }, 60s, 100ms);
}

TEST_F(Program, StartHiddenTickedInTheSystemSectionHidesTheNextStart) {
  test::XServer x({.window_manager = true});
  // A Stats API file that needs no notice, so nothing covers the page.
  fs::path ini = dir_ / "DefaultStatsAPI.ini";
  test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\n");
  test::write_file(dir_ / "data" / "config.toml",
                   "[window]\nwidth = 760\nheight = 520\n[settings]\nstatsapi_path = \"" + ini.string() + "\"\n");
  auto program = start();
  std::string id = wait_for_window(x, *program);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_log("first frame presented"));

  // Settings (its sub-tab lights up), System (its first check box appears), then
  // Start Hidden, the second row.
  ASSERT_TRUE(click_and_see(x, id, 94, 15, 60, 38));
  ASSERT_TRUE(click_and_see(x, id, 40, 107, 482, 100));
  x.run({"xdotool", "mousemove", "--window", id, "482", "125", "click", "1"});
  EXPECT_TRUE(test::eventually([&] {
    return test::read_file(dir_ / "data" / "config.toml").find("start_in_tray = true") != std::string::npos;
  }, 60s, 50ms)) << log();

  // Kept for a person to look at: the About page.
  ASSERT_TRUE(click_and_see(x, id, 203, 15, 195, 15));
  fs::path shot = fs::path(VK_BINARY_DIR) / "ui-about.png";
  auto r = x.run({"import", "-window", "root", shot.string()});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(program->stop(), 0) << program->errors();

  fs::remove(dir_ / "data" / "vostel-kova.log");
  auto hidden = start();
  ASSERT_TRUE(wait_for_log("first frame presented")) << log();
  EXPECT_NE(log().find("main window startup settings hidden=true"), std::string::npos) << log();
  EXPECT_TRUE(windows(x).empty());
  EXPECT_EQ(hidden->stop(), 0) << hidden->errors();
}

TEST_F(Program, SetKeybindThenF5MakesF5TheMenuToggleKey) {
  test::XServer x({.window_manager = true});
  fs::path ini = dir_ / "DefaultStatsAPI.ini";
  test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\n");
  test::write_file(dir_ / "data" / "config.toml",
                   "[window]\nwidth = 760\nheight = 520\n[settings]\nstatsapi_path = \"" + ini.string() + "\"\n");
  auto program = start();
  std::string id = wait_for_window(x, *program);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_log("first frame presented"));

  // Settings opens on the Interface section; "Set Keybind" turns into the
  // greyed "Listening..." once the capture runs.
  ASSERT_TRUE(click_and_see(x, id, 94, 15, 60, 38));
  ASSERT_TRUE(click_and_see(x, id, 425, 106, 385, 98)) << log();
  // A key already down when the capture began is waited out, so a press that
  // came too early is let go and made again.
  constexpr std::string_view kBound = "[Console] Menu toggle keybind updated to: F5";
  bool bound = false;
  for (int attempt = 0; attempt < 3 && !bound; ++attempt) {
    x.run({"xdotool", "keydown", "F5"});
    bound = wait_for_log(kBound, 3s);
    x.run({"xdotool", "keyup", "F5"});
  }
  EXPECT_TRUE(bound) << log();
  EXPECT_EQ(config::load_config(dir_ / "data").settings.hotkey, "f5");
  EXPECT_EQ(program->stop(), 0) << program->errors();
}

TEST_F(Program, AnUnopenableSingleInstanceGuardIsSaidOnStandardErrorWithStatusOne) {
  const fs::path lock = dir_ / "runtime" / "vostel_KovaSingleInstanceMutex_v1.lock";
  struct Case {
    std::string name;
    std::function<void()> plant;
  } cases[] = {
      {"folder", [&] { fs::create_directories(lock / "inside"); }},
      {"link", [&] { fs::create_symlink(dir_ / "elsewhere", lock); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lock);
    c.plant();
    auto r = test::run_program({VK_PROGRAM_PATH}, env(), 60s);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.errors.starts_with("Error: could not open the single-instance guard: " + lock.string())) << r.errors;
  }
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
}

TEST_F(Program, WithoutADisplayItSaysErrorAndExitsWithOne) {
  auto e = env();
  e.push_back({"DISPLAY", std::nullopt});
  e.push_back({"WAYLAND_DISPLAY", std::nullopt});
  e.push_back({"SDL_VIDEODRIVER", std::nullopt});
  auto r = test::run_program({VK_PROGRAM_PATH}, e, 60s);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.errors.starts_with("Error: ")) << r.errors;
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

// A configured theme that does not apply gives way to "Dark", which is saved;
// a theme that applies paints the page with its panel fill.
TEST_F(Program, ConfiguredThemeFallsBackToDarkOrPaintsThePage) {
  test::XServer x({.window_manager = true});
  test::write_file(dir_ / "data" / "config.toml", "[settings]\ntheme = \"Nope\"\n");
  {
    auto program = start();
    std::string id = wait_for_window(x, *program);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(wait_for_log("first frame presented")) << log();
    EXPECT_EQ(config::load_config(dir_ / "data").settings.theme, "Dark");
    ASSERT_EQ(end_program(x, *program, id, false), 0);
  }
  std::filesystem::remove(dir_ / "data" / "vostel-kova.log");
  test::write_file(dir_ / "data" / "themes" / "Red.toml",
                   "schema_version = 2\nfont = \"barlow-medium\"\n[colors]\npanel_bg = \"#C03020\"\n"
                   "[typography]\nbody = 16\n");
  test::write_file(dir_ / "data" / "config.toml", "[settings]\ntheme = \"Red\"\nwindow_opacity = 1.0\n");
  auto program = start();
  std::string id = wait_for_window(x, *program);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for_log("first frame presented")) << log();
  auto page_pixel = [&] {
    auto r = x.run({"import", "-window", id, "-crop", "1x1+700+500", "-depth", "8", "txt:-"});
    auto at = r.output.find(" #");
    return at == std::string::npos ? std::string() : r.output.substr(at + 1, 7);
  };
  EXPECT_TRUE(test::eventually([&] { return page_pixel() == "#C03020"; }, 60s, 100ms)) << page_pixel();
  EXPECT_EQ(config::load_config(dir_ / "data").settings.theme, "Red");
  EXPECT_EQ(end_program(x, *program, id, false), 0);
}

}  // namespace
}  // namespace vk
