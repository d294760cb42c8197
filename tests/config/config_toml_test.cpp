/*
 * Checks the conversion between the configuration record and its TOML text, with no files
 * involved. Reading starts from the defaults, replaces what the text gives, skips unknown keys and
 * rejects the whole text at the first bad value, with a message, a path and a line. Writing puts
 * out the complete record in a fixed order and fails on text that is not UTF-8. The exact default
 * text ties the two directions together, since it must be both what is written and what reads back
 * as the defaults.
 */
#include <gtest/gtest.h>

#include "config/config.h"

namespace vk::config {
namespace {

// A text that should parse but does not is reported with its error, and the test goes on with an
// empty-handed Config, so callers can use the result without testing it first.
Config read_ok(std::string_view text) {
  auto r = config_from_toml(text);
  EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error().describe());
  return r ? *r : Config{};
}

TEST(ConfigDefaults, EveryRecordDefault) {
  Config c = config_default();
  EXPECT_EQ(c.notification_id, 0u);
  EXPECT_EQ(c.window.width, 1250u);
  EXPECT_EQ(c.window.height, 700u);
  EXPECT_FALSE(c.speed_patch.items_page);
  EXPECT_TRUE(c.plugins.empty());
  EXPECT_TRUE(c.overlay_order.empty());

  const SettingsCfg& s = c.settings;
  EXPECT_EQ(s.hotkey, "f2");
  EXPECT_EQ(s.theme, "Dark");
  EXPECT_EQ(s.language, "auto");
  EXPECT_EQ(s.default_tab, "Console");
  // The comparison is exact, which works because both sides are the same float literal and no
  // arithmetic is involved.
  EXPECT_EQ(s.window_opacity, 0.96f);
  EXPECT_FALSE(s.start_in_tray);
  EXPECT_FALSE(s.close_to_tray);
  EXPECT_EQ(s.rl_path, "C:\\Program Files\\Epic Games\\rocketleague");
  // The length counts each backslash once: 3 for the drive, 13 + 1 and 10 + 1 for the two folders
  // and 12 for the last name give 40. A path with doubled backslashes would be longer.
  EXPECT_EQ(s.rl_path.size(), 40u);
  EXPECT_EQ(s.statsapi_path, "C:\\Program Files\\Epic Games\\rocketleague\\TAGame\\Config\\DefaultStatsAPI.ini");
  EXPECT_EQ(s.statsapi_path.size(), 74u);
  EXPECT_FALSE(s.rl_path_confirmed);
  EXPECT_FALSE(s.suppress_left_alerts);
  EXPECT_FALSE(s.suppress_fullscreen_warning);
  EXPECT_FALSE(s.suppress_statsapi_rate_warning);
  EXPECT_TRUE(s.allow_draw_on_vostel_focus);
  EXPECT_EQ(s.toast_position, ToastPos::TopRight);
  EXPECT_TRUE(s.restrict_hotkey_to_vostel_or_rocket_league);
  EXPECT_FALSE(s.run_as_admin);
  EXPECT_TRUE(s.discord_rich_presence);
  EXPECT_FALSE(s.discord_rocket_league_only);
  EXPECT_TRUE(s.discord_game_state);
  EXPECT_TRUE(s.discord_show_score);
  EXPECT_TRUE(s.discord_show_map);
  EXPECT_TRUE(s.discord_show_gamemode);
  EXPECT_EQ(s.discord_custom_message, "Playing Rocket League");
  EXPECT_TRUE(s.p2p_file_sharing);
  EXPECT_EQ(s.overlay_refresh_fps, 30u);

  const RlLaunchCfg& r = c.rl_launch;
  EXPECT_EQ(r.mode, RlLaunchMode::Unconfigured);
  EXPECT_EQ(r.steam_id, "252950");
  EXPECT_EQ(r.heroic_binary, "");
  EXPECT_EQ(r.heroic_app_name, "Sugar");
  EXPECT_EQ(r.heroic_runner, "legendary");

  const PatcherCfg& p = c.patcher;
  // These two are optional values, and unset is a state of its own, different from an empty
  // string.
  EXPECT_FALSE(p.active_ball);
  EXPECT_FALSE(p.active_boost);
  EXPECT_TRUE(p.active_decals.empty() && p.active_cars.empty() && p.active_anthems.empty());
  EXPECT_EQ(p.ball_source, PatchSource::Catalog);
  EXPECT_EQ(p.car_source, PatchSource::Catalog);
  EXPECT_FALSE(p.decal_only_owned);

  const ReplayUploadCfg& u = c.replay_upload;
  // Uploading is off in the defaults, although a replay_upload table that leaves this key out
  // turns it on when read.
  EXPECT_FALSE(u.upload_enabled);
  EXPECT_FALSE(u.save_locally);
  EXPECT_EQ(u.naming_template, "Vostel - {gamemode} - {date} {time24}");
  EXPECT_EQ(u.naming_template.size(), 37u);
  EXPECT_EQ(u.visibility, "private");
  EXPECT_EQ(u.api_key, "");
  EXPECT_FALSE(u.debug_logging);

  const ActionButtonCfg& a = c.action_button;
  // The sizes are asserted first because the loop below indexes both lists up to 4.
  ASSERT_EQ(a.rocket_league_closed.size(), 5u);
  ASSERT_EQ(a.rocket_league_open.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    // The default lists follow the order of the action sets, and only the first action of each is
    // on.
    EXPECT_EQ(a.rocket_league_closed[i], (ActionButtonEntry{kClosedActions[i], i == 0}));
    EXPECT_EQ(a.rocket_league_open[i], (ActionButtonEntry{kOpenActions[i], i == 0}));
  }
}

TEST(ConfigRead, EmptyAndPartialTextsTakeDefaults) {
  EXPECT_EQ(read_ok(""), config_default());
  // For this table an empty header means the same as no header. The replay_upload table is the
  // exception and has its own test.
  EXPECT_EQ(read_ok("[settings]\n"), config_default());
  Config c = read_ok("[window]\nwidth = 800\n");
  EXPECT_EQ(c.window.width, 800u);
  EXPECT_EQ(c.window.height, 700u);
}

// An array fills the fields in their declared order, here width and then height. Elements beyond
// the last field are ignored, and fields the array does not reach keep their defaults, so [800]
// gives 800 by 700.
TEST(ConfigRead, RecordsMayBeArraysOfTheirFields) {
  struct Case {
    std::string_view text;
    uint32_t width, height;
  } cases[] = {
      {"window = [800, 600]", 800, 600},
      {"window = [800, 600, 5]", 800, 600},
      {"window = [800]", 800, 700},
      {"window = []", 1250, 700},
      {"window = { height = 10 }", 1250, 10},
  };
  for (const auto& c : cases) {
    Config cfg = read_ok(c.text);
    EXPECT_EQ(cfg.window.width, c.width) << c.text;
    EXPECT_EQ(cfg.window.height, c.height) << c.text;
  }
}

TEST(ConfigRead, ValuesAreTakenAsTyped) {
  // Reading checks types and ranges but does not judge values: a width of 0 and a refresh rate of
  // 0 pass unchanged. The notification number is the largest signed 64-bit integer, the top of
  // what TOML integers must support. Unknown keys are skipped whatever they hold, even nested
  // tables.
  Config c = read_ok(
      "notification_id = 9223372036854775807\n"
      "unknown_root = { deep = [1, 2] }\n"
      "[window]\nwidth = 0\nheight = 4294967295\nextra = 'x'\n"
      "[settings]\nHotkey = 'f9'\nwindow_opacity = 1\noverlay_refresh_fps = 0\n"
      "toast_position = 'bottom_left'\ndiscord_current_gamemode = false\n"
      "[rl_launch]\nmode = 'heroic_direct'\n");
  EXPECT_EQ(c.notification_id, 9223372036854775807u);
  EXPECT_EQ(c.window.width, 0u);
  EXPECT_EQ(c.window.height, 4294967295u);
  EXPECT_EQ(c.settings.hotkey, "f2");  // keys are case-sensitive: Hotkey is unknown
  // A whole number is accepted for a float field. The reverse is refused: 30.0 for an integer
  // field is an error.
  EXPECT_EQ(c.settings.window_opacity, 1.0f);
  EXPECT_EQ(c.settings.overlay_refresh_fps, 0u);
  EXPECT_EQ(c.settings.toast_position, ToastPos::BottomLeft);
  // The text uses discord_current_gamemode, and its value must land in discord_game_state.
  EXPECT_FALSE(c.settings.discord_game_state);  // the older key name
  EXPECT_EQ(c.rl_launch.mode, RlLaunchMode::HeroicDirect);
  EXPECT_EQ(c.rl_launch.steam_id, "252950");
  EXPECT_EQ(c.rl_launch.heroic_app_name, "Sugar");
}

TEST(ConfigRead, PatcherAndReplayUploadRules) {
  Config c = read_ok("[patcher]\nball_source = 'Custom'\n[replay_upload]\nsave_locally = true\n");
  EXPECT_EQ(c.patcher.ball_source, PatchSource::Custom);
  EXPECT_EQ(c.patcher.boost_source, PatchSource::Catalog);
  EXPECT_FALSE(c.patcher.active_ball);
  EXPECT_TRUE(c.replay_upload.upload_enabled);  // a present table turns uploading on
  EXPECT_TRUE(c.replay_upload.save_locally);
  EXPECT_EQ(c.replay_upload.naming_template, default_naming_template());

  EXPECT_FALSE(read_ok("").replay_upload.upload_enabled);
  // Even an empty array counts as a present table, so it turns uploading on like a bare header
  // would.
  EXPECT_TRUE(read_ok("replay_upload = []").replay_upload.upload_enabled);
  // The first array element is upload_enabled, so an explicit false wins over the rule that
  // presence means on.
  EXPECT_FALSE(read_ok("replay_upload = [false]").replay_upload.upload_enabled);
  // An empty template given by the user is kept as it is, since the default is meant only for an
  // absent key.
  EXPECT_EQ(read_ok("[replay_upload]\nnaming_template = ''").replay_upload.naming_template, "");

  Config p = read_ok("[patcher]\nactive_ball = ''\n[patcher.active_cars]\nOctane = 'Blue'\n");
  // The key is present with an empty value, and this must not be folded into the unset state.
  EXPECT_EQ(p.patcher.active_ball, std::optional<std::string>(""));
  EXPECT_EQ(p.patcher.active_cars.at("Octane"), "Blue");
}

TEST(ConfigRead, ActionButtonEntriesNeedBothKeys) {
  Config c = read_ok(
      "[[action_button.rocket_league_closed]]\naction = 'reload_plugins'\nenabled = true\n");
  // One entry stays one entry: the conversion does not repair the button lists. Adding absent
  // actions and dropping foreign ones happens in load_config.
  ASSERT_EQ(c.action_button.rocket_league_closed.size(), 1u);
  EXPECT_EQ(c.action_button.rocket_league_closed[0], (ActionButtonEntry{ActionButtonAction::ReloadPlugins, true}));
  // A list that the text does not mention gets its full default, even when the other list is
  // given.
  EXPECT_EQ(c.action_button.rocket_league_open, action_button_default().rocket_league_open);
  // In the array form an entry is its action followed by its flag, and both must be there. One
  // element alone is a length error, as the table of bad values shows.
  Config arr = read_ok("action_button = { rocket_league_open = [['close_rocket_league', false]] }");
  ASSERT_EQ(arr.action_button.rocket_league_open.size(), 1u);
  EXPECT_EQ(arr.action_button.rocket_league_open[0].action, ActionButtonAction::CloseRocketLeague);
}

// One bad value rejects the text as a whole, so no half-read configuration comes out. Paths name
// map keys, as in plugins.a, but stop at the list for list elements, so a bad second entry of
// overlay_order is reported as overlay_order. Enum names must match exactly in case, and a field
// given under both its present and its older name is a duplicate, reported for the table.
TEST(ConfigRead, BadValuesRejectTheWholeText) {
  struct Case {
    std::string_view text;
    std::string_view message;
    std::string_view path;
  } cases[] = {
      {"notification_id = -1", "invalid value: integer `-1`, expected u64", "notification_id"},
      {"[window]\nwidth = 1.5", "invalid type: floating point `1.5`, expected u32", "window.width"},
      {"[window]\nwidth = 4294967296", "invalid value: integer `4294967296`, expected u32", "window.width"},
      {"[window]\nheight = -3", "invalid value: integer `-3`, expected u32", "window.height"},
      {"window = 5", "invalid type: integer `5`, expected struct WindowCfg", "window"},
      {"[speed_patch]\nitems_page = 'yes'", "invalid type: string \"yes\", expected a boolean", "speed_patch.items_page"},
      {"plugins = ['a']", "invalid type: sequence, expected a map", "plugins"},
      {"[plugins]\na = 1", "invalid type: integer `1`, expected a boolean", "plugins.a"},
      {"overlay_order = 'x'", "invalid type: string \"x\", expected a sequence", "overlay_order"},
      {"overlay_order = ['x', 2]", "invalid type: integer `2`, expected a string", "overlay_order"},
      {"[settings]\nwindow_opacity = '1'", "invalid type: string \"1\", expected f32", "settings.window_opacity"},
      {"[settings]\noverlay_refresh_fps = 30.0", "invalid type: floating point `30.0`, expected u32",
       "settings.overlay_refresh_fps"},
      {"[settings]\nstart_in_tray = 1", "invalid type: integer `1`, expected a boolean", "settings.start_in_tray"},
      {"[settings]\ntoast_position = 'Top_Left'",
       "unknown variant `Top_Left`, expected one of `top_left`, `top_right`, `mid_left`, `mid_right`, "
       "`bottom_left`, `bottom_right`",
       "settings.toast_position"},
      {"[settings]\ntoast_position = 1", "invalid type: integer `1`, expected enum ToastPos",
       "settings.toast_position"},
      {"[settings]\ndiscord_game_state = true\ndiscord_current_gamemode = true",
       "duplicate field `discord_game_state`", "settings"},
      {"[rl_launch]\nmode = 'steam'",
       "unknown variant `steam`, expected one of `unconfigured`, `steam_native`, `epic_direct`, "
       "`steam_shortcut_to_heroic`, `heroic_direct`",
       "rl_launch.mode"},
      {"[patcher]\nball_source = 'catalog'", "unknown variant `catalog`, expected `Catalog` or `Custom`",
       "patcher.ball_source"},
      {"[patcher.active_decals]\nx = 1", "invalid type: integer `1`, expected a string", "patcher.active_decals.x"},
      // The API key is a secret: its value is never quoted, in the table or the array form.
      {"[replay_upload]\napi_key = 271828", "invalid type: integer, expected a string", "replay_upload.api_key"},
      {"replay_upload = [true, false, '', 'host', ['k3y']]", "invalid type: array, expected a string",
       "replay_upload"},
      {"[[action_button.rocket_league_closed]]\naction = 'Start_Rocket_League'\nenabled = true",
       "unknown variant `Start_Rocket_League`, expected one of `start_rocket_league`, `restart_rocket_league`, "
       "`close_rocket_league`, `open_vostel_folder`, `open_plugins_folder`, `reload_plugins`, `fix_epic_connection`",
       "action_button.rocket_league_closed"},
      {"[[action_button.rocket_league_closed]]\naction = 'reload_plugins'", "missing field `enabled`",
       "action_button.rocket_league_closed"},
      {"action_button = { rocket_league_open = [['close_rocket_league']] }",
       "invalid length 1, expected struct ActionButtonEntry with 2 elements", "action_button.rocket_league_open"},
  };
  for (const auto& c : cases) {
    auto r = config_from_toml(c.text);
    // The error may be looked at only when there is one, so a text that parses against expectation
    // ends the test here.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().path, c.path) << c.text;
    // Every error carries a line counted from 1, so 0 would mean that the position was lost.
    EXPECT_GT(r.error().line, 0u) << c.text;
  }
}

TEST(ConfigRead, SyntaxErrorCarriesPosition) {
  auto r = config_from_toml("[window]\nwidth = = 3\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, 2u);
  EXPECT_NE(r.error().describe().find("line 2"), std::string::npos);
}

// The raw string is compared byte for byte, including the newline at its end, and its doubled
// backslashes are the TOML escapes themselves. The two loose keys must come first, because after a
// table header they would belong to that table. Unset optional values such as active_ball have no
// line, while empty maps still get their header.
constexpr std::string_view kDefaultText = R"(notification_id = 0
overlay_order = []

[window]
width = 1250
height = 700

[settings]
hotkey = "f2"
theme = "Dark"
language = "auto"
default_tab = "Console"
window_opacity = 0.96
start_in_tray = false
close_to_tray = false
rl_path = "C:\\Program Files\\Epic Games\\rocketleague"
rl_path_confirmed = false
statsapi_path = "C:\\Program Files\\Epic Games\\rocketleague\\TAGame\\Config\\DefaultStatsAPI.ini"
suppress_left_alerts = false
suppress_fullscreen_warning = false
suppress_statsapi_rate_warning = false
allow_draw_on_vostel_focus = true
toast_position = "top_right"
restrict_hotkey_to_vostel_or_rocket_league = true
run_as_admin = false
discord_rich_presence = true
discord_rocket_league_only = false
discord_game_state = true
discord_show_score = true
discord_show_map = true
discord_show_gamemode = true
discord_custom_message = "Playing Rocket League"
p2p_file_sharing = true
overlay_refresh_fps = 30

[rl_launch]
mode = "unconfigured"
steam_id = "252950"
heroic_binary = ""
heroic_app_name = "Sugar"
heroic_runner = "legendary"

[patcher]
ball_source = "Catalog"
boost_source = "Catalog"
decal_source = "Catalog"
decal_only_owned = false
car_source = "Catalog"

[patcher.active_decals]

[patcher.active_cars]

[patcher.active_anthems]

[speed_patch]
items_page = false

[replay_upload]
upload_enabled = false
save_locally = false
save_directory = ""
provider = "replays.invalid"
api_key = ""
naming_template = "Vostel - {gamemode} - {date} {time24}"
visibility = "private"
group_id = ""
debug_logging = false

[action_button]

[[action_button.rocket_league_closed]]
action = "start_rocket_league"
enabled = true

[[action_button.rocket_league_closed]]
action = "open_vostel_folder"
enabled = false

[[action_button.rocket_league_closed]]
action = "open_plugins_folder"
enabled = false

[[action_button.rocket_league_closed]]
action = "reload_plugins"
enabled = false

[[action_button.rocket_league_closed]]
action = "fix_epic_connection"
enabled = false

[[action_button.rocket_league_open]]
action = "restart_rocket_league"
enabled = true

[[action_button.rocket_league_open]]
action = "close_rocket_league"
enabled = false

[[action_button.rocket_league_open]]
action = "open_vostel_folder"
enabled = false

[[action_button.rocket_league_open]]
action = "open_plugins_folder"
enabled = false

[[action_button.rocket_league_open]]
action = "reload_plugins"
enabled = false

[plugins]
)";

TEST(ConfigWrite, DefaultTextIsExact) {
  auto text = config_to_toml(config_default());
  ASSERT_TRUE(text);
  // The opacity must appear as 0.96. The nearest float is slightly smaller, and printing it with
  // the digits of a double would give about 0.95999998.
  EXPECT_EQ(*text, kDefaultText);
  // The round trip works although the text has a replay_upload table, because upload_enabled =
  // false is written out and overrides the rule that a present table means on.
  EXPECT_EQ(read_ok(*text), config_default());
}

TEST(ConfigWrite, ArraysPluginsAndFloats) {
  Config c = config_default();
  c.overlay_order = {"x", "y"};
  // The names are given as b, a and expected as a, b: plugins are written in sorted order, so the
  // text does not depend on how they were added.
  c.plugins = {{"b", true}, {"a", false}};
  c.settings.window_opacity = 1.0f;
  auto text = config_to_toml(c);
  ASSERT_TRUE(text);
  // Two or more elements go on lines of their own, with four spaces and a comma after the last. A
  // single element stays on the line of its key, as checked below.
  EXPECT_NE(text->find("overlay_order = [\n    \"x\",\n    \"y\",\n]\n"), std::string::npos);
  EXPECT_NE(text->find("[plugins]\na = false\nb = true\n"), std::string::npos);
  // The decimal part is kept, so a whole opacity is still written as a float and not as an
  // integer.
  EXPECT_NE(text->find("window_opacity = 1.0\n"), std::string::npos);
  c.overlay_order = {"only"};
  EXPECT_NE(config_to_toml(c)->find("overlay_order = [\"only\"]\n"), std::string::npos);
}

TEST(ConfigWrite, RoundTripsEveryValueIncludingNamesThatNeedQuotes) {
  Config c = config_default();
  c.notification_id = 42;
  c.window = {800, 600};
  c.settings.hotkey = "page up";
  c.settings.window_opacity = 0.5f;
  // A quote, a backslash and a line break all need escaping inside a basic TOML string, so this
  // one value covers three escapes.
  c.settings.rl_path = "/home/u/\"quoted\"\\path\nline";
  c.settings.toast_position = ToastPos::MidLeft;
  c.rl_launch.mode = RlLaunchMode::SteamShortcutToHeroic;
  // Set but empty has to be written, since leaving the line out would read back as unset.
  c.patcher.active_ball = "";
  c.patcher.active_decals = {{"Octane", "Zigzag"}, {"a b", "c.d"}};
  c.patcher.car_source = PatchSource::Custom;
  c.replay_upload.upload_enabled = true;
  c.replay_upload.visibility = "public";
  c.speed_patch.items_page = true;
  c.action_button.rocket_league_closed = {{ActionButtonAction::ReloadPlugins, true}};
  // An emptied list must be written as an empty list. If the key were left out, reading would fill
  // in the default entries and the comparison would fail.
  c.action_button.rocket_league_open.clear();
  // Bare TOML keys allow only ASCII letters, digits, underscores and hyphens. The dot, the space,
  // the accented letters and the empty name therefore need quotes, and an unquoted my.plugin would
  // read back as a table named my.
  c.plugins = {{"my.plugin", true}, {"my plugin", false}, {"plain", true}, {"\xC3\xA9t\xC3\xA9", true}, {"", false}};
  c.overlay_order = {"my.plugin", "a\"b", "\t"};
  auto text = config_to_toml(c);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_NE(text->find("\"my.plugin\" = true"), std::string::npos);
  EXPECT_NE(text->find("\"my plugin\" = false"), std::string::npos);
  EXPECT_NE(text->find("\nplain = true"), std::string::npos);
  // Comparing whole records catches a field that is written but not read, or the other way round,
  // even if no check above names it.
  EXPECT_EQ(read_ok(*text), c);
}

TEST(ConfigWrite, UnknownKeysDisappear) {
  // Unknown keys are accepted on reading but have no place in the record, so loading and saving a
  // file once removes them.
  Config c = read_ok("mystery = 1\n[window]\nwidth = 900\nfoo = 'bar'\n");
  auto text = config_to_toml(c);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("mystery"), std::string::npos);
  EXPECT_EQ(text->find("foo"), std::string::npos);
  // The known key beside the unknown ones must survive, so the unknown key did not cost its table.
  EXPECT_NE(text->find("width = 900"), std::string::npos);
}

TEST(ConfigWrite, TextThatIsNotUtf8CannotBeWritten) {
  Config c = config_default();
  c.settings.theme = "\xFF";
  // Writing reports the bad byte as an error. Letting it through would produce a file that the
  // next load has to reject.
  EXPECT_FALSE(config_to_toml(c));
}

}  // namespace
}  // namespace vk::config
