// CPU time the program uses while idle (no game, no plugins): the real
// program on a private X server with a fresh data directory, measured from
// the kernel's account of all its threads over fixed spans once its first
// frame is on screen. Target: under 1 % of one core. Build it without the
// sanitizers (a Release build) for a figure that means something.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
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

void BM_IdleCpu(benchmark::State& state) {
  pid_t x = -1;
  std::string display = start_x(x);
  fs::path root = fs::temp_directory_path() / ("vk-bench-idle-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data");
  fs::create_directories(root / "runtime");
  pid_t program = spawn({VK_PROGRAM_PATH}, {"DISPLAY=" + display, "VOSTEL_BASE_DIR=" + (root / "data").string(),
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
  stop(x);
  fs::remove_all(root);
}
BENCHMARK(BM_IdleCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
