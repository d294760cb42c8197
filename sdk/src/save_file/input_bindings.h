// The player's controller bindings as readable rows of the settings list
// ("Powerslide" -> "Left Bumper"), from the gamepad preset section of the
// game's TAInput.ini and the binding list kept in the save itself; the save
// wins action by action. Never fails: an unreadable source adds nothing.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save_file/save_setting.h"

namespace vk::save_file {

// Action label -> key label, in byte order of the action labels.
using BindingLabels = std::map<std::string, std::string>;

// The readable (action, key) labels of one binding: "Handbrake" and
// "XboxTypeS_LeftShoulder" give "Powerslide" and "Left Bumper"; an axis sign
// or press type other than the neutral one is added in parentheses.
std::pair<std::string, std::string> gamepad_binding_labels(std::string_view action, std::string_view key,
                                                           std::optional<std::string_view> axis_sign,
                                                           std::optional<std::string_view> press_type);

// <TAGame>/Config/TAInput.ini for a save in <TAGame>/<save folder>/<profile
// folder>/; none when the save path is not that deep.
std::optional<std::filesystem::path> ta_input_path_for_save(const std::filesystem::path& save_path);

// Adds the "GamepadBindings=" lines of the "[ProjectX.ControlPreset_X]"
// section of TAInput.ini's text to the labels.
void add_ta_input_binding_labels(std::string_view ini_text, BindingLabels& labels);

// Appends one "Controller Bindings" row per action: TAInput.ini's bindings,
// overridden by those of the save's first controller settings object.
void read_ta_input_bindings(const std::filesystem::path& save_path, std::vector<SaveSetting>& rows);

}  // namespace vk::save_file
