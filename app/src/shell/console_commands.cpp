#include "shell/console_commands.h"

#include <fmt/format.h>

#include "plugins/dispatch.h"
#include "shell/kova_app.h"
#include "utils/text.h"

namespace vk::shell {

namespace {

constexpr std::string_view kUnknownCommand =
    "[Console] Unknown command. Try: help, info, server, webview, cvar, clear, quit, restart, plugins list, plugin "
    "load|reload|unload <name>";

void plugins_list(KovaApp& app) {
  app.console.push("[Console] Installed Plugins List:");
  if (app.plugins.records.empty()) app.console.push("[Console] no plugins loaded.");
  for (const plugins::LoadedPlugin& record : app.plugins.records) {
    app.console.push(fmt::format("[Console] {} v{} [{}]", record.manifest.name, record.manifest.version,
                                 record.lua ? "enabled" : "disabled"));
  }
}

// "plugin <load|reload|unload> <name...>": the name may be the folder name or
// the plugin's name, in any ASCII letter case.
void plugin_command(KovaApp& app, const std::vector<std::string>& words) {
  std::string sub = text::ascii_lower(words[1]);
  std::string name = words[2];
  for (size_t i = 3; i < words.size(); ++i) name += " " + words[i];

  const plugins::LoadedPlugin* match = nullptr;
  for (const plugins::LoadedPlugin& record : app.plugins.records) {
    if (text::iequals_ascii(record.slug, name) || text::iequals_ascii(record.manifest.name, name)) {
      match = &record;
      break;
    }
  }
  if (match == nullptr) {
    app.console.push(fmt::format("[Console] plugin '{}' not found.", name));
    return;
  }
  const std::string key = match->slug;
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
    app.console.push("[Console] Plugin command failed. Use plugin load|reload|unload <name>.");
  }
}

}  // namespace

std::vector<std::string> split_command_words(std::string_view command) {
  std::vector<std::string> words;
  std::string current;
  size_t i = 0;
  while (i < command.size()) {
    size_t start = i;
    char32_t c = text::utf8_next(command, i);
    if (text::is_unicode_space(c)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(command.substr(start, i - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

void run_console_command(KovaApp& app, std::string_view command) {
  std::vector<std::string> words = split_command_words(command);
  if (words.empty()) return;
  std::string first = text::ascii_lower(words[0]);
  if (first == "cvar") {
    app.console.push(plugins::run_cvar_console_command(app.plugins, command));
  } else if (first == "plugins" && words.size() >= 2 && text::iequals_ascii(words[1], "list")) {
    plugins_list(app);
  } else if (first == "plugin" && words.size() >= 3) {
    plugin_command(app, words);
  } else {
    app.console.push(kUnknownCommand);
  }
}

}  // namespace vk::shell
