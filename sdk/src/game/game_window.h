// Is the game running, does it have the keyboard focus, where is its window.
// A background cache ("rl-focus") scans the processes twice a second for the
// game, so these answers cost a pointer copy and a question or two to the
// window system; they may be up to half a second old. Any thread may ask.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "vk/platform/window_queries.h"

namespace vk::game_window {

struct FocusState {
  bool running = false;  // a process named like the game was found
  std::uint32_t pid = 0;  // meaningful only while running
  bool operator==(const FocusState&) const = default;
};

// The focus cache's latest value; the first call starts the cache, and until
// its first scan has finished the game counts as not running.
FocusState focus_state();

// The game's main window: the first shown window with a title that its
// process owns.
std::optional<platform::WindowId> find_rocket_league_window();
// The game runs and any window of its process is the active window.
bool rocket_league_is_focused();
// The size of the monitor that holds the game's window; of the primary
// monitor when there is no game window.
platform::ScreenSize rocket_league_monitor_size();
// The game window's rectangle; none for no window or an empty rectangle.
std::optional<platform::ScreenRect> rocket_league_window_rect();
// The active window belongs to this program's own process.
bool this_process_is_focused();

// One scan of the processes: the first whose name, ASCII letters
// lower-cased, contains "rocketleague".
FocusState scan_focus_state();

// The same answers for a given focus state and window system.
std::optional<platform::WindowId> find_game_window(const FocusState& focus, platform::WindowQueries& windows);
bool game_is_focused(const FocusState& focus, platform::WindowQueries& windows);
platform::ScreenSize game_monitor_size(const FocusState& focus, platform::WindowQueries& windows);
std::optional<platform::ScreenRect> game_window_rect(const FocusState& focus, platform::WindowQueries& windows);

// The window system asked by the functions above: the desktop's, or what a
// test puts in its place (null puts the desktop's back).
void use_window_queries(std::shared_ptr<platform::WindowQueries> windows);
std::shared_ptr<platform::WindowQueries> window_queries();

}  // namespace vk::game_window
