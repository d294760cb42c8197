// Typed records of the settings a save holds (video, camera, gameplay), the
// controller and keyboard bindings, and a uniform view of every object for the
// settings list. Like the summary readers, these never fail.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "save_file/save_value.h"
#include "save_file/summary.h"

namespace vk::save_file {

enum class SaveWindowMode { Fullscreen, Windowed, Borderless, Unknown };

// "fullscreen", "windowed", "borderless" or "unknown".
std::string_view save_window_mode_name(SaveWindowMode mode);

struct SaveVideoSettings {
  SaveWindowMode window_mode = SaveWindowMode::Fullscreen;
  int64_t window_mode_value = 0;
  std::string resolution;
  int64_t width = 0;
  int64_t height = 0;
  int64_t max_fps = 0;
  std::map<std::string, std::string> options;  // byte order of the ids
  bool show_lens_flares = true;
  bool show_light_shafts = true;
  bool show_weather_fx = true;
  SaveValue raw;
};

struct SaveCameraSettings {
  double fov = 90;
  double height = 100;
  double angle = -3;
  double distance = 240;
  double stiffness = 0.5;
  double swivel_speed = 2.5;
  double transition_speed = 1;
  bool invert_swivel_pitch = false;
  bool enable_camera_shake = false;
  bool prefers_secondary_camera = false;
  SaveValue raw;
};

struct SaveGameplaySettings {
  std::string effect_intensity;
  std::string stat_event_display_level;
  bool force_default_colors = false;
  bool freeplay_default_team_colors = false;
  bool quick_drop_opening = false;
  double ui_scale = 0;
  SaveValue raw;
};

// Action name to key name, exact and case-sensitive.
using SaveBindingMap = std::map<std::string, std::string>;

// The key bound to each action; empty when the action is not bound.
struct SaveGamepadBindings {
  std::string throttle, steer_left, steer_right, jump, boost, powerslide, air_roll, air_roll_left, air_roll_right,
      ball_cam, rear_view, scoreboard, skip_music, voice_chat, push_to_talk, use_item;
  SaveValue raw;
  SaveValue bindings;  // the GamepadBindings member, or an empty array
};

struct SavePcBindings {
  std::string throttle, steer_left, steer_right, jump, boost, powerslide, air_roll, air_roll_left, air_roll_right,
      ball_cam, rear_view, scoreboard, skip_music, voice_chat, push_to_talk, use_item, secondary_use_item;
  SaveValue raw;
  SaveValue bindings;  // the PCBindings member, or an empty array
};

struct SaveObjectView {
  std::string type_name;                   // "__type", else "Unknown"
  std::optional<std::string> parse_error;  // "__parse_error" when the object failed to parse
  SaveMap properties;                      // every entry whose key does not start with "__"
};

std::optional<SaveVideoSettings> save_video_settings(const SaveSummary& summary);
std::optional<SaveCameraSettings> save_camera_settings(const SaveSummary& summary);
std::optional<SaveGameplaySettings> save_gameplay_settings(const SaveSummary& summary);

SaveVideoSettings read_video_settings(const SaveValue& object);
SaveCameraSettings read_camera_settings(const SaveValue& object);
SaveGameplaySettings read_gameplay_settings(const SaveValue& object);

SaveBindingMap read_binding_map(const SaveValue& bindings);
SaveGamepadBindings read_gamepad_bindings(const SaveValue& object);
SavePcBindings read_pc_bindings(const SaveValue& object);

std::vector<SaveObjectView> save_object_views(const SaveSummary& summary);

}  // namespace vk::save_file
