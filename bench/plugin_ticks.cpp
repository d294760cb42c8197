// One frame's on_tick pass over 50 running plugins, each doing a little
// table work as a typical tick does. The frame budget leaves it 0.5 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "utils/version.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPlugins = 50;

// Samples go into a 16-slot ring: tick 1 writes index 2, tick 15 index 16 and tick 16 index 1, so
// the table stops growing after 16 ticks however long the benchmark runs.
constexpr const char* kTickScript = R"(local state = { ticks = 0, samples = {} }
return {
  on_tick = function()
    state.ticks = state.ticks + 1
    state.samples[(state.ticks % 16) + 1] = vostel.monotonic_seconds()
    if vostel.in_match() then state.live = true end
  end,
})";

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void BM_TickFiftyPlugins(benchmark::State& state) {
  fs::path root = fs::temp_directory_path() / ("vk-bench-ticks-" + std::to_string(getpid()));
  fs::path plugins = root / "plugins";
  vk::config::Config config;
  for (int i = 0; i < kPlugins; ++i) {
    std::string slug = "tick" + std::to_string(i);
    write(plugins / slug / "plugin.toml", "name = \"" + slug + "\"\nentry = \"main.lua\"\n");
    write(plugins / slug / "main.lua", kTickScript);
    // The folder name doubles as the config key that enables the plugin, so the two must stay
    // equal.
    config.plugins[slug] = true;
  }
  auto [tx, rx] = vk::events::make_channel<vk::events::AppEvent>();
  {
    auto manager = vk::plugins::plugin_manager_new(plugins, tx, vk::kVersion);
    vk::plugins::load_all_plugins(manager, config);
    // A failed load does not return: after SkipWithError the loop below runs no iterations, and
    // control still reaches the folder removal.
    if (manager.records.size() != kPlugins || !vk::plugins::any_plugin_has_on_tick(manager)) {
      state.SkipWithError("the plugins did not load");
    }
    for (auto _ : state) vk::plugins::run_plugin_ticks(manager, std::chrono::steady_clock::duration::zero());
  }
  // The manager's scope has closed by now, so it is destroyed while its plugin folders still
  // exist.
  fs::remove_all(root);
}
BENCHMARK(BM_TickFiftyPlugins)->Unit(benchmark::kMicrosecond);

}  // namespace
