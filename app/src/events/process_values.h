// Values the whole process shares, created on first use and never torn
// down. Later subsystems add theirs here.
#pragma once

#include <atomic>
#include <span>
#include <string>

struct SDL_Window;

namespace vk::events {

// True when any command-line argument (the program path included) is exactly
// "--safe-rendering", byte for byte.
bool safe_rendering_in(std::span<const std::string> args);

// The main window, set once by the application object; null until then. A
// second set is ignored. UI thread only for anything done with the window.
void set_main_window_handle(SDL_Window* window);
SDL_Window* main_window_handle();

// The main window is in its hidden state (read by the game monitor thread).
std::atomic<bool>& main_window_hidden();

// Whether the game had the keyboard focus when this program's window last
// came to the front, so that hiding the window can hand the focus back.
// Written by the game monitor and the show step; taken when the window hides.
std::atomic<bool>& focus_handback_pending();

// The web-view runtime was found at start-up; false until a check finds it.
std::atomic<bool>& webview_runtime_found();

// The overlay frame's copy of allow_draw_on_vostel_focus, for the game monitor.
std::atomic<bool>& overlay_draw_on_own_focus();
// An overlay window (pages or drawings) is shown; the game monitor takes it
// when the overlays may no longer show.
std::atomic<bool>& overlays_shown();

}  // namespace vk::events
