/*
 * Sets up a private home folder with a plugin manager over it and turns what plugins post into
 * values a test can compare. Tests call add_plugin to write folders, then load to enable and start
 * them, then lines, events or context to look at the outcome. lines and events drain the same
 * channel, so whichever runs first takes everything from the other.
 */
#include "support/plugin_harness.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "utils/version.h"

namespace vk::test {

// Members initialise in declaration order, so the folder, the variables and the channel exist
// before the manager takes its path and sender.
PluginHarness::PluginHarness()
    : home_("HOME", dir_.path().string()),
      xdg_config_("XDG_CONFIG_HOME", (dir_.path() / ".config").string()),
      xdg_data_("XDG_DATA_HOME", (dir_.path() / ".local/share").string()),
      manager(plugins::plugin_manager_new(dir_.path() / "plugins", channel_.first, kVersion)) {}

PluginHarness::~PluginHarness() {
  // Close the states while the folders still exist.
  manager.records.clear();
}

void PluginHarness::add_plugin(std::string_view slug, std::string_view script, std::string_view name,
                               std::string_view entry, std::string_view extra_manifest) {
  std::filesystem::path folder = plugins_dir() / slug;
  std::string manifest = "name = \"" + std::string(name.empty() ? slug : name) + "\"\nentry = \"" + std::string(entry) +
                         "\"\n" + std::string(extra_manifest);
  write_file(folder / "plugin.toml", manifest);
  write_file(folder / entry, script);
}

void PluginHarness::load(std::initializer_list<std::string_view> enabled) {
  // Slugs enabled by an earlier load stay enabled, since nothing resets them here.
  for (std::string_view slug : enabled) config.plugins[std::string(slug)] = true;
  plugins::load_all_plugins(manager, config);
}

std::vector<events::AppEvent> PluginHarness::events() {
  std::vector<events::AppEvent> out;
  while (auto e = channel_.second.try_recv()) out.push_back(std::move(*e));
  return out;
}

std::vector<std::string> PluginHarness::lines() {
  std::vector<std::string> out;
  for (auto& e : events()) {
    // Events of other kinds have left the channel too and are dropped.
    if (auto* log = std::get_if<ev::Log>(&e)) out.push_back(std::move(log->text));
  }
  return out;
}

lua_api::PluginHostContext& PluginHarness::context(std::string_view slug) {
  plugins::LoadedPlugin* record = plugins::find_plugin(manager, slug);
  if (record == nullptr || !record->lua) throw std::runtime_error("plugin " + std::string(slug) + " is not running");
  return *record->lua->context;
}

}  // namespace vk::test
