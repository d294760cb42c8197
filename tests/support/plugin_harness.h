// A plugins folder in a temporary data directory with a plugin manager over
// it and the receiving end of its UI event channel: tests write real plugin
// folders, load them and read back the console lines and events they caused.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "plugins/manager.h"
#include "events/app_event.h"
#include "events/channel.h"
#include "support/test_support.h"

namespace vk::test {

class PluginHarness {
  // Declared first: the folder and the environment outlive the manager.
  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv xdg_config_;
  ScopedEnv xdg_data_;
  std::pair<events::Sender<events::AppEvent>, events::Receiver<events::AppEvent>> channel_ =
      events::make_channel<events::AppEvent>();

 public:
  PluginHarness();
  ~PluginHarness();

  plugins::PluginManager manager;
  config::Config config;

  const std::filesystem::path& data_dir() const { return dir_.path(); }
  std::filesystem::path plugins_dir() const { return dir_.path() / "plugins"; }

  // <plugins>/<slug>/plugin.toml naming the entry, and the entry script. The
  // manifest's name is the slug unless given; extra lines go into plugin.toml.
  void add_plugin(std::string_view slug, std::string_view script, std::string_view name = {},
                  std::string_view entry = "main.lua", std::string_view extra_manifest = {});
  // Marks the slugs enabled in the configuration, then loads all plugins.
  void load(std::initializer_list<std::string_view> enabled);

  // The console lines posted since the last call.
  std::vector<std::string> lines();
  // Every event posted since the last call.
  std::vector<events::AppEvent> events();

  // The running plugin's context; fails the test when it is not running.
  lua_api::PluginHostContext& context(std::string_view slug);
};

}  // namespace vk::test
