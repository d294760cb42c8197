/*
 * Places the main window relative to other windows, hands focus back to the game, and supplies the
 * parent for dialogs and message boxes. Each function that needs the window fetches its handle
 * anew and keeps none between calls, so a closed window is noticed on the next call. The topmost
 * decision is a pure function, kept apart from the desktop queries that feed it.
 */
#include "shell/window_state.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "events/process_values.h"
#include "game/game_window.h"
#include "shell/kova_app.h"
#include "vk/platform/desktop_windows.h"

namespace vk::shell {

bool topmost_wanted(bool want, bool this_program_in_front, bool game_focused) {
  if (!want) return false;
  return this_program_in_front || game_focused;
}

void update_main_window_topmost(bool want) {
  SDL_Window* window = events::main_window_handle();
  if (!window) return;
  // The game is asked only when the answer depends on it.
  bool ours = want && foreground_window_is_ours();
  bool game = want && !ours && game_window::rocket_league_is_focused();
  SDL_SetWindowAlwaysOnTop(window, topmost_wanted(want, ours, game) ? SDL_TRUE : SDL_FALSE);
}

void put_main_window_on_top() {
  if (SDL_Window* window = events::main_window_handle()) SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
}

void bring_main_window_to_front() {
  SDL_Window* window = events::main_window_handle();
  if (!window) return;
  // Raising alone does not undo minimising, so the restore comes first.
  if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
  SDL_RaiseWindow(window);
}

void return_focus_to_game() {
  if (!events::main_window_handle() || !foreground_window_is_ours()) return;
  // The exchange reads and clears the flag in one atomic step, so one request is taken once. It
  // comes after the foreground test: while another program is in front, the request stays pending.
  if (!events::focus_handback_pending().exchange(false)) return;
  auto game = game_window::find_rocket_league_window();
  // A minimised game is not brought back: the user put it away.
  if (game) (void)platform::activate_shown_window(*game);
}

platform::FileDialog file_dialog_for_main_window(platform::FileDialog dialog) {
  SDL_Window* window = events::main_window_handle();
  if (!window) return dialog;
  SDL_SysWMinfo info;
  // SDL checks this version before filling the struct, so it must be set before the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    dialog.parent = static_cast<std::uint64_t>(info.info.x11.window);
  }
  return dialog;
}

std::optional<size_t> show_message_dialog(const MessageDialog& dialog) {
  std::vector<std::string> captions = dialog.buttons.empty() ? std::vector<std::string>{"OK"} : dialog.buttons;
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (size_t i = 0; i < captions.size(); ++i) {
    Uint32 flags = dialog.return_default == i ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
    // The index doubles as the button's id. The text pointer borrows from captions, which must
    // stay unchanged until the box closes.
    buttons.push_back({flags, static_cast<int>(i), captions[i].c_str()});
  }
  SDL_MessageBoxData data{};
  data.flags = dialog.level == MessageDialog::Level::error     ? SDL_MESSAGEBOX_ERROR
               : dialog.level == MessageDialog::Level::warning ? SDL_MESSAGEBOX_WARNING
                                                               : SDL_MESSAGEBOX_INFORMATION;
  // Parented to the main window, the box is modal over it.
  data.window = events::main_window_handle();
  data.title = dialog.title.c_str();
  data.message = dialog.description.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  int chosen = -1;
  if (SDL_ShowMessageBox(&data, &chosen) != 0 || chosen < 0) return std::nullopt;
  return static_cast<size_t>(chosen);
}

}  // namespace vk::shell
