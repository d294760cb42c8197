// What the main window's pages reach of the rest of the program: the plugins,
// the configuration, the console, and the save that reports its failure there.
#pragma once

#include <functional>

namespace vk::config {
struct Config;
}  // namespace vk::config

namespace vk::plugins {
struct PluginManager;
}  // namespace vk::plugins

namespace vk::pages {

class DevConsole;

struct PageContext {
  plugins::PluginManager& plugins;
  config::Config& config;
  DevConsole& console;
  // Saves the configuration; a failure becomes a console line.
  std::function<void()> save_config;
  // The UI language changed: texts kept outside the frame (the tray menu) follow.
  std::function<void()> language_changed = {};
};

}  // namespace vk::pages
