// Memory an enabled plugin costs: the real program on a private X server,
// started with 0, 20 and 100 enabled plugins whose script only ticks, its
// resident set read once the first frame is on screen and the start-up work
// has settled. The figure per plugin is the growth over the run without
// plugins, divided by the number of plugins; the three runs of a round go
// one after the other, so drift on a busy machine touches them alike. The
// anchor, measured in this process: a bare Lua state with the standard
// libraries. Target: under 256 KB per plugin. Build it without the
// sanitizers (a Release build) for a figure that means something.
// VK_BENCH_PROGRAM names another build of the program to measure instead.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "program_runner.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {
namespace fs = std::filesystem;
using namespace vk::bench;
using namespace std::chrono_literals;

// Fonts, the first frames and the first ticks are over by then.
constexpr auto kSettle = 3s;
constexpr std::array<int, 3> kCounts{0, 20, 100};

// A field of /proc/<pid>/status or smaps_rollup, in KB; 0 when absent.
long proc_kb(pid_t pid, const std::string& file, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

void write_plugins(const fs::path& data, int count) {
  std::ofstream config(data / "config.toml");
  config << "[plugins]\n";
  for (int i = 0; i < count; ++i) {
    std::string name = "tick" + std::to_string(i);
    fs::create_directories(data / "plugins" / name);
    std::ofstream(data / "plugins" / name / "plugin.toml") << "name = \"" << name << "\"\nentry = \"main.lua\"\n";
    std::ofstream(data / "plugins" / name / "main.lua") << "return { on_tick = function() end }\n";
    config << name << " = true\n";
  }
}

struct Sample {
  long rss_kb = 0;
  long pss_kb = 0;
};

// One run of the program with `count` plugins; nullopt when it showed no frame.
std::optional<Sample> measure(int count) {
  const char* other = std::getenv("VK_BENCH_PROGRAM");
  const std::string program_path = other && *other ? other : VK_PROGRAM_PATH;
  pid_t x = -1;
  std::string display = start_x(x);
  fs::path root = fs::temp_directory_path() / ("vk-bench-memory-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data");
  fs::create_directories(root / "runtime");
  write_plugins(root / "data", count);
  pid_t program = spawn({program_path}, {"DISPLAY=" + display, "VOSTEL_BASE_DIR=" + (root / "data").string(),
                                         "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "SPDLOG_LEVEL=debug",
                                         "ASAN_OPTIONS=detect_leaks=0"});
  auto deadline = std::chrono::steady_clock::now() + 60s;
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    shown = log_has(root / "data" / "vostel-kova.log", "first frame presented");
    if (!shown) std::this_thread::sleep_for(10ms);
  }
  std::optional<Sample> sample;
  if (shown) {
    std::this_thread::sleep_for(kSettle);
    sample = Sample{proc_kb(program, "status", "VmRSS"), proc_kb(program, "smaps_rollup", "Pss")};
  }
  stop(program);
  stop(x);
  fs::remove_all(root);
  return sample;
}

long median(std::vector<long> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void* counting_alloc(void* ud, void* ptr, size_t old_size, size_t new_size) {
  auto* total = static_cast<long*>(ud);
  if (ptr != nullptr) *total -= static_cast<long>(old_size);
  if (new_size == 0) {
    std::free(ptr);
    return nullptr;
  }
  void* out = std::realloc(ptr, new_size);
  if (out != nullptr) *total += static_cast<long>(new_size);
  return out;
}

// Bytes Lua itself holds for a fresh state with the standard libraries.
long bare_lua_state_bytes() {
  long total = 0;
  lua_State* L = lua_newstate(counting_alloc, &total);
  luaL_openlibs(L);
  lua_gc(L, LUA_GCCOLLECT);
  long bytes = total;
  lua_close(L);
  return bytes;
}

void BM_PluginMemory(benchmark::State& state) {
  std::array<std::vector<long>, kCounts.size()> rss, pss;
  for (auto _ : state) {
    for (size_t i = 0; i < kCounts.size(); ++i) {
      auto sample = measure(kCounts[i]);
      if (!sample) {
        state.SkipWithError("the program showed no frame within a minute");
        return;
      }
      rss[i].push_back(sample->rss_kb);
      pss[i].push_back(sample->pss_kb);
    }
  }
  state.counters["anchor_bare_lua_state_kb"] = static_cast<double>(bare_lua_state_bytes()) / 1024.0;
  for (size_t i = 0; i < kCounts.size(); ++i) {
    std::string n = std::to_string(kCounts[i]);
    state.counters["rss_kb_" + n] = static_cast<double>(median(rss[i]));
    if (kCounts[i] == 0) continue;
    // Per round, so that a round's drift stays inside its own difference.
    std::vector<long> per_rss, per_pss;
    for (size_t r = 0; r < rss[i].size(); ++r) {
      per_rss.push_back((rss[i][r] - rss[0][r]) / kCounts[i]);
      per_pss.push_back((pss[i][r] - pss[0][r]) / kCounts[i]);
    }
    state.counters["rss_kb_per_plugin_" + n] = static_cast<double>(median(per_rss));
    state.counters["pss_kb_per_plugin_" + n] = static_cast<double>(median(per_pss));
  }
}
BENCHMARK(BM_PluginMemory)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
