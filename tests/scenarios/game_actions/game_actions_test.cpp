// The action button of the running program against a stand-in game: the
// program and the stand-in run in a PID namespace of their own (so ending
// "RocketLeague.exe" reaches only the stand-in), on a private X server with
// a window manager, with a stand-in URL opener on PATH.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "i18n/font_atlas.h"
#include "i18n/fonts.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/x_server.h"

namespace vk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Where the action button stands in the 760-point wide window: measured with
// the program's own fonts and the default style, from the row's right end.
struct ButtonLayout {
  float main_centre_x = 0;
  float drop_centre_x = 0;
  float row_y = 0;
};

ButtonLayout measure(const std::string& status, const std::string& label, bool split, float window_width) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  i18n::FontSet fonts = i18n::default_font_set();
  i18n::find_system_font_for_language(fonts);
  ImFont* body = i18n::add_font_family(*io.Fonts, fonts, i18n::FontFamily::proportional, 15.0f);
  io.Fonts->Build();
  const ImGuiStyle& style = ImGui::GetStyle();
  float status_width = body->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, status.c_str()).x;
  float label_width = body->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, label.c_str()).x + style.FramePadding.x * 2;
  float status_x = window_width - style.WindowPadding.x - status_width;
  float button = label_width + (split ? 24.0f : 0.0f);
  float button_x = status_x - style.ItemSpacing.x - button;
  ButtonLayout layout{button_x + label_width / 2, button_x + label_width + 12,
                      style.WindowPadding.y + (15.0f + style.FramePadding.y * 2) / 2};
  ImGui::DestroyContext(ctx);
  ImGui::SetCurrentContext(previous);
  return layout;
}

class GameActions : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "bin");
    test::write_file(dir_ / "bin/xdg-open",
                     "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (dir_ / "opened.txt").string() + "'\n");
    ::chmod((dir_ / "bin/xdg-open").c_str(), 0755);
  }
  test::EnvChanges env() const {
    const char* path = std::getenv("PATH");
    return {{"VOSTEL_BASE_DIR", (dir_ / "data").string()},
            {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
            {"HOME", (dir_ / "home").string()},
            {"XDG_CONFIG_HOME", (dir_ / "home/.config").string()},
            {"XDG_DATA_HOME", (dir_ / "home/.local/share").string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"VOSTEL_LANG", "en"},
            {"SPDLOG_LEVEL", "debug"},
            {"PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"ASAN_OPTIONS", "detect_leaks=0"}};
  }
  // The program, and the stand-in game when given, in a PID namespace of
  // their own; the namespace ends with the program.
  std::unique_ptr<test::ChildProcess> start(const fs::path& game = {}) {
    std::string script;
    if (!game.empty()) script += "'" + game.string() + "' 'Rocket League (64-bit, DX11, Cooked)' &\n";
    script += "'" + std::string(VK_PROGRAM_PATH) + "'\n";
    return std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"unshare", "--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c", script},
        env());
  }
  // Ends the program with SIGTERM, as the session would; the shell around
  // it in the namespace then ends with its status. The program is found
  // below the namespace's shell by its command line.
  std::optional<int> end_program(test::ChildProcess& outer) const {
    auto children = [](pid_t pid) {
      std::vector<pid_t> out;
      std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
      for (pid_t child; in >> child;) out.push_back(child);
      return out;
    };
    for (pid_t shell : children(outer.pid())) {
      for (pid_t child : children(shell)) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        std::string argv0;
        std::getline(cmdline, argv0, '\0');
        if (argv0 == VK_PROGRAM_PATH) ::kill(child, SIGTERM);
      }
    }
    return outer.wait_for(60s);
  }
  // The program with "Start Rocket League" and "Reload Plugins" offered while the game is closed.
  std::unique_ptr<test::ChildProcess> start_with_two_actions() {
    test::write_file(dir_ / "data/config.toml",
                     "[window]\nwidth = 760\nheight = 520\n"
                     "[[action_button.rocket_league_closed]]\naction = 'start_rocket_league'\nenabled = true\n"
                     "[[action_button.rocket_league_closed]]\naction = 'reload_plugins'\nenabled = true\n");
    return start();
  }
  // A 120 x 12 strip of the window centred at (cx, cy), as a fingerprint of its pixels.
  static std::string strip_fingerprint(const test::XServer& x, const std::string& id, float cx, float cy) {
    std::string crop = "120x12+" + std::to_string(static_cast<int>(cx) - 60) + "+" + std::to_string(static_cast<int>(cy) - 6);
    return x.run({"import", "-window", id, "-crop", crop, "+repage", "-format", "%#", "info:"}).output;
  }
  std::string log() const {
    fs::path p = dir_ / "data" / "vostel-kova.log";
    return fs::exists(p) ? test::read_file(p) : std::string();
  }
  std::string opened() const {
    return fs::exists(dir_ / "opened.txt") ? test::read_file(dir_ / "opened.txt") : std::string();
  }
  std::string find_window(const test::XServer& x, const std::string& title) const {
    auto r = x.run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::istringstream in(r.output);
    std::string id;
    in >> id;
    return id;
  }
  std::string wait_for_window(const test::XServer& x, test::ChildProcess& program, const std::string& title) {
    for (int i = 0; i < 900 && program.running(); ++i) {
      if (auto id = find_window(x, title); !id.empty()) return id;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "no window " << title << "; log:\n" << log() << "\nstderr:\n" << program.errors();
    return {};
  }
  bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = 60s) const {
    return test::eventually(done, limit, 50ms);
  }
  void click(const test::XServer& x, const std::string& id, float px, float py) const {
    x.run({"xdotool", "mousemove", "--window", id, std::to_string(static_cast<int>(px)),
           std::to_string(static_cast<int>(py)), "click", "1"});
  }

  test::TempDir dir_;
};

