/*
 * Turns loosely typed parsed objects into plain records, giving every absent member a fallback so
 * that callers need no error handling. The save_* functions look up an object by its exact class
 * name and pass it to the matching read_* function, which also works on an object obtained
 * elsewhere. Binding arrays first become an action-to-key map, from which the named fields are
 * filled. Each settings or bindings record keeps a copy of its source object in raw, so members
 * without a field stay reachable.
 */
#include "save_file/settings_records.h"

#include <initializer_list>

#include "utils/text.h"

namespace vk::save_file {

namespace {

// A plain decimal i64 (an optional single sign, then digits only); else 0.
int64_t resolution_side(std::string_view side) { return text::parse_decimal_i64(text::trim(side)).value_or(0); }

const SaveValue* member(const SaveValue& object, std::string_view key) { return object.member(key); }

// The key of the first listed action the map binds; empty when none.
std::string bound_key(const SaveBindingMap& map, std::initializer_list<std::string_view> actions) {
  // The order of the names is their priority, and the first one present decides even when its key
  // is empty: "Powerslide" bound to "" hides a "Handbrake" bound to a real key.
  for (auto action : actions) {
    if (auto it = map.find(std::string(action)); it != map.end()) return it->second;
  }
  return {};
}

// A template because the gamepad and PC records have no common base and merely share field names.
// A field added here must exist in both; one that only a single record has is filled by that
// record's reader.
template <class Record>
void fill_common_bindings(Record& r, const SaveBindingMap& m) {
  r.throttle = bound_key(m, {"Throttle"});
  r.steer_left = bound_key(m, {"SteerLeft"});
  r.steer_right = bound_key(m, {"SteerRight"});
  r.jump = bound_key(m, {"Jump"});
  r.boost = bound_key(m, {"Boost"});
  r.powerslide = bound_key(m, {"Powerslide", "Handbrake"});
  r.air_roll = bound_key(m, {"AirRoll"});
  r.air_roll_left = bound_key(m, {"AirRollLeft"});
  r.air_roll_right = bound_key(m, {"AirRollRight"});
  r.ball_cam = bound_key(m, {"FocusOnBall", "BallCam"});
  r.rear_view = bound_key(m, {"RearView", "LookBack"});
  r.scoreboard = bound_key(m, {"Scoreboard"});
  r.skip_music = bound_key(m, {"SkipMusic"});
  r.voice_chat = bound_key(m, {"VoiceChat"});
  r.push_to_talk = bound_key(m, {"PushToTalk"});
  r.use_item = bound_key(m, {"UseItem"});
}

// Returns a copy, so the record does not depend on the object's lifetime. A member that is present
// but not an array is kept unchanged, and read_binding_map then yields no bindings for it.
SaveValue bindings_member(const SaveValue& object, std::string_view name) {
  const SaveValue* v = member(object, name);
  return v ? *v : SaveValue(SaveArray{});
}

}  // namespace

// The switch has no default, which lets compilers warn when a new mode is not handled. A value
// outside the enum still ends at "unknown".
std::string_view save_window_mode_name(SaveWindowMode mode) {
  switch (mode) {
    case SaveWindowMode::Fullscreen: return "fullscreen";
    case SaveWindowMode::Windowed: return "windowed";
    case SaveWindowMode::Borderless: return "borderless";
    case SaveWindowMode::Unknown: break;
  }
  return "unknown";
}

SaveVideoSettings read_video_settings(const SaveValue& o) {
  SaveVideoSettings v;
  v.resolution = as_text(member(o, "Resolution"));
  // Only an ASCII "X" lower-cases to "x", and a side with any other letter
  // reads as 0 either way, so ASCII lower-casing splits as Unicode's would.
  std::string lowered = text::ascii_lower(v.resolution);
  // Splits at the first "x": "1920x1080" gives 1920 and 1080. Without an "x" both sides stay 0,
  // and "1920x1080x60" gives width 1920 but height 0, since "1080x60" is not a plain number.
  if (size_t x = lowered.find('x'); x != std::string::npos) {
    v.width = resolution_side(std::string_view(lowered).substr(0, x));
    v.height = resolution_side(std::string_view(lowered).substr(x + 1));
  }
  if (const SaveValue* opts = member(o, "VideoOptions"); opts && opts->as_array()) {
    for (const auto& el : *opts->as_array()) {
      std::string id = as_text(el.member("Id"));
      // An option without an id has nothing to be stored under. When an id occurs twice, the later
      // value replaces the earlier one.
      if (id.empty()) continue;
      v.options.insert_or_assign(std::move(id), as_text(el.member("Value")));
    }
  }
  // A missing mode falls back to 0 and so reads as fullscreen. The number is kept beside the enum,
  // so a stored 7 gives Unknown while window_mode_value still says 7.
  v.window_mode_value = as_saturating_int(member(o, "WindowMode"), 0);
  switch (v.window_mode_value) {
    case 0: v.window_mode = SaveWindowMode::Fullscreen; break;
    case 1: v.window_mode = SaveWindowMode::Windowed; break;
    case 2: v.window_mode = SaveWindowMode::Borderless; break;
    default: v.window_mode = SaveWindowMode::Unknown;
  }
  v.max_fps = as_saturating_int(member(o, "MaxFPS"), 0);
  // The three effect flags fall back to true and the numbers to 0, matching the initializers in
  // SaveVideoSettings. Change both together, or a default-built record will differ from one read
  // from an empty object.
  v.show_lens_flares = as_flag(member(o, "bShowLensFlares"), true);
  v.show_light_shafts = as_flag(member(o, "bShowLightShafts"), true);
  v.show_weather_fx = as_flag(member(o, "bShowWeatherFX"), true);
  v.raw = o;
  return v;
}

SaveCameraSettings read_camera_settings(const SaveValue& o) {
  SaveCameraSettings c;
  const SaveValue* cam_member = member(o, "Camera");
  // An empty map stands in when "Camera" is missing or is not a map, so the lookups below need no
  // separate path and all take their fallbacks.
  const SaveValue cam = cam_member && cam_member->as_map() ? *cam_member : SaveValue(SaveMap{});
  c.fov = as_number(cam.member("FOV"), 90);
  c.height = as_number(cam.member("Height"), 100);
  c.angle = as_number(cam.member("Angle"), -3);
  c.distance = as_number(cam.member("Distance"), 240);
  c.stiffness = as_number(cam.member("Stiffness"), 0.5);
  c.swivel_speed = as_number(cam.member("SwivelSpeed"), 2.5);
  c.transition_speed = as_number(cam.member("TransitionSpeed"), 1);
  // The flags are read from the object itself, not from its "Camera" map, so they keep their
  // stored values even when that map is absent.
  c.invert_swivel_pitch = as_flag(member(o, "bInvertSwivelPitch"), false);
  c.enable_camera_shake = as_flag(member(o, "bEnableCameraShake"), false);
  c.prefers_secondary_camera = as_flag(member(o, "bPrefersSecondaryCamera"), false);
  c.raw = o;
  return c;
}

SaveGameplaySettings read_gameplay_settings(const SaveValue& o) {
  SaveGameplaySettings g;
  g.effect_intensity = as_text(member(o, "EffectIntensity"));
  g.stat_event_display_level = as_text(member(o, "StatEventDisplayLevel"));
  g.force_default_colors = as_flag(member(o, "bForceDefaultColors"), false);
  g.freeplay_default_team_colors = as_flag(member(o, "bFreeplayDefaultTeamColors"), false);
  g.quick_drop_opening = as_flag(member(o, "bQuickDropOpening"), false);
  // A scale of 0 can mean that the member is missing or that zero was stored; only raw tells the
  // two apart.
  g.ui_scale = as_number(member(o, "UIScale"), 0);
  g.raw = o;
  return g;
}

// Like the camera and gameplay versions below, returns nullopt only when the save has no object of
// this class. An object that exists but lacks members still gives a record, filled with fallbacks.
std::optional<SaveVideoSettings> save_video_settings(const SaveSummary& summary) {
  const SaveValue* o = find_save_object(summary, "TAGame.VideoSettingsSavePC_TA");
  if (!o) return std::nullopt;
  return read_video_settings(*o);
}

std::optional<SaveCameraSettings> save_camera_settings(const SaveSummary& summary) {
  const SaveValue* o = find_save_object(summary, "TAGame.ProfileCameraSave_TA");
  if (!o) return std::nullopt;
  return read_camera_settings(*o);
}

std::optional<SaveGameplaySettings> save_gameplay_settings(const SaveSummary& summary) {
  const SaveValue* o = find_save_object(summary, "TAGame.GameplaySettingsSave_TA");
  if (!o) return std::nullopt;
  return read_gameplay_settings(*o);
}

// Anything but an array gives an empty map. Entries without an action are skipped, an action
// without a key is kept with whatever text the absent key reads as, and the last entry for a
// repeated action wins.
SaveBindingMap read_binding_map(const SaveValue& bindings) {
  SaveBindingMap map;
  const SaveArray* items = bindings.as_array();
  if (!items) return map;
  for (const auto& el : *items) {
    std::string action = as_text(el.member("Action"));
    if (action.empty()) continue;
    map.insert_or_assign(std::move(action), as_text(el.member("Key")));
  }
  return map;
}

SaveGamepadBindings read_gamepad_bindings(const SaveValue& object) {
  SaveGamepadBindings b;
  b.bindings = bindings_member(object, "GamepadBindings");
  // Reads from the copy stored in the line above, so the two must stay in this order.
  fill_common_bindings(b, read_binding_map(b.bindings));
  b.raw = object;
  return b;
}

SavePcBindings read_pc_bindings(const SaveValue& object) {
  SavePcBindings b;
  b.bindings = bindings_member(object, "PCBindings");
  // The map is kept in a variable because it is used twice: for the shared fields and for the
  // secondary item key, which only the PC record has.
  SaveBindingMap m = read_binding_map(b.bindings);
  fill_common_bindings(b, m);
  b.secondary_use_item = bound_key(m, {"SecondaryUseItem"});
  b.raw = object;
  return b;
}

// Gives one view per object in the same order, including objects that failed to parse, so a view's
// position is also the object's index. list_save_settings uses that position in its row ids.
std::vector<SaveObjectView> save_object_views(const SaveSummary& summary) {
  std::vector<SaveObjectView> views;
  views.reserve(summary.objects.size());
  for (const auto& object : summary.objects) {
    SaveObjectView view;
    const SaveValue* type = object.member("__type");
    view.type_name = type && type->as_string() ? *type->as_string() : "Unknown";
    if (const SaveValue* err = object.member("__parse_error"); err && err->as_string()) {
      view.parse_error = *err->as_string();
    }
    // An object that is not a map keeps empty properties. One with a parse error still passes on
    // the entries it does have, so a partly read object can contribute rows.
    if (const SaveMap* m = object.as_map()) {
      for (const auto& e : *m) {
        if (!e.key.starts_with("__")) view.properties.insert(e.key, e.value);
      }
    }
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace vk::save_file
