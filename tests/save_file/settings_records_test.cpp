/*
 * Checks how typed settings records are drawn from loosely typed save objects: video, camera,
 * gameplay, key bindings and a generic view for display. The objects are built in memory, so no
 * file or key takes part. The read_ functions take one object and fill in a fallback for what is
 * missing or of the wrong kind. The save_ functions with a summary first look for an object of the
 * right class, and for the video and camera records the tests show an empty result when there is
 * none.
 */
#include "save_file/settings_records.h"

#include <gtest/gtest.h>

#include <limits>

#include "save_file/save_builder.h"

namespace vk::save_file {
namespace {
using namespace vk::test::save;

// The text is cut at its first x or X and each side is parsed on its own, 0 standing for a side
// that is no number. So "1920x1080x2" gives 1920 and 0, since "1080x2" is left for the height.
// Without any x both sides are 0, even for "1920".
TEST(SaveVideoSettings, ResolutionSides) {
  struct Case {
    std::string resolution;
    int64_t width;
    int64_t height;
  };
  // The no-break space row is written as two literals because a hex escape runs on through hex
  // digits and would swallow the 1920 after it.
  const Case cases[] = {
      {"1920x1080", 1920, 1080},
      {"1920X1080", 1920, 1080},
      {" 1920 x\t1080 ", 1920, 1080},
      {"\xC2\xA0" "1920x1080", 1920, 1080},  // Unicode white space is trimmed too
      {"1920", 0, 0},
      {"1920x", 1920, 0},
      {"x1080", 0, 1080},
      {"+1920x-5", 1920, -5},
      {"1,920x1080", 0, 1080},
      {"++5x+-5", 0, 0},
      {"-x+", 0, 0},
      {"1920x1080x2", 1920, 0},
      {"9223372036854775808x-9223372036854775808", 0, std::numeric_limits<int64_t>::min()},
      {"\xEF\xBC\x91x2", 0, 2},  // a full-width digit is no ASCII digit
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    SaveVideoSettings v = read_video_settings(object("TAGame.VideoSettingsSavePC_TA", {{"Resolution", c.resolution}}));
    // The stored text is kept untouched, spaces included, even when neither side could be parsed.
    EXPECT_EQ(v.resolution, c.resolution);
    EXPECT_EQ(v.width, c.width) << c.resolution;
    EXPECT_EQ(v.height, c.height) << c.resolution;
  }
}

TEST(SaveVideoSettings, WindowModesFlagsAndOptions) {
  struct Mode {
    SaveValue stored;
    bool missing;
    int64_t value;
    SaveWindowMode mode;
    std::string_view name;
  };
  // The raw number is kept beside the enum, so an unlisted mode such as 7 reads as Unknown without
  // losing its value. A missing member counts as 0 and so as fullscreen.
  const Mode modes[] = {
      {SaveValue(), true, 0, SaveWindowMode::Fullscreen, "fullscreen"},
      {SaveValue(1), false, 1, SaveWindowMode::Windowed, "windowed"},
      {SaveValue(2), false, 2, SaveWindowMode::Borderless, "borderless"},
      {SaveValue(3), false, 3, SaveWindowMode::Unknown, "unknown"},
      {SaveValue(7), false, 7, SaveWindowMode::Unknown, "unknown"},
      {SaveValue(-1), false, -1, SaveWindowMode::Unknown, "unknown"},
  };
  for (const auto& m : modes) {
    // For the missing row the member is left out of the object altogether; its stored value goes
    // unused.
    SaveValue o = m.missing ? object("V", {}) : object("V", {{"WindowMode", m.stored}});
    SaveVideoSettings v = read_video_settings(o);
    EXPECT_EQ(v.window_mode_value, m.value);
    EXPECT_EQ(v.window_mode, m.mode) << m.value;
    EXPECT_EQ(save_window_mode_name(v.window_mode), m.name);
  }

  auto v = save_video_settings(summary_of({object("TAGame.VideoSettingsSavePC_TA",
                                                  {{"MaxFPS", 144},
                                                   {"bShowLensFlares", 0},
                                                   {"bShowLightShafts", 0.0},
                                                   {"VideoOptions", array({map({{"Id", "AA"}, {"Value", "FXAA"}}),
                                                                          map({{"Value", "lost"}}),
                                                                          map({{"Id", "AA"}, {"Value", "SMAA"}}),
                                                                          map({{"Id", "Blur"}})})}})}));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->max_fps, 144);
  EXPECT_FALSE(v->show_lens_flares);
  EXPECT_TRUE(v->show_light_shafts);  // a float is no flag: the default holds
  EXPECT_TRUE(v->show_weather_fx);    // missing: the default
  // Of the four option rows, the one without an Id is dropped, the second AA replaces FXAA with
  // SMAA, and Blur, which has no Value, stays with empty text.
  EXPECT_EQ(v->options, (std::map<std::string, std::string>{{"AA", "SMAA"}, {"Blur", ""}}));
  EXPECT_TRUE(v->raw.member("MaxFPS"));
  // The class name has to match in full: this one lacks the PC part and is not taken for the video
  // settings.
  EXPECT_FALSE(save_video_settings(summary_of({object("TAGame.VideoSettingsSave_TA", {})})));
}

TEST(SaveCameraSettings, DefaultsAndWhereEachValueLives) {
  auto c = save_camera_settings(summary_of({object("TAGame.ProfileCameraSave_TA", {})}));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->fov, 90.0);
  EXPECT_EQ(c->height, 100.0);
  EXPECT_EQ(c->angle, -3.0);
  EXPECT_EQ(c->distance, 240.0);
  EXPECT_EQ(c->stiffness, 0.5);
  EXPECT_EQ(c->swivel_speed, 2.5);
  EXPECT_EQ(c->transition_speed, 1.0);
  EXPECT_FALSE(c->invert_swivel_pitch || c->enable_camera_shake || c->prefers_secondary_camera);

