/*
 * Keeps at most one unacknowledged wake event posted, through an atomic flag the waking threads
 * share.
 */
#include "events/waker.h"

#include <SDL.h>

namespace vk::events {

std::shared_ptr<SdlWaker> SdlWaker::create() {
  uint32_t type = SDL_RegisterEvents(1);
  if (type == static_cast<uint32_t>(-1)) return nullptr;
  return std::shared_ptr<SdlWaker>(new SdlWaker(type, std::this_thread::get_id()));
}

void SdlWaker::wake() {
  if (std::this_thread::get_id() == ui_thread_) return;
  if (pending_.exchange(true)) return;
  SDL_Event e{};
  e.type = type_;
  // A failed or filtered push must clear the flag, or later wakes would return early.
  if (SDL_PushEvent(&e) != 1) pending_.store(false);
}

bool SdlWaker::is_wake_event(const SDL_Event& event) const { return event.type == type_; }

}  // namespace vk::events
