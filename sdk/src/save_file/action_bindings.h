// Which keys and controller buttons the player has bound to each game action,
// which key opens each chat channel, and the game's UI scale, rebuilt from the
// active save and TAInput.ini whenever either changes. The save's bindings win
// over the ini file's, action by action. Owned by one worker; never fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "input/action_names.h"
#include "save_file/save_value.h"

namespace vk::save_file {

struct ActionBindingsState {
  std::optional<std::filesystem::path> save_path;          // the save the state was built from
  input::ActionBindingMap bindings;                        // action -> keys, keyboard keys before controller keys
  std::unordered_map<std::string, std::string> chat_keys;  // "team", "party", "global" -> key
  double ui_scale = 1.0;
  std::optional<std::filesystem::file_time_type> save_modified;
  std::optional<std::filesystem::file_time_type> input_ini_modified;
};

// Rebuilds the state when forced, or when the active save, its time or the
// time of TAInput.ini changed since the state was built. True when it rebuilt.
bool load_action_bindings(ActionBindingsState& state, bool force);

// The keyboard and controller bindings of TAInput.ini's text (its
// "[ProjectX.ControlPreset_X]" section, header in any case).
struct IniActionBindings {
  input::ActionBindingMap pc;
  input::ActionBindingMap gamepad;
};
IniActionBindings read_ini_action_bindings(std::string_view ini_text);

// The save to read bindings from: the newest save file, else the save of the
// first account found.
std::optional<std::filesystem::path> active_save_path();

// TAInput.ini in the game's configuration folder.
std::filesystem::path ta_input_ini_path();

// Adds a save's binding list (an array of records with text members "Action"
// and "Key"; controller or keyboard keys) to the map. Elements without both
// texts, or whose key names nothing, are skipped; anything but an array adds nothing.
void collect_save_action_bindings(const SaveValue& bindings, bool is_gamepad, input::ActionBindingMap& target);

}  // namespace vk::save_file
