// The game's names for actions and keys turned into this program's vocabulary
// (canonical action names, key names such as "space" or "controller_lb"), the
// value reader for TAInput.ini binding lines, and the merge of the save's
// bindings over the ini file's (the save's lists are read in save_file/). Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vk::input {

// Canonical action name -> key names in binding order, without duplicates.
using ActionBindingMap = std::unordered_map<std::string, std::vector<std::string>>;

// The ASCII letters and digits of the name, lower-cased, then the game's
// alternative names folded together ("Toggle Scoreboard" -> "togglescoreboard",
// "Air Roll Left" -> "rollleft").
std::string normalize_action_name(std::string_view name);

// A keyboard or mouse key of the game ("SpaceBar", "LeftMouseButton", "F1");
// none for an empty key and for "None". Unknown names are kept, trimmed.
std::optional<std::string> normalize_pc_key_name(std::string_view name);

// A controller key of the game ("XboxTypeS_LeftShoulder" -> "controller_lb");
// none for anything that is not a known controller button.
std::optional<std::string> normalize_gamepad_key_name(std::string_view name);

// The quoted value after the first occurrence of the name in the line:
// name, optional white space, "=", optional white space, then "..." (the
// value is the text between the quotes). None when any piece is missing;
// later occurrences of the name are not tried.
std::optional<std::string> ini_extract_value(std::string_view line, std::string_view name);

// Appends the key to the action's list unless the list already holds it.
void append_binding(ActionBindingMap& map, const std::string& action, std::string key);

// Merges two maps into the result: an action of the primary map contributes
// only the primary's keys, an action found only in the secondary map keeps the
// secondary's. Repeated calls on one result concatenate each action's lists.
void build_action_bindings_map(ActionBindingMap primary, const ActionBindingMap& secondary, ActionBindingMap& result);

}  // namespace vk::input
