// Time from starting the program to its first frame on screen, on a private
// X server, with a fresh data directory each run. The program logs the moment
// at debug level; the clock runs from the spawn to that line.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "program_runner.h"

namespace {
namespace fs = std::filesystem;
using namespace vk::bench;

void BM_StartToFirstFrame(benchmark::State& state) {
  pid_t x = -1;
  std::string display = start_x(x);
  fs::path root = fs::temp_directory_path() / ("vk-bench-startup-" + std::to_string(::getpid()));
  for (auto _ : state) {
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "runtime");
    auto started = std::chrono::steady_clock::now();
    pid_t program = spawn({VK_PROGRAM_PATH}, {"DISPLAY=" + display, "VOSTEL_BASE_DIR=" + (root / "data").string(),
                                               "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
                                               "SPDLOG_LEVEL=debug", "ASAN_OPTIONS=detect_leaks=0"});
    auto deadline = started + std::chrono::seconds(60);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      seen = log_has(root / "data" / "vostel-kova.log", "first frame presented");
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    auto elapsed = std::chrono::steady_clock::now() - started;
    stop(program);
    if (!seen) {
      state.SkipWithError("the program showed no frame within a minute");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  fs::remove_all(root);
  stop(x);
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