  // The numbers are read from the nested Camera map, the flags from the object around it.
  // Stiffness holds text here, so it falls back to 0.5, while the integer 110 is accepted as a
  // number.
  SaveCameraSettings set = read_camera_settings(object(
      "TAGame.ProfileCameraSave_TA",
      {{"Camera", map({{"FOV", 110}, {"Height", 90.5}, {"Stiffness", "stiff"}, {"bPrefersSecondaryCamera", true}})},
       {"bInvertSwivelPitch", true},
       {"bEnableCameraShake", 1}}));
  EXPECT_EQ(set.fov, 110.0);
  EXPECT_EQ(set.height, 90.5);
  EXPECT_EQ(set.stiffness, 0.5);
  EXPECT_TRUE(set.invert_swivel_pitch);
  EXPECT_TRUE(set.enable_camera_shake);
  EXPECT_FALSE(set.prefers_secondary_camera);  // read from the object, not from Camera

  // A Camera that is no map counts as empty, and the FOV of 100 on the outer object is not used in
  // its place.
  EXPECT_EQ(read_camera_settings(object("C", {{"Camera", 5}, {"FOV", 100}})).fov, 90.0);
  EXPECT_FALSE(save_camera_settings(summary_of({})));
}

TEST(SaveGameplaySettings, Members) {
  auto g = save_gameplay_settings(summary_of({object("TAGame.GameplaySettingsSave_TA",
                                                     {{"EffectIntensity", "High"},
                                                      {"StatEventDisplayLevel", "All"},
                                                      {"bQuickDropOpening", true},
                                                      {"UIScale", 1.25}})}));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->effect_intensity, "High");
  EXPECT_EQ(g->stat_event_display_level, "All");
  EXPECT_TRUE(g->quick_drop_opening);
  EXPECT_FALSE(g->force_default_colors);
  EXPECT_EQ(g->ui_scale, 1.25);
  // Unlike the camera numbers, a missing UIScale yields 0.0, so a caller can't tell it from a
  // stored 0.
  EXPECT_EQ(read_gameplay_settings(object("G", {})).ui_scale, 0.0);
}

// An empty optional leaves Key out of the record, which is a different input from a Key with empty
// text.
SaveValue binding(const char* action, std::optional<const char*> key) {
  if (!key) return map({{"Action", action}});
  return map({{"Action", action}, {"Key", *key}});
}

