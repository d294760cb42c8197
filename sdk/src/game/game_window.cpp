/*
 * Answers focus and window questions by joining two sources: a cached process scan that gives the
 * game's pid, and a replaceable WindowQueries object that is asked about that pid. The functions
 * without parameters fetch both and hand them to the versions that take them, where the logic
 * sits.
 */
#include "game/game_window.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

#include "utils/background_cache.h"
#include "game/processes.h"

namespace vk::game_window {

namespace {

using platform::ScreenRect;
using platform::ScreenSize;
using platform::WindowQueries;

constexpr std::chrono::milliseconds kFocusInterval{500};

// The first call creates the cache. It is deliberately not destroyed, so its worker can keep using
// it while the process exits.
const BackgroundCache<FocusState>& focus_cache() {
  // Lives as long as the process; its worker is never stopped.
  static const auto* cache = new BackgroundCache<FocusState>(
      "rl-focus", kFocusInterval, FocusState{}, [](bool) -> std::optional<FocusState> { return scan_focus_state(); });
  return *cache;
}

std::mutex g_windows_mutex;
std::shared_ptr<WindowQueries> g_windows;

}  // namespace

void use_window_queries(std::shared_ptr<WindowQueries> windows) {
  std::lock_guard lock(g_windows_mutex);
  g_windows = std::move(windows);
}

// Hands out shared ownership, so a caller's object stays alive even if use_window_queries replaces
// it during a question.
std::shared_ptr<WindowQueries> window_queries() {
  std::lock_guard lock(g_windows_mutex);
  return g_windows ? g_windows : platform::desktop_window_queries();
}

FocusState scan_focus_state() {
  if (auto pid = processes::is_process_running("rocketleague")) return {true, *pid};
  return {};
}

FocusState focus_state() { return *focus_cache().snapshot(); }

std::optional<platform::WindowId> find_game_window(const FocusState& focus, WindowQueries& windows) {
  if (!focus.running) return std::nullopt;
  return windows.find_process_window(focus.pid);
}

bool game_is_focused(const FocusState& focus, WindowQueries& windows) {
  // Without this test the default pid 0 would be compared with the active window's process.
  if (!focus.running) return false;
  return windows.active_window_process() == focus.pid;
}

ScreenSize game_monitor_size(const FocusState& focus, WindowQueries& windows) {
  if (auto window = find_game_window(focus, windows)) {
    // The edges are compared before subtracting because a negative difference would wrap to a huge
    // unsigned size. Left 1920 and right 4480 give a width of 2560; an empty or absent rectangle
    // falls through to the primary screen.
    if (auto m = windows.monitor_rect(*window); m && m->left < m->right && m->top < m->bottom) {
      return {static_cast<std::uint32_t>(m->right - m->left), static_cast<std::uint32_t>(m->bottom - m->top)};
    }
  }
  return windows.primary_screen_size();
}

std::optional<ScreenRect> game_window_rect(const FocusState& focus, WindowQueries& windows) {
  auto window = find_game_window(focus, windows);
  if (!window) return std::nullopt;
  auto rect = windows.window_rect(*window);
  if (!rect || rect->left >= rect->right || rect->top >= rect->bottom) return std::nullopt;
  return rect;
}

std::optional<platform::WindowId> find_rocket_league_window() {
  // The temporary shared_ptr lives until the whole expression ends, so the reference stays valid
  // during the call.
  return find_game_window(focus_state(), *window_queries());
}

bool rocket_league_is_focused() { return game_is_focused(focus_state(), *window_queries()); }

ScreenSize rocket_league_monitor_size() { return game_monitor_size(focus_state(), *window_queries()); }

std::optional<ScreenRect> rocket_league_window_rect() { return game_window_rect(focus_state(), *window_queries()); }

// Does not use the focus cache, so this answer has no scan delay.
bool this_process_is_focused() {
  return window_queries()->active_window_process() == static_cast<std::uint32_t>(::getpid());
}

}  // namespace vk::game_window
