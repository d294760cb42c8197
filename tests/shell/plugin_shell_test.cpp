// The plugin runtime inside the application object, without a window: the
// console's plugin commands, results routed by the event pump, the main
// window's visibility and the quit path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config_io.h"
#include "pages/main_window.h"
#include "shell/console_commands.h"
#include "shell/kova_app.h"
#include "shell/visibility.h"
#include "support/test_support.h"
#include "support/windowless_app.h"

namespace vk::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Commands and events go through the application's own logic, called frame by frame. app_ is
// declared after dir_ and log_ and so is destroyed before them: plugins unloaded by its destructor
// can still write to the directory and the log.
class PluginShell : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = test::windowless_app(dir_.path());
    app_->visibility = std::make_shared<MainWindowVisibility>();
    // Replaces the end of the process with a record of the status, so the quit path can run inside
    // the test program.
    app_->end_process = [this](int status) { exit_status_ = status; };
  }

  // The slug is the directory name and the name is what the console shows. The name is pasted into
  // a quoted TOML string unescaped, so it must not contain quotes or backslashes.
  void add_plugin(std::string_view slug, std::string_view name, std::string_view script) {
    test::write_file(dir_ / "plugins" / slug / "plugin.toml",
                     "name = \"" + std::string(name) + "\"\nentry = \"main.lua\"\nversion = \"1.2\"\n");
    test::write_file(dir_ / "plugins" / slug / "main.lua", script);
  }

  // Runs a command and the event pump after it; returns the new console lines.
  std::vector<std::string> command(std::string_view text) {
    // The count is taken before the command runs, and the slice after it relies on lines only
    // being appended.
    size_t before = app_->console.lines().size();
    run_console_command(*app_, text);
    pump();
    return {app_->console.lines().begin() + static_cast<std::ptrdiff_t>(before), app_->console.lines().end()};
  }
  // Frames' logic until the pump took every queued event: a loaded machine may
  // run out of a frame's time budget before that.
  void pump() {
    for (int i = 0; i < 1000; ++i) {
      // Each frame gets a new pass number. Tests that build their own frame count on from the same
      // pass_.
      FrameControl frame(++pass_);
      app_->logic(frame);
      // A frame that asks for the next one after 0 ms still has events to take. The bound of 1000
      // passes keeps a pump that never finishes from hanging the test.
      if (frame.requested() != std::chrono::milliseconds(0)) return;
    }
  }
  // For events a test has already sent itself: whatever the pump prints because of them is
  // returned.
  std::vector<std::string> new_lines() {
    size_t before = app_->console.lines().size();
    pump();
    return {app_->console.lines().begin() + static_cast<std::ptrdiff_t>(before), app_->console.lines().end()};
  }

  test::LogCapture log_;
  test::TempDir dir_;
  std::unique_ptr<KovaApp> app_;
  uint64_t pass_ = 0;
  // Stays empty until end_process is called, so a quit with status 0 differs from no quit.
  std::optional<int> exit_status_;
};

TEST_F(PluginShell, ConsolePluginCommands) {
  EXPECT_THAT(command("plugins list"),
              ElementsAre("[Console] Installed Plugins List:", "[Console] no plugins loaded."));

  add_plugin("two_words", "Two Words", "{ on_load = function() vostel.log('up') end }");
  add_plugin("broken", "Broken", "return 1");
  // Neither plugin is in the configuration's enabled map yet, so both are found but not started.
  // The first case below is what runs two_words.
  plugins::load_all_plugins(app_->plugins, app_->config);

  // The cases share one application and depend on their order: the first loads two_words, so the
  // second lists it as enabled. The first also finds the plugin by its display name in mixed case,
  // with a double space and an ideographic space between words. Unloading twice gives the same
  // answer both times, and an unknown plugin is reported before an unknown verb.
  struct Case {
    std::string command;
    std::vector<std::string> lines;
  } cases[] = {
      {"PLUGIN  Load\u3000two WORDS", {"[Console] Plugin 'two_words' loaded.", "[Two Words] up"}},
      {"plugins LIST extra",
       {"[Console] Installed Plugins List:", "[Console] Broken v1.2 [disabled]", "[Console] Two Words v1.2 [enabled]"}},
      {"plugin reload broken",
       {"[Console] Error: Unable to locate or instantiate plugin 'broken'",
        "[Console] broken failed to load (syntax error?): plugin script must return a table "
        "of callbacks"}},
      {"plugin unload two_words", {"[Console] Plugin 'two_words' unloaded."}},
      {"plugin unload two_words", {"[Console] Plugin 'two_words' unloaded."}},
      {"plugin frob nobody", {"[Console] plugin 'nobody' not found."}},
      {"plugin frob broken", {"[Console] Plugin command failed. Use plugin load|reload|unload <name>."}},
      {"cvar fov", {"[Console] Cvar 'fov' has not been registered by a plugin."}},
      {"cvar", {"[Console] Invalid cvar command: usage: cvar <name> [number|\"string\"]."}},
  };
  for (const auto& c : cases) EXPECT_THAT(command(c.command), ElementsAreArray(c.lines)) << c.command;

  // Each plugin command saved the enabled map.
  config::Config saved = config::load_config(dir_.path());
  // two_words was enabled by the first case and switched off again by the unloads. broken is saved
  // as false because its reload failed.
  EXPECT_EQ(saved.plugins, (std::map<std::string, bool>{{"broken", false}, {"two_words", false}}));

  const std::string unknown =
      "[Console] Unknown command. Try: help, info, server, webview, cvar, clear, quit, restart, plugins list, plugin "
      "load|reload|unload <name>";
  // A plugin command without a name falls through to the general message, unlike a wrong verb with
  // a known plugin.
  for (std::string_view text : {"plugin load", "plugins", "plugins show", "frobnicate now"}) {
    EXPECT_THAT(command(text), ElementsAre(unknown)) << text;
  }
  EXPECT_THAT(pages::console_plugin_names(app_->plugins), ElementsAre("Broken", "Two Words"));
  // Words are split at Unicode spaces too, here a no-break space and an em space, and blanks at
  // the ends give no empty words.
  EXPECT_THAT(split_command_words(" \t a\u00a0 b\u2003c  "), ElementsAre("a", "b", "c"));
}

