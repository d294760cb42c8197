/*
 * Watches the game from a background thread and reports to the UI through events. Each pass reads
 * the window focus, keeps the shared focus and overlay flags current and reports a change of the
 * topmost state; every fifth pass also checks the game's process, install folder, port and window
 * mode. What has to last between passes lives in a MonitorState local to the thread, while the
 * settings are shared behind a mutex. Focus, process, port and window queries go through
 * MonitorWorld, so spawn_monitor can be given another implementation.
 */
#include "desktop/monitor.h"

#include <spdlog/spdlog.h>

#include <thread>

#include "desktop/stats_api_ini.h"
#include "events/process_values.h"
#include "utils/crash.h"
#include "utils/files.h"
#include "game/game_discovery.h"
#include "game/game_window.h"
#include "game/processes.h"
#include "net/loopback.h"
#include "utils/text.h"
#include "utils/threads.h"

namespace vk::desktop {

namespace {

using namespace std::chrono_literals;
using events::AppEvent;

constexpr auto kTick = 500ms;
constexpr auto kProbeTimeout = 500ms;
// At 500 ms a tick this is a status check about every 2.5 seconds, plus the time the passes
// themselves take.
constexpr std::uint64_t kStatusEvery = 5;
constexpr auto kRepairWait = 60s;
// A little over the focus cache's interval, so its scans serve.
constexpr auto kSharedScanAge = 750ms;

class SystemWorld final : public MonitorWorld {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool game_focused() override { return game_window::rocket_league_is_focused(); }
  bool own_window_focused() override { return game_window::this_process_is_focused(); }
  bool main_window_hidden() override { return events::main_window_hidden().load(); }
  void set_focus_handback(bool game_had_focus) override { events::focus_handback_pending().store(game_had_focus); }
  // The focus cache scans the processes twice a second: these checks take
  // its last scan rather than make their own.
  bool game_running() override {
    // The guard needs a name to live until the lookup below has finished; an unnamed temporary
    // would be gone before it.
    processes::SharedScans shared(kSharedScanAge);
    return game_discovery::is_rocket_league_running();
  }
  std::optional<std::filesystem::path> game_install_root() override {
    processes::SharedScans shared(kSharedScanAge);
    if (auto install = game_discovery::find_running_game_install()) return install->root_dir;
    return std::nullopt;
  }
  // The port counts as open when a connection succeeds. The probe runs on the monitor thread, so
  // its timeout bounds how long it can hold up a pass.
  bool port_open(std::uint16_t port) override { return loopback::connect(port, kProbeTimeout).has_value(); }
  bool game_window_found() override { return game_window::find_rocket_league_window().has_value(); }
  std::optional<save_file::GameWindowMode> window_mode() override {
    processes::SharedScans shared(kSharedScanAge);  // finding the settings file looks for the game
    return save_file::game_window_mode();
  }
};

void status_check(MonitorState& state, MonitorWorld& world, SharedMonitorSettings& shared,
                  const events::Sender<events::AppEvent>& ui) {
  MonitorSettings settings;
  {
    // The settings are copied so the lock is released before the slow checks below, and an update
    // from another thread does not wait for them.
    std::lock_guard lock(shared.mutex);
    settings = shared.settings;
  }

  bool rl_open = world.game_running();
  std::optional<std::string> root_dir;
  if (rl_open) {
    // A path need not be valid UTF-8, so it is converted before it goes into the event as text.
    if (auto root = world.game_install_root()) root_dir = text::utf8_lossy(root->string());
  }
  bool api_open = world.port_open(settings.port);

  if (!rl_open) {
    // A closed game clears both fields, so its next run gets its own wait and its own check.
    state.repair_timer.reset();
    state.repair_handled = false;
  } else if (api_open) {
    // An open port cancels the wait but leaves repair_handled alone; if the port closes again, a
    // new wait starts only when this run has not been checked yet.
    state.repair_timer.reset();
  } else if (!state.repair_handled) {
    bool timing = true;
    if (!state.repair_timer) {
      // The wait counts from when the game's window is first found, not from the start of its
      // process. Until then there is no timer to read, hence the timing flag.
      if (world.game_window_found()) {
        state.repair_timer = world.now();
      } else {
        timing = false;
      }
    }
    // A timer set in this same pass has waited about 0 seconds, so the check comes in a later
    // pass, the first one at 60 seconds or more.
    if (timing && world.now() - *state.repair_timer >= kRepairWait) {
      state.repair_timer.reset();
      // Set whatever the check finds, so it runs at most once for each run of the game.
      state.repair_handled = true;
      check_packet_send_rate(settings, ui);
    }
  }

  // An unknown mode is skipped and does not overwrite the last one, so the same mode coming back
  // is not reported again.
  if (auto mode = world.window_mode(); mode && mode != state.last_window_mode) {
    ui.send(ev::WindowMode{*mode, 0});
    state.last_window_mode = mode;
  }

  spdlog::debug("monitor status tick rl_open={} api_open={} port={} root_dir={}", rl_open, api_open, settings.port,
                root_dir.value_or(""));
  // Unlike the window mode, this goes out on every status check, changed or not.
  ui.send(ev::RlStatus{rl_open, api_open, root_dir});
}

}  // namespace

std::unique_ptr<MonitorWorld> system_monitor_world() { return std::make_unique<SystemWorld>(); }

void check_packet_send_rate(const MonitorSettings& settings, const events::Sender<events::AppEvent>& ui) {
  std::filesystem::path path = default_stats_api_ini_path(settings.statsapi_path, settings.rl_path);
  auto bytes = files::read_all(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) {
    ui.send(ev::Log{fmt::format("[Monitor] Cannot read {} to check PacketSendRate.", path.string())});
    return;
  }
  // Lower case and no spaces make one search enough: "PacketSendRate = 0" becomes
  // "packetsendrate=0". Only this copy is folded, not the file.
  std::string folded = text::lower_for_ascii_match(*bytes);
  std::erase(folded, ' ');
  if (folded.find("packetsendrate=0") != std::string::npos) {
    if (auto written = set_stats_api_ini_value(path, "PacketSendRate", "20")) {
      ui.send(ev::StatsApiInitialised{});
    } else {
      ui.send(ev::Log{fmt::format("[Monitor] Failed to update PacketSendRate: {}", written.error().message)});
    }
    return;
  }
  // No zero rate was found, so the file stays as it is and the user only gets a hint.
  ui.send(ev::Log{fmt::format("[Monitor] Rocket League has been up a while and port {} still isn't open. If you "
                              "changed PacketSendRate after launching, restart the game.",
                              settings.port)});
}

bool overlay_may_show(bool game_focused, bool own_focused, const events::Sender<events::AppEvent>& ui) {
  if (game_focused || (events::overlay_draw_on_own_focus().load() && own_focused)) return true;
  // No window call from this thread: the UI loop wakes and its frame hides them.
  if (events::overlays_shown().exchange(false)) ui.send(ev::OverlaysMayNotShow{});
  return false;
}

void monitor_tick(MonitorState& state, MonitorWorld& world, SharedMonitorSettings& settings,
                  const events::Sender<events::AppEvent>& ui) {
  bool focused = world.game_focused();
  bool own_focused = world.own_window_focused();
  // While this program is in front, the flag keeps what it was when it came there.
  if (!own_focused) world.set_focus_handback(world.game_focused());

  // A hidden main window rules topmost out, whichever window has the focus.
  bool topmost = !world.main_window_hidden() && (focused || own_focused);
  if (state.last_topmost != topmost) {
    ui.send(ev::Topmost{topmost});
    state.last_topmost = topmost;
  }

  // Called for its side effect of having the overlays hidden; the answer is not needed here.
  overlay_may_show(focused, own_focused, ui);

  // The counter is tested before it is raised, so a count starting at 0 checks on the first pass,
  // then at 5, 10 and so on.
  if (state.tick % kStatusEvery == 0) status_check(state, world, settings, ui);
  ++state.tick;
}

MonitorHandle spawn_monitor(MonitorSettings settings, events::Sender<events::AppEvent> ui, std::unique_ptr<MonitorWorld> world) {
  MonitorHandle handle{std::make_shared<SharedMonitorSettings>(), std::make_shared<std::atomic<bool>>(true)};
  // No lock is needed yet, because the thread that shares these settings has not started.
  handle.settings->settings = std::move(settings);
  if (!world) world = system_monitor_world();
  // The thread shares ownership of the settings and the run flag, so both outlive a dropped
  // handle. Dropping the handle does not stop it; only a false run flag does.
  auto thread = threads::spawn("rl-monitor", [shared = handle.settings, run = handle.run_flag, ui = std::move(ui),
                                              world = std::shared_ptr<MonitorWorld>(std::move(world))] {
    spdlog::info("monitor thread started");
    MonitorState state;
    // The flag is read once a pass, so a stop takes effect after the current pass and its sleep.
    while (run->load()) {
      monitor_tick(state, *world, *shared, ui);
      std::this_thread::sleep_for(kTick);
    }
  });
  if (!thread) crash::fatal("failed to spawn monitor thread");
  thread->detach();
  return handle;
}

void update_monitor_settings(SharedMonitorSettings& shared, MonitorSettings settings) {
  // The new values apply from the next status check; one already under way keeps its copy.
  std::lock_guard lock(shared.mutex);
  shared.settings = std::move(settings);
}

}  // namespace vk::desktop
