// CPU time the program uses while idle: the real program on a private X
// server with a fresh data directory, measured from the kernel's account of
// all its threads over fixed spans once its first frame is on screen. The
// scenarios: nothing else; a window manager; five enabled plugins that tick;
// and a stand-in game process with those plugins (frames every 50 ms).
// Targets: under 0.5 % of one core idle, under 1.5 % with the game. Build it
// without the sanitizers (a Release build) for a figure that means something.
// VK_BENCH_PROGRAM names another build of the program to measure instead.
// The anchor runs beside it on the same X server and is measured over the
// same spans: a bare SDL2 + ImGui + GL window drawing at the program's frame
// rate there (every 500 ms; every 50 ms with the game and ticking plugins).
// x_anchor is the program's figure over the anchor's. Each thread's share
// of the program's time, in ms a minute, is the case's label.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// User and system time in seconds from a /proc stat file (a process's or a thread's).
double cpu_seconds_in(const fs::path& stat) {
  std::ifstream in(stat);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind(')') == std::string::npos) return 0;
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

double process_cpu_seconds(pid_t pid) { return cpu_seconds_in("/proc/" + std::to_string(pid) + "/stat"); }

// CPU seconds of each thread by its thread id, with the thread's name, from
// the scheduler's account in nanoseconds (the stat file counts 10 ms ticks,
// too coarse for threads that use a few ms a minute).
std::map<std::string, std::pair<std::string, double>> thread_cpu_seconds(pid_t pid) {
  std::map<std::string, std::pair<std::string, double>> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    schedstat >> ns;
    out[task.path().filename().string()] = {name, ns / 1e9};
  }
  return out;
}

// Something listening on the game's Stats API ports feeds the program events.
bool stats_api_answers() {
  for (std::uint16_t port : {49123, 49124}) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (answered) return true;
  }
  return false;
}

// Another stand-in or real game on the machine makes every scenario one with
// the game running, and a Stats API server of another program sends events;
// the figures then say so.
bool foreign_game_running(pid_t ours) {
  if (stats_api_answers()) return true;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(ours)) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("RocketLeague")) return true;
  }
  return false;
}

bool wait_for_text(const fs::path& file, std::string_view text) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (log_has(file, text)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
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
  const int anchor_interval_ms = scenario == kGameAndPlugins ? 50 : 500;
  pid_t anchor = spawn({VK_BARE_WINDOW_PATH, std::to_string(anchor_interval_ms), (root / "anchor-ready").string()},
                       {"DISPLAY=" + display});
  if (!wait_for_text(root / "data" / "vostel-kova.log", "first frame presented")) {
    state.SkipWithError("the program showed no frame within a minute");
  } else if (!wait_for_text(root / "anchor-ready", "first frame presented")) {
    state.SkipWithError("the bare window showed no frame within a minute");
  } else {
    std::this_thread::sleep_for(kSettle);
    double total_cpu = 0, total_anchor = 0, total_wall = 0;
    bool foreign_game = false;
    auto threads0 = thread_cpu_seconds(program);
    for (auto _ : state) {
      foreign_game |= foreign_game_running(game);
      double cpu0 = process_cpu_seconds(program);
      double anchor0 = process_cpu_seconds(anchor);
      auto wall0 = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(kSpan);
      double cpu = process_cpu_seconds(program) - cpu0;
      double anchor_cpu = process_cpu_seconds(anchor) - anchor0;
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      foreign_game |= foreign_game_running(game);
      state.SetIterationTime(wall);
      total_cpu += cpu;
      total_anchor += anchor_cpu;
      total_wall += wall;
    }
    state.counters["cpu_percent_of_one_core"] = 100.0 * total_cpu / total_wall;
    state.counters["anchor_cpu_percent"] = 100.0 * total_anchor / total_wall;
    if (total_anchor > 0) state.counters["x_anchor"] = total_cpu / total_anchor;
    // Where the program's time went, per thread, in ms a minute.
    std::string threads;
    for (const auto& [tid, entry] : thread_cpu_seconds(program)) {
      auto before = threads0.find(tid);
      double used = entry.second - (before == threads0.end() ? 0.0 : before->second.second);
      if (used > 0) threads += " " + entry.first + "=" + std::to_string(static_cast<int>(used * 60e3 / total_wall));
    }
    state.SetLabel((foreign_game ? "ANOTHER GAME OR STATS API RAN; " : "") + std::string("ms a minute by thread:") +
                   (threads.empty() ? std::string(" none") : threads));
  }
  stop(anchor);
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
