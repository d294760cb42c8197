/*
 * Reads an SDL event's window id and frees the strings some events carry. Both functions switch on
 * the type, because the event is a union and just the member for that type may be read.
 */
#include "window_bridge/event_window.h"

#include <SDL_stdinc.h>

namespace vk::bridge {

std::optional<std::uint32_t> event_window_id(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_TEXTEDITING_EXT: return event.editExt.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: return event.tfinger.windowID;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: return event.drop.windowID;
    default: return std::nullopt;
  }
}

void release_event_data(SDL_Event& event) {
  switch (event.type) {
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
      SDL_free(event.drop.file);
      // Cleared so that a second release passes null, which SDL_free ignores.
      event.drop.file = nullptr;
      break;
    // SDL_TEXTEDITING holds its text inside the event itself, so it needs no case here.
    case SDL_TEXTEDITING_EXT:
      SDL_free(event.editExt.text);
      event.editExt.text = nullptr;
      break;
    default:
      break;
  }
}

}  // namespace vk::bridge
