// CPU time the program uses while idle: the real program on a private X
// server with a fresh data directory, measured from the kernel's account of
// all its threads over fixed spans once its first frame is on screen. The
// scenarios: nothing else; a window manager; five enabled plugins that tick;
// and a stand-in game process with those plugins (frames every 50 ms).
// Targets: under 0.5 % of one core idle, under 1.5 % with the game. Build it
// without the sanitizers (a Release build) for a figure that means something.
// VK_BENCH_PROGRAM names another build of the program to measure instead.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "program_runner.h"

namespace {
namespace fs = std::filesystem;
using namespace vk::bench;
using namespace std::chrono_literals;

constexpr auto kSpan = 10s;
// Start-up work (fonts, the first frames) is over by then.
constexpr auto kSettle = 3s;

// User and system time of the whole process, in seconds.
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

enum Scenario { kBare, kWindowManager, kTickingPlugins, kGameAndPlugins };

constexpr int kPlugins = 5;

// Five enabled plugins whose script only ticks.
void write_ticking_plugins(const fs::path& data) {
  std::ofstream config(data / "config.toml");
  config << "[plugins]\n";
  for (int i = 0; i < kPlugins; ++i) {
    std::string name = "tick" + std::to_string(i);
    fs::create_directories(data / "plugins" / name);
    std::ofstream(data / "plugins" / name / "plugin.toml") << "name = \"" << name << "\"\nentry = \"main.lua\"\n";
    std::ofstream(data / "plugins" / name / "main.lua") << "return { on_tick = function() end }\n";
    config << name << " = true\n";
  }
}

void BM_IdleCpu(benchmark::State& state) {
  const auto scenario = static_cast<Scenario>(state.range(0));
  const char* other = std::getenv("VK_BENCH_PROGRAM");
  const std::string program_path = other && *other ? other : VK_PROGRAM_PATH;
  pid_t x = -1, window_manager = -1, game = -1;
  std::string display = start_x(x);
  fs::path root = fs::temp_directory_path() / ("vk-bench-idle-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data");
  fs::create_directories(root / "runtime");
  if (scenario == kWindowManager) window_manager = spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + display});
  if (scenario >= kTickingPlugins) write_ticking_plugins(root / "data");
  if (scenario == kGameAndPlugins) {
    // A copy of sleep under the game's name stands in for it.
    fs::create_directories(root / "bin");
    fs::copy_file("/bin/sleep", root / "bin" / "RocketLeague.exe");
    fs::permissions(root / "bin" / "RocketLeague.exe", fs::perms::owner_all);
    game = spawn({(root / "bin" / "RocketLeague.exe").string(), "600"}, {});
  }
  pid_t program = spawn({program_path}, {"DISPLAY=" + display, "VOSTEL_BASE_DIR=" + (root / "data").string(),
                                         "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "SPDLOG_LEVEL=debug",
                                         "ASAN_OPTIONS=detect_leaks=0"});
  auto deadline = std::chrono::steady_clock::now() + 60s;
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    shown = log_has(root / "data" / "vostel-kova.log", "first frame presented");
    if (!shown) std::this_thread::sleep_for(10ms);
  }
  if (!shown) {
    state.SkipWithError("the program showed no frame within a minute");
  } else {
    std::this_thread::sleep_for(kSettle);
    double total_cpu = 0, total_wall = 0;
    for (auto _ : state) {
      double cpu0 = process_cpu_seconds(program);
      auto wall0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(kSpan);
      double cpu = process_cpu_seconds(program) - cpu0;
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      state.SetIterationTime(wall);
      total_cpu += cpu;
      total_wall += wall;
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * total_cpu / total_wall;
  }
  stop(program);
  if (game > 0) stop(game);
  if (window_manager > 0) stop(window_manager);
  stop(x);
  fs::remove_all(root);
}
BENCHMARK(BM_IdleCpu)
    ->ArgName("bare0_wm1_plugins2_game3")
    ->DenseRange(kBare, kGameAndPlugins)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace
