// The UI loop's waker: other threads post one SDL user event to end the
// loop's wait; further wakes are folded into it until the loop has seen it.
// Wakes from the UI thread itself do nothing: what it sends during a frame
// waits for the next scheduled frame, so nothing on that thread can make the
// loop spin.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "events/channel.h"

union SDL_Event;

namespace vk::events {

class SdlWaker final : public Waker {
 public:
  // Registers the event type (SDL's event subsystem must be up); the calling
  // thread is the UI thread. Null when SDL has no user event type left.
  static std::shared_ptr<SdlWaker> create();

  void wake() override;

  bool is_wake_event(const SDL_Event& event) const;
  // The loop took the event: the next wake posts a new one.
  void acknowledge() { pending_.store(false); }

 private:
  SdlWaker(uint32_t type, std::thread::id ui_thread) : type_(type), ui_thread_(ui_thread) {}

  uint32_t type_;
  std::thread::id ui_thread_;
  std::atomic<bool> pending_{false};
};

}  // namespace vk::events
