// The per-frame drain of the two event channels: at most 128 events and
// about 2 ms a frame, the control channel asked first before every event, so
// window requests overtake queued results and a burst cannot freeze the UI.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "events/app_event.h"
#include "events/channel.h"

namespace vk::shell {

inline constexpr uint32_t kEventsPerDrain = 128;
inline constexpr std::chrono::nanoseconds kDrainTime{2'000'000};

struct DrainResult {
  uint32_t applied = 0;
  // The budget ran out with events still queued: the caller asks for the next frame at once.
  bool more_waiting = false;
};

using DrainClock = std::function<std::chrono::steady_clock::time_point()>;

// Takes events without waiting and hands each to apply, in order. control may
// be null (no control traffic). The clock is replaceable for tests.
DrainResult drain_app_events(events::Receiver<events::AppEvent>* control, events::Receiver<events::AppEvent>& ui,
                             const std::function<void(events::AppEvent&&)>& apply, const DrainClock& clock = nullptr);

}  // namespace vk::shell
