// How save settings are named and shown: property names made readable
// ("bEnableCameraShake" -> "Enable Camera Shake"), the category of each
// settings class, and float values as short decimal text. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vk::save_file {

// Drops the "b" of a boolean's name ("bFoo") and puts a space before each
// upper-case letter that follows a character that is not upper case:
// "MaxFPS" -> "Max FPS", "Camera2Height" -> "Camera2 Height", "UIScale" stays.
std::string humanize_property_name(std::string_view name);

// "Camera", "Audio", "Video", "Controller", "Gameplay / Interface" or
// "Matchmaking" for the game's settings classes (exact class names); none for
// every other class.
std::optional<std::string_view> save_settings_category(std::string_view class_name);

// The shortest decimal that reads back as the same float, never with an
// exponent and without ".0" for whole numbers ("1", "0.5", "0.0000001");
// "-0", "NaN", "inf" and "-inf" for the special values.
std::string save_float_text(float value);

}  // namespace vk::save_file
