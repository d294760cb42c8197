#include "shell/event_drain.h"

namespace vk::shell {

DrainResult drain_app_events(events::Receiver<events::AppEvent>* control, events::Receiver<events::AppEvent>& ui,
                             const std::function<void(events::AppEvent&&)>& apply, const DrainClock& clock) {
  auto now = [&] { return clock ? clock() : std::chrono::steady_clock::now(); };
  const auto started = now();
  uint32_t remaining = kEventsPerDrain;
  DrainResult result;
  bool emptied = false;
  // The time is tested before each event, so one slow handler can still
  // lengthen a frame, but never two.
  while (remaining > 0 && now() - started < kDrainTime) {
    --remaining;
    std::optional<events::AppEvent> event;
    if (control) event = control->try_recv();
    if (!event) event = ui.try_recv();
    if (!event) {
      emptied = true;
      break;
    }
    apply(std::move(*event));
    ++result.applied;
  }
  if (!emptied) result.more_waiting = !ui.empty() || (control && !control->empty());
  return result;
}

}  // namespace vk::shell
