#include "events/waker.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>

namespace vk::events {
namespace {

int pending_wake_events(const SdlWaker& waker) {
  SDL_PumpEvents();
  SDL_Event events[16];
  int n = SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  int wakes = 0;
  for (int i = 0; i < n; ++i) wakes += waker.is_wake_event(events[i]) ? 1 : 0;
  return wakes;
}

// Many wakes from other threads make one event until the loop takes it;
// wakes from the UI thread make none.
TEST(SdlWaker, CoalescesOtherThreadsAndIgnoresTheUiThread) {
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  auto waker = SdlWaker::create();
  ASSERT_TRUE(waker);

  waker->wake();
  EXPECT_EQ(pending_wake_events(*waker), 0);

  std::thread([&] {
    for (int i = 0; i < 50; ++i) waker->wake();
  }).join();
  EXPECT_EQ(pending_wake_events(*waker), 1);

  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  waker->acknowledge();
  std::thread([&] { waker->wake(); }).join();
  EXPECT_EQ(pending_wake_events(*waker), 1);
  SDL_Quit();
}

}  // namespace
}  // namespace vk::events
