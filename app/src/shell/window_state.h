// The main window against the rest of the desktop: in front, on top while
// the game is in front, handing the keyboard back to the game, and message
// boxes over it. UI thread only; each does nothing while the main window does
// not exist.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vk/platform/file_dialog.h"

namespace vk::shell {

// Whether the main window is to be on top: never unless wanted; when wanted,
// while this program is in front, else while the game is.
bool topmost_wanted(bool want, bool this_program_in_front, bool game_focused);

// Puts the main window on top or takes it off (the failure of the window
// system is ignored).
void update_main_window_topmost(bool want);
// Puts the main window on top without asking who is in front: for a window
// being brought to the front itself.
void put_main_window_on_top();
// Restores the main window when minimised and raises it.
void bring_main_window_to_front();
// When this program is in front and the focus was to go back to the game
// (the pending flag, cleared here), activates the game's window unless it is
// minimised.
void return_focus_to_game();

// The dialog with the main window as its parent, when the main window exists.
platform::FileDialog file_dialog_for_main_window(platform::FileDialog dialog);

struct MessageDialog {
  enum class Level { info, warning, error };
  std::string title;
  std::string description;
  Level level = Level::info;
  // Captions, left to right; none gives one "OK".
  std::vector<std::string> buttons;
  // The button Return chooses.
  std::optional<size_t> return_default;
};

// Shows the box, modal over the main window when it exists, and blocks the
// UI thread until it is answered: the index of the chosen button; none when
// it was closed or could not be shown.
std::optional<size_t> show_message_dialog(const MessageDialog& dialog);

}  // namespace vk::shell