TEST(SaveBindings, MapAndRecords) {
  // Ten entries come down to six actions: the empty action, the record without an Action and the
  // bare 5 are dropped, and the two Jump records share one key, where the later one wins.
  SaveValue list = array({binding("Handbrake", "XboxTypeS_X"), binding("Powerslide", "XboxTypeS_LeftShoulder"),
                          binding("Jump", "XboxTypeS_A"), binding("Jump", "XboxTypeS_Y"), binding("", "Ignored"),
                          binding("Boost", std::nullopt), binding("LookBack", "XboxTypeS_RightThumbstick"),
                          binding("SecondaryUseItem", "XboxTypeS_DPad_Up"), map({{"Key", "NoAction"}}), 5});
  SaveBindingMap m = read_binding_map(list);
  EXPECT_EQ(m.size(), 6u);
  EXPECT_EQ(m["Jump"], "XboxTypeS_Y");
  EXPECT_EQ(m["Boost"], "");
  EXPECT_TRUE(read_binding_map(SaveValue(5)).empty());

  SaveGamepadBindings pad = read_gamepad_bindings(object("TAGame.GamepadBindingsSave_TA", {{"GamepadBindings", list}}));
  // Handbrake and Powerslide both feed this field. Powerslide is preferred when both are bound,
  // and Handbrake serves as the fallback in the PC case below.
  EXPECT_EQ(pad.powerslide, "XboxTypeS_LeftShoulder");
  EXPECT_EQ(pad.jump, "XboxTypeS_Y");
  EXPECT_EQ(pad.boost, "");
  EXPECT_EQ(pad.rear_view, "XboxTypeS_RightThumbstick");
  EXPECT_EQ(pad.ball_cam, "");
  // The record keeps the list as stored, including the entries that the map leaves out.
  EXPECT_EQ(pad.bindings, list);

  // Two names for one field again: FocusOnBall beats BallCam, so the ball camera key is the mouse
  // button and not Space.
  SavePcBindings only_handbrake = read_pc_bindings(object(
      "TAGame.PCBindingsSave_TA", {{"PCBindings", array({binding("Handbrake", "LeftShift"), binding("BallCam", "Space"),
                                                         binding("FocusOnBall", "MiddleMouseButton"),
                                                         binding("SecondaryUseItem", "E")})}}));
  EXPECT_EQ(only_handbrake.powerslide, "LeftShift");
  EXPECT_EQ(only_handbrake.ball_cam, "MiddleMouseButton");
  EXPECT_EQ(only_handbrake.secondary_use_item, "E");

  // The PC reader does not look at GamepadBindings. A missing list becomes an empty array, not
  // null.
  SavePcBindings none = read_pc_bindings(object("TAGame.PCBindingsSave_TA", {{"GamepadBindings", list}}));
  EXPECT_EQ(none.bindings, array({}));
  EXPECT_EQ(none.jump, "");
}

TEST(SaveObjectViews, HideInternalKeys) {
  // Keys that begin with two underscores are internal and hidden, the bare "__" among them;
  // "_Single" and "_" have one and stay. Six values go in and six views come out in the same
  // order, whatever their kind.
  auto views = save_object_views(summary_of({
      map({{"_Single", 1}, {"__type", "TAGame.A_TA"}, {"A", 2}, {"__", 3}, {"_", 4}}),
      map({{"B", 1}}),
      map({{"__type", "TAGame.Bad_TA"}, {"__parse_error", "i32 out of range at 0"}, {"__raw_hex", "00"}}),
      map({{"__type", 5}}),
      map({{"__type", ""}}),
      SaveValue(3),
  }));
  ASSERT_EQ(views.size(), 6u);
  EXPECT_EQ(views[0].type_name, "TAGame.A_TA");
  EXPECT_FALSE(views[0].parse_error);
  EXPECT_EQ(SaveValue(views[0].properties), map({{"_Single", 1}, {"A", 2}, {"_", 4}}));
  EXPECT_EQ(views[1].type_name, "Unknown");
  EXPECT_EQ(SaveValue(views[1].properties), map({{"B", 1}}));
  // The parse error moves to its own field, and as the raw hex is hidden too, no properties are
  // left for this object.
  EXPECT_EQ(views[2].parse_error, "i32 out of range at 0");
  EXPECT_TRUE(views[2].properties.empty());
  EXPECT_EQ(views[3].type_name, "Unknown");
  // Only a missing or non-text type becomes "Unknown"; empty text is still text and is kept.
  EXPECT_EQ(views[4].type_name, "");
  EXPECT_EQ(views[5].type_name, "Unknown");
  EXPECT_TRUE(views[5].properties.empty());
}

}  // namespace
}  // namespace vk::save_file