TEST_F(GameActions, TheSplitButtonOffersTheRestInItsMenu) {
  test::XServer x({.window_manager = true});
  auto program = start_with_two_actions();
  std::string id = wait_for_window(x, *program, "Vostel Kova");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for([&] { return log().find("first frame presented") != std::string::npos; }));

  ButtonLayout layout = measure("⌛ Waiting for Rocket League...", "Start Rocket League", true, 760);
  // The strip where the menu's entry will appear, fingerprinted before and
  // after the click: the menu is open once it changes.
  float entry_y = layout.row_y + 8 + 19;
  auto entry_strip = [&] { return strip_fingerprint(x, id, layout.main_centre_x, entry_y); };
  std::string closed = entry_strip();
  ASSERT_FALSE(closed.empty());
  click(x, id, layout.drop_centre_x, layout.row_y);
  ASSERT_TRUE(wait_for([&] { return entry_strip() != closed; }, 20s)) << log();
  // Kept for a person to look at: "Start Rocket League" with a menu holding only "Reload Plugins".
  fs::path shot = fs::path(VK_BINARY_DIR) / "ui-action-button-menu.png";
  auto r = x.run({"import", "-window", "root", shot.string()});
  EXPECT_EQ(r.status, 0) << r.errors;

  // The menu's one entry, right below the button, reloads the plugins; the
  // main half would have asked for the game folder instead.
  click(x, id, layout.main_centre_x, entry_y);
  EXPECT_TRUE(wait_for([&] { return log().find("[Core] Reloaded Plugins") != std::string::npos; }, 20s)) << log();
  EXPECT_EQ(log().find("[Core] Rocket League start"), std::string::npos) << log();
  EXPECT_EQ(end_program(*program), 0) << program->errors();
}

TEST_F(GameActions, EscapeClosesTheMenuWithoutAnAction) {
  test::XServer x({.window_manager = true});
  auto program = start_with_two_actions();
  std::string id = wait_for_window(x, *program, "Vostel Kova");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(wait_for([&] { return log().find("first frame presented") != std::string::npos; }));

  ButtonLayout layout = measure("⌛ Waiting for Rocket League...", "Start Rocket League", true, 760);
  float entry_y = layout.row_y + 8 + 19;
  auto entry_strip = [&] { return strip_fingerprint(x, id, layout.main_centre_x, entry_y); };
  std::string closed = entry_strip();
  ASSERT_FALSE(closed.empty());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    click(x, id, layout.drop_centre_x, layout.row_y);
    ASSERT_TRUE(wait_for([&] { return entry_strip() != closed; }, 20s)) << log();
    x.run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(wait_for([&] { return entry_strip() == closed; }, 20s)) << log();
  }
  // Closed, not merely hidden: a click where the entry stood reaches what
  // lies below it, and nothing was performed.
  click(x, id, layout.main_centre_x, entry_y);
  click(x, id, layout.drop_centre_x, layout.row_y);
  ASSERT_TRUE(wait_for([&] { return entry_strip() != closed; }, 20s)) << log();
  EXPECT_EQ(log().find("[Core] Reloaded Plugins"), std::string::npos) << log();
  EXPECT_EQ(log().find("[Core] Rocket League start"), std::string::npos) << log();
  EXPECT_EQ(end_program(*program), 0) << program->errors();
}

