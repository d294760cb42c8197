// When the next frame is due if no input or wake-up comes first. The loop
// mostly sleeps: a frame every 500 ms; every 50 ms while the game runs and a
// plugin animates (an enabled, loaded plugin defines on_tick or on_overlay);
// every 100 ms while the forced-update gate is up. A frame is never
// scheduled before the next plugin tick is due, so ticks keep their pace.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace vk::shell {

struct FramePacing {
  bool game_running = false;
  bool plugins_animate = false;
  bool update_gate = false;
  // How long until the next plugin tick is due; none when nothing ticks.
  std::optional<std::chrono::milliseconds> next_tick_in;
};

inline constexpr std::chrono::milliseconds kIdleFrameDelay{500};
inline constexpr std::chrono::milliseconds kGameFrameDelay{50};
inline constexpr std::chrono::milliseconds kUpdateGateFrameDelay{100};

inline std::chrono::milliseconds next_frame_delay(const FramePacing& p) {
  if (p.update_gate) return kUpdateGateFrameDelay;  // no plugin ticks behind the gate
  auto delay = p.game_running && p.plugins_animate ? kGameFrameDelay : kIdleFrameDelay;
  if (p.next_tick_in) delay = std::max(delay, *p.next_tick_in);
  return delay;
}

}  // namespace vk::shell
