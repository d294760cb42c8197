// The console's own commands on the application object without a window:
// the help text, the state report, the web view's state and clearing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "events/process_values.h"
#include "shell/console_commands.h"
#include "shell/kova_app.h"
#include "shell/overlay_frame.h"
#include "support/test_support.h"
#include "support/windowless_app.h"

namespace vk::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets its own application on its own empty folder, so neither files nor console lines
// carry over from one test to the next.
class ConsoleCommands : public ::testing::Test {
 protected:
  void SetUp() override { app_ = test::windowless_app(dir_.path()); }

  // Returns just the lines the command added: it notes the line count first and copies from there
  // to the end. This holds only for commands that append. One that empties the scroll-back would
  // leave the noted start beyond the end, which is why the clear test runs its command directly.
  std::vector<std::string> command(std::string_view text) {
    size_t before = app_->console.lines().size();
    run_console_command(*app_, text);
    return {app_->console.lines().begin() + static_cast<std::ptrdiff_t>(before), app_->console.lines().end()};
  }

  // Members are destroyed in reverse order, so the application goes first, while its folder and
  // the log capture still exist. Keep app_ last.
  test::LogCapture log_;
  test::TempDir dir_;
  std::unique_ptr<KovaApp> app_;
};

TEST_F(ConsoleCommands, HelpInAnyCaseWithExtraWordsGivesTheFourteenLines) {
  EXPECT_THAT(command("HELP me"),
              ElementsAre("[Console] Vostel Kova Commands:", "  help                 - shows this list of commands",
                          "  info                 - info about the current build & state",
                          "  server               - shows information about the connected server",
                          "  webview              - state of the overlay webview",
                          "  clear                - clears the console output",
                          "  plugins list         - lists all plugins in the plugins folder",
                          "  plugin load <name>   - load a disabled plugin",
                          "  plugin reload <name> - reload an enabled plugin",
                          "  plugin unload <name> - unloads an enabled plugin",
                          "  cvar <name>          - gets a registered plugin cvar",
                          "  cvar <name> <value>  - sets a cvar (quote string values)",
                          "  quit                 - force kills the Rocket League process",
                          "  restart              - restarts Rocket League through Steam or Epic"));
}

TEST_F(ConsoleCommands, InfoReportsVersionFolderPluginsAndTheStatsApiPortOfTheSettingsFile) {
  test::write_file(dir_ / "plugins/one/plugin.toml", "name = \"One\"\nentry = \"main.lua\"\nversion = \"1\"\n");
  test::write_file(dir_ / "plugins/one/main.lua", "return {}");
  app_->plugins = plugins::plugin_manager_new(app_->plugins_dir, app_->ui_tx, "2.2.7");
  plugins::load_all_plugins(app_->plugins, app_->config);
  test::write_file(dir_ / "DefaultStatsAPI.ini", "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=30\nPort=50000\n");
  app_->config.settings.statsapi_path = (dir_ / "DefaultStatsAPI.ini").string();
  // The settings file and its path must both be in place before this check, so that it can find
  // port 50000.
  app_->game.check_stats_api_settings();

  EXPECT_THAT(
      command("info"),
      ElementsAre("[Console] Vostel Kova Version: 2.2.7", "[Console] Active Base Directory: " + dir_.path().string(),
                  "[Console] Registered Plugins In Cache: 1",
                  "[Console] StatsAPI: 127.0.0.1:50000 | game running: false | port open: false | "
                  "listener connected: false"));

  // Setting the two flags by hand stands in for a running game and an open port. The listener
  // state is separate from both and stays false.
  app_->game.rl_open = true;
  app_->game.api_open = true;
  EXPECT_EQ(command("Info").back(),
            "[Console] StatsAPI: 127.0.0.1:50000 | game running: true | port open: true | listener connected: false");
}

TEST_F(ConsoleCommands, WebviewSaysWhyThereAreNoPagesOrTheHostsState) {
  EXPECT_THAT(command("webview"), ElementsAre("[Console] Overlay webview: no WebView2 runtime, overlays are off"));
  // The flag is shared by the whole process, so a guard sets it and puts it back to false however
  // the test is left. Otherwise later tests in the same process would see a runtime.
  struct RuntimeFound {
    RuntimeFound() { events::webview_runtime_found().store(true); }
    ~RuntimeFound() { events::webview_runtime_found().store(false); }
  } runtime;
  EXPECT_THAT(command("webview"), ElementsAre("[Console] Overlay webview: not built, no plugin uses the overlay"));
  // Nothing creates no-host in the temporary folder, so starting it must fail. The text after the
  // last colon is the failure's own reason, hence the check of the beginning only.
  app_->overlay->webview_host = webview::WebViewHost::open_webview_environment(
      webview::HostSetup{dir_ / "no-host", dir_.path(), "", nullptr, {}});
  EXPECT_THAT(command("webview"), ElementsAre(::testing::StartsWith(
                                      "[Console] Overlay webview: failed: could not start no-host: ")));
  // The failed host is still set here, so this also shows that an absent overlay window is
  // reported ahead of the host's state.
  app_->overlay->page_window_absent = true;
  EXPECT_THAT(command("webview"), ElementsAre("[Console] Overlay webview: no overlay window on this machine"));
}

TEST_F(ConsoleCommands, ClearLeavesAnEmptyScrollBack) {
  // A line is pushed first so that there is something to clear. The empty result also shows that
  // the command prints no confirmation.
  app_->console.push("> clear");
  run_console_command(*app_, "CLEAR");
  EXPECT_THAT(app_->console.lines(), IsEmpty());
}

TEST_F(ConsoleCommands, UnknownWordsAndShortPluginCommandsGetTheUnknownLine) {
  const std::string unknown =
      "[Console] Unknown command. Try: help, info, server, webview, cvar, clear, quit, restart, plugins list, plugin "
      "load|reload|unload <name>";
  // Near misses: a known word with letters attached, a group word without its action, an action
  // without its plugin name, and a word that is no synonym of quit. Each must give exactly one
  // line.
  for (std::string_view text : {"helpme", "plugins", "plugin load", "exit"}) {
    EXPECT_THAT(command(text), ElementsAre(unknown)) << text;
  }
}

}  // namespace
}  // namespace vk::shell