TEST_F(GameActions, RestartEndsTheStandInAndAsksSteamAndTheShownWindowStaysAboveTheGame) {
  test::XServer x({.window_manager = true});
  // A game installed in a Steam library.
  fs::path root = dir_ / "library/steamapps/common/rocketleague";
  fs::create_directories(root / "TAGame/Config");
  fs::create_directories(root / "Binaries/Win64");
  fs::path game = root / "Binaries/Win64/RocketLeague.exe";
  fs::copy_file(VK_STAND_IN_WINDOW, game);
  test::write_file(dir_ / "data/config.toml", "[window]\nwidth = 760\nheight = 520\n");

  auto program = start(game);
  std::string main = wait_for_window(x, *program, "Vostel Kova");
  std::string stand_in = wait_for_window(x, *program, "Rocket League \\(64-bit, DX11, Cooked\\)");
  ASSERT_FALSE(main.empty());
  ASSERT_FALSE(stand_in.empty());
  // The monitor found the game and took its folder.
  ASSERT_TRUE(wait_for([&] {
    return log().find("Rocket League starting") != std::string::npos ||
           test::read_file(dir_ / "data/config.toml").find("steamapps") != std::string::npos;
  })) << log();

  // Hidden by the hotkey, then shown again while the game has the focus: on top.
  auto press_f2 = [&] {
    x.run({"xdotool", "keydown", "F2"});
    std::this_thread::sleep_for(150ms);
    x.run({"xdotool", "keyup", "F2"});
  };
  auto map_state = [&] { return x.run({"xwininfo", "-id", main}).output; };
  x.run({"xdotool", "windowactivate", "--sync", main});
  press_f2();
  ASSERT_TRUE(wait_for([&] { return map_state().find("IsUnMapped") != std::string::npos; }, 20s)) << log();
  x.run({"xdotool", "windowactivate", "--sync", stand_in});
  // The program may not have seen the game's process yet and then ignores
  // the press as one over another program: press again after each refusal.
  auto refusals = [&] {
    std::string text = log();
    size_t n = 0;
    for (size_t at = text.find("menu hotkey ignored"); at != std::string::npos; at = text.find("menu hotkey ignored", at + 1)) ++n;
    return n;
  };
  bool shown = false;
  for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
    size_t before = refusals();
    press_f2();
    ASSERT_TRUE(wait_for([&] { return map_state().find("IsViewable") != std::string::npos || refusals() > before; }, 20s))
        << log();
    shown = map_state().find("IsViewable") != std::string::npos;
  }
  ASSERT_TRUE(shown) << log();
  EXPECT_TRUE(wait_for(
      [&] {
        return x.run({"xprop", "-id", main, "_NET_WM_STATE"}).output.find("_NET_WM_STATE_ABOVE") != std::string::npos;
      },
      20s))
      << x.run({"xprop", "-id", main, "_NET_WM_STATE"}).output;

  // "Restart Rocket League", the open list's only action: a plain button.
  ButtonLayout layout = measure("⌛ Rocket League starting...", "Restart Rocket League", false, 760);
  click(x, main, layout.main_centre_x, layout.row_y);
  EXPECT_TRUE(wait_for([&] { return log().find("[Core] Rocket League restart requested.") != std::string::npos; }))
      << log();
  EXPECT_EQ(opened(), "steam://rungameid/252950\n");
  EXPECT_TRUE(wait_for([&] { return find_window(x, "Rocket League \\(64-bit, DX11, Cooked\\)").empty(); }, 20s));
  EXPECT_EQ(end_program(*program), 0) << program->errors();
}

}  // namespace
}  // namespace vk
