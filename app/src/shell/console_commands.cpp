/*
 * A submitted line is split into words, and the first word, in any ASCII letter case, picks the
 * handler. Handlers read and change the application through KovaApp and answer by pushing console
 * lines. They do their work before returning, except the server lookup, which is handed to a job.
 * Commands that load or unload a plugin also save the configuration.
 */
#include "shell/console_commands.h"

#include <fmt/format.h>

#include "events/process_values.h"
#include "game/game_control.h"
#include "plugins/dispatch.h"
#include "shell/jobs.h"
#include "shell/kova_app.h"
#include "shell/overlay_frame.h"
#include "utils/text.h"
#include "utils/version.h"

namespace vk::shell {

namespace {

// Also the answer to a known word with too little after it, such as "plugin load" without a name.
constexpr std::string_view kUnknownCommand =
    "[Console] Unknown command. Try: help, info, server, webview, cvar, clear, quit, restart, plugins list, plugin "
    "load|reload|unload <name>";

// Pushed one console line per element. Nothing ties this list to the chain in run_console_command
// or to the text above, so a new command needs all three.
constexpr std::string_view kHelp[] = {
    "[Console] Vostel Kova Commands:",
    "  help                 - shows this list of commands",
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
    "  restart              - restarts Rocket League through Steam or Epic",
};

const char* true_false(bool value) { return value ? "true" : "false"; }

void info(KovaApp& app) {
  app.console.push(fmt::format("[Console] Vostel Kova Version: {}", kVersion));
  app.console.push(fmt::format("[Console] Active Base Directory: {}", app.data_dir.string()));
  // Counts every record, including plugins that are disabled.
  app.console.push(fmt::format("[Console] Registered Plugins In Cache: {}", app.plugins.records.size()));
  app.console.push(
      fmt::format("[Console] StatsAPI: 127.0.0.1:{} | game running: {} | port open: {} | listener connected: {}",
                  app.game.stats_api.stats_port, true_false(app.game.rl_open), true_false(app.game.api_open),
                  true_false(app.game.listener_active)));
}

// The order of the tests matters: the overlay pointer is checked before its members are read, and
// the last branch relies on the web-view host being there.
void webview(KovaApp& app) {
  std::string state;
  if (!events::webview_runtime_found().load()) {
    state = "no WebView2 runtime, overlays are off";
  } else if (!app.overlay || app.overlay->page_window_absent) {
    state = "no overlay window on this machine";
  } else if (!app.overlay->webview_host) {
    // The web-view host is built only for a plugin with an overlay page.
    state = "not built, no plugin uses the overlay";
  } else {
    state = app.overlay->webview_host->webview_status_text();
  }
  app.console.push(fmt::format("[Console] Overlay webview: {}", state));
}

// Ends the game only; this program keeps running.
void quit_game(KovaApp& app) {
  app.console.push("[Console] Killing RocketLeague process threads and exiting...");
  if (auto killed = game_control::kill_rocket_league(); killed) {
    app.console.push("[Console] Process rocketleague.exe terminated successfully.");
  } else {
    app.console.push("[Console] Process termination execution fault: " + killed.error().message);
  }
}

// Restarts on the calling thread, so the outcome is printed before the command returns; the action
// button starts a job for this instead.
void restart_game(KovaApp& app) {
  if (auto restarted = game_control::restart_rocket_league(app.config.settings.rl_path); restarted) {
    app.console.push("[Console] Rocket League restarted.");
  } else {
    app.console.push("[Console] Restart failed: " + restarted.error().message);
  }
}

void server(KovaApp& app, const std::vector<std::string>& words) {
  std::optional<std::string> sub;
  // "server" alone leaves sub unset; otherwise only the second word is passed on, lowered, and
  // later words are ignored.
  if (words.size() >= 2) sub = text::lower_for_ascii_match(words[1]);
  // Only a failed start is answered here.
  if (!start_console_server_job(app.ui_tx, std::move(sub), app.game.stats_api.stats_port)) {
    app.console.push("[Console] Could not start the server lookup: failed to spawn thread");
  }
}

void plugins_list(KovaApp& app) {
  app.console.push("[Console] Installed Plugins List:");
  if (app.plugins.records.empty()) app.console.push("[Console] no plugins loaded.");
  for (const plugins::LoadedPlugin& record : app.plugins.records) {
    // Enabled means the record holds a Lua state, so the list shows what is loaded rather than
    // what the settings ask for.
    app.console.push(fmt::format("[Console] {} v{} [{}]", record.manifest.name, record.manifest.version,
                                 record.lua ? "enabled" : "disabled"));
  }
}

// "plugin <load|reload|unload> <name...>": the name may be the folder name or
// the plugin's name, in any ASCII letter case.
void plugin_command(KovaApp& app, const std::vector<std::string>& words) {
  // The caller has checked that there are at least three words.
  std::string sub = text::ascii_lower(words[1]);
  std::string name = words[2];
  // Words are rejoined with one space each, so "plugin load My   Plugin" looks for "My Plugin".
  for (size_t i = 3; i < words.size(); ++i) name += " " + words[i];

  const plugins::LoadedPlugin* match = nullptr;
  for (const plugins::LoadedPlugin& record : app.plugins.records) {
    // The first record that fits by either name wins, so an earlier plugin's display name goes
    // before a later one's folder name.
    if (text::iequals_ascii(record.slug, name) || text::iequals_ascii(record.manifest.name, name)) {
      match = &record;
      break;
    }
  }
  if (match == nullptr) {
    app.console.push(fmt::format("[Console] plugin '{}' not found.", name));
    return;
  }
  // A copy, because match points into the records of the manager that set_plugin_enabled is given
  // to change.
  const std::string key = match->slug;
  // Both words make the same enabling call. The configuration is saved even when loading fails,
  // before the outcome is printed.
  if (sub == "load" || sub == "reload") {
    bool loaded = plugins::set_plugin_enabled(app.plugins, key, true, app.config);
    app.save_config_or_report();
    app.console.push(loaded ? fmt::format("[Console] Plugin '{}' loaded.", key)
                            : fmt::format("[Console] Error: Unable to locate or instantiate plugin '{}'", key));
  } else if (sub == "unload") {
    (void)plugins::set_plugin_enabled(app.plugins, key, false, app.config);
    app.save_config_or_report();
    app.console.push(fmt::format("[Console] Plugin '{}' unloaded.", key));
  } else {
    // Reached only when the name fits a plugin; with an unknown name the answer is "not found",
    // whatever the second word was.
    app.console.push("[Console] Plugin command failed. Use plugin load|reload|unload <name>.");
  }
}

}  // namespace

// Quotes have no meaning here: cvar x "a b" gives four words.
std::vector<std::string> split_command_words(std::string_view command) {
  std::vector<std::string> words;
  std::string current;
  size_t i = 0;
  while (i < command.size()) {
    size_t start = i;
    // Moves i past one whole character, so a multi-byte space is recognised and a word is never
    // cut inside a character.
    char32_t c = text::utf8_next(command, i);
    if (text::is_unicode_space(c)) {
      // In a run of spaces the second finds current empty and adds no word.
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has no guaranteed content, so it is emptied before the next word.
      current.clear();
    } else {
      // Copies the input's own bytes rather than encoding the character again.
      current.append(command.substr(start, i - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

void run_console_command(KovaApp& app, std::string_view command) {
  std::vector<std::string> words = split_command_words(command);
  // A blank line is ignored without an answer.
  if (words.empty()) return;
  std::string first = text::ascii_lower(words[0]);
  if (first == "help") {
    for (std::string_view line : kHelp) app.console.push(line);
  } else if (first == "info") {
    info(app);
  } else if (first == "server") {
    server(app, words);
  } else if (first == "webview") {
    webview(app);
  } else if (first == "clear") {
    app.console.clear();
  } else if (first == "quit") {
    quit_game(app);
  } else if (first == "restart") {
    restart_game(app);
  } else if (first == "cvar") {
    // Takes the raw line, because the split words have lost the exact spacing inside a quoted
    // value.
    app.console.push(plugins::run_cvar_console_command(app.plugins, command));
  } else if (first == "plugins" && words.size() >= 2 && text::iequals_ascii(words[1], "list")) {
    plugins_list(app);
  } else if (first == "plugin" && words.size() >= 3) {
    // The word count keeps the handler's reads of the second and third word in range.
    plugin_command(app, words);
  } else {
    app.console.push(kUnknownCommand);
  }
}

}  // namespace vk::shell
