// The game monitor: one thread ("rl-monitor") that watches the game for the
// whole run. Every 500 ms it decides whether the main window stays on top;
// every fifth tick it reports whether the game runs, where it is installed
// and whether its Stats API port answers, and the game's window mode. When
// the game has run a minute with the port still closed, it looks once into
// DefaultStatsAPI.ini and switches the Stats API on when it is off.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "save_file/system_settings.h"
#include "events/app_event.h"
#include "events/channel.h"

namespace vk::desktop {

struct MonitorSettings {
  std::string statsapi_path;
  std::string rl_path;
  std::uint16_t port = 49123;  // the Stats API port to probe
};

// What a tick looks at. The thread uses the system's answers; tests give
// their own, with their own clock.
class MonitorWorld {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~MonitorWorld() = default;
  virtual TimePoint now() = 0;
  virtual bool game_focused() = 0;
  // The active window belongs to this program.
  virtual bool own_window_focused() = 0;
  virtual bool main_window_hidden() = 0;
  virtual void set_focus_handback(bool game_had_focus) = 0;
  virtual bool game_running() = 0;
  virtual std::optional<std::filesystem::path> game_install_root() = 0;
  virtual bool port_open(std::uint16_t port) = 0;
  virtual bool game_window_found() = 0;
  virtual std::optional<save_file::GameWindowMode> window_mode() = 0;
};

// The system's answers: the focus cache, the process list, a TCP connect
// with a 500 ms time-out, the game's display settings file.
std::unique_ptr<MonitorWorld> system_monitor_world();

// What the thread keeps between ticks.
struct MonitorState {
  std::uint64_t tick = 0;
  std::optional<bool> last_topmost;
  std::optional<MonitorWorld::TimePoint> repair_timer;
  bool repair_handled = false;  // the PacketSendRate check ran in this game run
  std::optional<save_file::GameWindowMode> last_window_mode;
};

// The settings shared between the UI thread and the monitor.
struct SharedMonitorSettings {
  std::mutex mutex;
  MonitorSettings settings;
};

// Whether overlays may show: the game has the focus, or this program has it
// and the setting allows drawing then. When not while an overlay shows, wakes
// the UI loop, whose frame hides them, within this tick.
bool overlay_may_show(bool game_focused, bool own_focused, const events::Sender<events::AppEvent>& ui);

// One tick (without its sleep); the counter is incremented at the end.
void monitor_tick(MonitorState& state, MonitorWorld& world, SharedMonitorSettings& settings,
                  const events::Sender<events::AppEvent>& ui);

// The PacketSendRate look of a long wait: repairs a rate of 0 in the file,
// else says what to do. Sends its one event.
void check_packet_send_rate(const MonitorSettings& settings, const events::Sender<events::AppEvent>& ui);

struct MonitorHandle {
  std::shared_ptr<SharedMonitorSettings> settings;
  std::shared_ptr<std::atomic<bool>> run_flag;  // the thread ends when it reads false
};

// Starts the detached "rl-monitor" thread. A thread that cannot start ends
// the program.
MonitorHandle spawn_monitor(MonitorSettings settings, events::Sender<events::AppEvent> ui,
                            std::unique_ptr<MonitorWorld> world = nullptr);

// Hands the monitor fresh settings (the whole record).
void update_monitor_settings(SharedMonitorSettings& shared, MonitorSettings settings);

}  // namespace vk::desktop
