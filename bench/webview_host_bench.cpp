// The page host process: time from starting it to Ready (its window and web
// view up, the host page loaded), and the resident memory of its processes
// (the host, the web engine's web and network processes) with one page
// shown. Needs an X server in DISPLAY with a compositing manager (Xvfb,
// openbox and xcompmgr will do).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "webview/webview_host.h"

namespace {

namespace fs = std::filesystem;

bool wait_for(vk::webview::WebViewHost& host, vk::webview::HostState state) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    host.show_overlay_webview(1, 1, false);
    if (host.state() == state) return true;
    if (host.state() == vk::webview::HostState::Failed) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::unique_ptr<vk::webview::WebViewHost> start(const fs::path& data) {
  return vk::webview::WebViewHost::open_webview_environment(
      vk::webview::HostSetup{VK_WEBVIEW_HOST_PATH, data, "", nullptr, {}});
}

void BM_HostToReady(benchmark::State& state) {
  fs::path data = fs::temp_directory_path() / ("vk-bench-webview-" + std::to_string(::getpid()));
  for (auto _ : state) {
    auto host = start(data);
    if (!wait_for(*host, vk::webview::HostState::Ready)) {
      state.SkipWithError(host->webview_status_text().c_str());
      break;
    }
    state.PauseTiming();
    host.reset();  // ends the process
    state.ResumeTiming();
  }
  fs::remove_all(data);
}
BENCHMARK(BM_HostToReady)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

struct Proc {
  pid_t parent = 0;
  std::string name;
  double rss_mb = 0;
};

std::map<pid_t, Proc> processes() {
  std::map<pid_t, Proc> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "status");
    Proc p;
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key == "Name:") words >> p.name;
      if (key == "PPid:") words >> p.parent;
      if (key == "VmRSS:") {
        double kb = 0;
        words >> kb;
        p.rss_mb = kb / 1024;
      }
    }
    all[static_cast<pid_t>(std::stol(id))] = p;
  }
  return all;
}

// Resident memory of the host and of every process below it, by name.
void BM_ResidentMemoryWithOnePage(benchmark::State& state) {
  fs::path data = fs::temp_directory_path() / ("vk-bench-webview-" + std::to_string(::getpid()));
  fs::path assets = data / "plugin" / "assets";
  fs::create_directories(assets);
  std::ofstream(assets / "index.html")
      << "<html><body style='background:transparent'><div style='width:200px;height:100px;background:red'></div>"
         "</body></html>";
  auto host = start(data / "web");
  if (!wait_for(*host, vk::webview::HostState::Ready)) {
    state.SkipWithError(host->webview_status_text().c_str());
    return;
  }
  host->push_overlay_layers({vk::plugins::OverlayLayer{"plugin", assets, "index.html", false}});
  host->show_overlay_webview(1280, 720, true);
  host->set_webview_overlay_bounds({0, 0, 1280, 720});
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the page loads and paints
  std::map<std::string, double> rss;
  for (auto _ : state) {
    rss.clear();
    auto all = processes();
    for (const auto& [pid, p] : all) {
      // Below this benchmark: the host (our child) and its own children.
      pid_t up = p.parent;
      bool ours = up == ::getpid();
      while (!ours && up > 1 && all.count(up)) {
        up = all[up].parent;
        ours = up == ::getpid();
      }
      if (ours) rss[p.name] += p.rss_mb;
    }
  }
  for (const auto& [name, mb] : rss) state.counters[name + "_MB"] = mb;
  host.reset();
  fs::remove_all(data);
}
BENCHMARK(BM_ResidentMemoryWithOnePage)->Iterations(1);

}  // namespace
