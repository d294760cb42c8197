// Which window an SDL event is for, so each window's bridge gets its own
// input, and what the event's owner frees after it.
#pragma once

#include <SDL_events.h>

#include <cstdint>
#include <optional>

namespace vk::bridge {

// The window id an event names (0 when it names none, such as a key press
// while no window has the keyboard); none for the events that go to no one
// window (quit, wake-ups, devices).
std::optional<std::uint32_t> event_window_id(const SDL_Event& event);

// Frees what SDL allocated for the event (a dropped file's path, a long
// composition's text) once every window has seen it.
void release_event_data(SDL_Event& event);

}  // namespace vk::bridge
