#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "window_bridge/event_window.h"

namespace vk::bridge {
namespace {

// Each event type's own window field is set to its own id, every other byte
// to another, so reading the wrong member of the union shows.
SDL_Event event_for(uint32_t type, uint32_t window) {
  SDL_Event e;
  std::memset(&e, 0x5A, sizeof e);
  e.type = type;
  switch (type) {
    case SDL_WINDOWEVENT: e.window.windowID = window; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: e.key.windowID = window; break;
    case SDL_TEXTINPUT: e.text.windowID = window; break;
    case SDL_TEXTEDITING: e.edit.windowID = window; break;
    case SDL_TEXTEDITING_EXT: e.editExt.windowID = window; break;
    case SDL_MOUSEMOTION: e.motion.windowID = window; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: e.button.windowID = window; break;
    case SDL_MOUSEWHEEL: e.wheel.windowID = window; break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: e.tfinger.windowID = window; break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE: e.drop.windowID = window; break;
    default: break;
  }
  return e;
}

TEST(EventWindowTest, InputEventsNameTheirWindowAndOthersNone) {
  struct Case {
    uint32_t type;
    uint32_t window;
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {SDL_WINDOWEVENT, 7, 7},
      {SDL_KEYDOWN, 7, 7},
      {SDL_KEYUP, 7, 7},
      {SDL_TEXTINPUT, 7, 7},
      {SDL_TEXTEDITING, 7, 7},  // an input method's preedit belongs to its window too
      {SDL_MOUSEMOTION, 7, 7},
      {SDL_MOUSEBUTTONDOWN, 7, 7},
      {SDL_MOUSEBUTTONUP, 7, 7},
      {SDL_MOUSEWHEEL, 7, 7},
      {SDL_TEXTEDITING_EXT, 7, 7},
      // Touches and drops go to the window they happen on.
      {SDL_FINGERDOWN, 7, 7},
      {SDL_FINGERMOTION, 7, 7},
      {SDL_FINGERUP, 7, 7},
      {SDL_DROPBEGIN, 7, 7},
      {SDL_DROPFILE, 7, 7},
      {SDL_DROPCOMPLETE, 7, 7},
      // A key while no window has the keyboard is nobody's, not an event of no window.
      {SDL_KEYDOWN, 0, 0},
      {SDL_QUIT, 7, std::nullopt},
      {SDL_USEREVENT, 7, std::nullopt},
      {SDL_CONTROLLERDEVICEADDED, 7, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(event_window_id(event_for(c.type, c.window)), c.expected) << "event type " << c.type;
  }
}

}  // namespace
}  // namespace vk::bridge