TEST_F(PluginShell, PumpRoutesPluginResultsAndVisibility) {
  add_plugin("net", "Net", R"({
    on_http_download_response = function(id, status, body) vostel.log(id, status, #body) end,
    on_ws_open = function(id) vostel.log("open", id) end,
    on_game_event = function(e) vostel.log(e.event_type, e.data.is_open, vostel.is_gui_open()) end })");
  app_->config.plugins["net"] = true;
  plugins::load_all_plugins(app_->plugins, app_->config);
  app_->ui_tx.send(
      ev::PluginHttpReply{ev::HttpReplyKind::download, "net", "r1", 200, std::string("\x01\x02\x03\x04", 4)});
  app_->ui_tx.send(ev::PluginWsOpen{"net", "s9"});
  // No plugin has this slug, so the event must vanish without a console line.
  app_->ui_tx.send(ev::PluginWsOpen{"elsewhere", "s9"});
  EXPECT_THAT(new_lines(), ElementsAre("[Net] r1 Integer(200) Integer(4)", "[Net] open s9"));

  FrameControl frame(++pass_);
  // The shared flag changes inside this call, but the plugin's event waits for the next pump. By
  // then the callback sees false both in the event's data and from vostel.is_gui_open().
  app_->set_main_window_hidden(frame, true);
  EXPECT_FALSE(app_->plugins.shared->is_gui_open);
  EXPECT_THAT(new_lines(), ElementsAre("[Net] GuiVisibility Boolean(false) Boolean(false)"));
}

TEST_F(PluginShell, QuitUnloadsEveryPluginOnceAndTeardownDoesNotRepeatIt) {
  fs::path record = dir_ / "unloads.txt";
  // Lua's long brackets keep backslashes in the path from being read as escapes. Append mode makes
  // a repeated unload visible as an extra line instead of overwriting the first.
  std::string script = "{ on_unload = function() local f = assert(io.open([[" + record.string() +
                       "]], 'a')) f:write(vostel.slug(), '\\n') f:close() vostel.log('last words') end }";
  add_plugin("first", "First", script);
  add_plugin("second", "Second", script);
  add_plugin("idle", "Idle", script);
  // idle is disabled and never runs, so its on_unload must leave no line in the record.
  app_->config.plugins = {{"first", true}, {"second", true}, {"idle", false}};
  plugins::load_all_plugins(app_->plugins, app_->config);

  EXPECT_TRUE(app_->on_close_requested());
  EXPECT_EQ(exit_status_, 0);
  // Lines logged in on_unload reach the log before the process ends.
  EXPECT_TRUE(log_.contains("[First] last words"));
  EXPECT_TRUE(log_.contains("[Second] last words"));
  // A second close request gets the other answer. Together with the teardown below it must add
  // nothing to the record, which would otherwise hold more than two lines.
  EXPECT_FALSE(app_->on_close_requested());
  app_.reset();
  EXPECT_EQ(test::read_file(record), "first\nsecond\n");
}

TEST_F(PluginShell, TeardownWithoutQuitUnloadsOnce) {
  fs::path record = dir_ / "unloads.txt";
  add_plugin("only", "Only",
             "{ on_unload = function() local f = assert(io.open([[" + record.string() +
                 "]], 'a')) f:write('bye\\n') f:close() end }");
  app_->config.plugins["only"] = true;
  plugins::load_all_plugins(app_->plugins, app_->config);
  // No close request came first, so here destroying the application is what unloads the plugin.
  app_.reset();
  EXPECT_EQ(test::read_file(record), "bye\n");
}

}  // namespace
}  // namespace vk::shell
