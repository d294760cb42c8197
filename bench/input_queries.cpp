// What a frame of a pad-aware plugin costs: vostel.controllers() and 20
// vostel.is_bind_pressed() calls against a private Xvfb (each bind read asks
// the X server for the keymap or the pointer).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "utils/version.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kScript = R"(local binds = { "space", "w", "a", "s", "d", "left shift", "mouse_left", "mouse_x1",
  "controller_a", "controller_b", "south", "l2", "dinput_raw_65540", "f5", "enter", "tab", "e", "q", "1", "esc" }
return {
  on_tick = function()
    local pads = vostel.controllers()
    local held = 0
    for i = 1, #binds do if vostel.is_bind_pressed(binds[i]) then held = held + 1 end end
    return #pads + held
  end,
})";

// Xvfb on a display it picks itself; DISPLAY points there while it lives.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n > 0) display_ = ":" + std::string(buf, static_cast<size_t>(n - (buf[n - 1] == '\n' ? 1 : 0)));
    if (!display_.empty()) setenv("DISPLAY", display_.c_str(), 1);
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

void BM_ControllersAndTwentyBinds(benchmark::State& state) {
  // Lives until the process ends, after the thread's display connections close.
  static Xvfb x;
  if (!x.ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  fs::path root = fs::temp_directory_path() / ("vk-bench-input-" + std::to_string(getpid()));
  fs::create_directories(root / "plugins" / "pads");
  std::ofstream(root / "plugins" / "pads" / "plugin.toml") << "name = \"pads\"\nentry = \"main.lua\"\n";
  std::ofstream(root / "plugins" / "pads" / "main.lua") << kScript;
  vk::config::Config config;
  config.plugins["pads"] = true;
  auto [tx, rx] = vk::events::make_channel<vk::events::AppEvent>();
  {
    auto manager = vk::plugins::plugin_manager_new(root / "plugins", tx, vk::kVersion);
    vk::plugins::load_all_plugins(manager, config);
    if (!vk::plugins::any_plugin_has_on_tick(manager)) state.SkipWithError("the plugin did not load");
    for (auto _ : state) vk::plugins::run_plugin_ticks(manager, std::chrono::steady_clock::duration::zero());
  }
  fs::remove_all(root);
}
BENCHMARK(BM_ControllersAndTwentyBinds)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
