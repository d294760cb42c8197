// config.toml text: the strict reader and the writer of the program's layout.
#include "config/config.h"
#include "formats/toml_record.h"
#include "formats/toml_writer.h"

namespace vk::config {

namespace t = vk::toml;

namespace {

// Each record's keys, for reading and writing alike: a table's plain values are
// written first, then its sections, each in the order listed here.

const t::RecordSpec<WindowCfg>& window_spec() {
  // Built on the first call and kept until the program ends. config_spec() passes on the address
  // of this object, so it must not be a temporary or an ordinary local; the other specs follow the
  // same pattern.
  static const t::RecordSpec<WindowCfg> spec{"struct WindowCfg",
                                             {
                                                 t::field("width", &WindowCfg::width, t::u32_codec()),
                                                 t::field("height", &WindowCfg::height, t::u32_codec()),
                                             }};
  return spec;
}

const t::RecordSpec<SpeedPatchCfg>& speed_patch_spec() {
  static const t::RecordSpec<SpeedPatchCfg> spec{"struct SpeedPatchCfg",
                                                 {t::field("items_page", &SpeedPatchCfg::items_page, t::bool_codec())}};
  return spec;
}

const t::RecordSpec<SettingsCfg>& settings_spec() {
  using S = SettingsCfg;
  auto str = t::string_codec();
  auto b = t::bool_codec();
  // toast_position uses the array that toast_pos_name() indexes, so a new position needs its name
  // in one place only. discord_game_state also carries a second name, discord_current_gamemode.
  // The strings are the file's keys: renaming one changes the file format, while renaming a member
  // does not.
  static const t::RecordSpec<S> spec{
      "struct SettingsCfg",
      {
          t::field("hotkey", &S::hotkey, str),
          t::field("theme", &S::theme, str),
          t::field("language", &S::language, str),
          t::field("default_tab", &S::default_tab, str),
          t::field("window_opacity", &S::window_opacity, t::f32_codec()),
          t::field("start_in_tray", &S::start_in_tray, b),
          t::field("close_to_tray", &S::close_to_tray, b),
          t::field("rl_path", &S::rl_path, str),
          t::field("rl_path_confirmed", &S::rl_path_confirmed, b),
          t::field("statsapi_path", &S::statsapi_path, str),
          t::field("suppress_left_alerts", &S::suppress_left_alerts, b),
          t::field("suppress_fullscreen_warning", &S::suppress_fullscreen_warning, b),
          t::field("suppress_statsapi_rate_warning", &S::suppress_statsapi_rate_warning, b),
          t::field("allow_draw_on_vostel_focus", &S::allow_draw_on_vostel_focus, b),
          t::field("toast_position", &S::toast_position,
                   t::enum_codec<ToastPos>(kToastPosNames, {.expected = "enum ToastPos"})),
          t::field("restrict_hotkey_to_vostel_or_rocket_league", &S::restrict_hotkey_to_vostel_or_rocket_league, b),
          t::field("run_as_admin", &S::run_as_admin, b),
          t::field("discord_rich_presence", &S::discord_rich_presence, b),
          t::field("discord_rocket_league_only", &S::discord_rocket_league_only, b),
          t::aliased(t::field("discord_game_state", &S::discord_game_state, b), "discord_current_gamemode"),
          t::field("discord_show_score", &S::discord_show_score, b),
          t::field("discord_show_map", &S::discord_show_map, b),
          t::field("discord_show_gamemode", &S::discord_show_gamemode, b),
          t::field("discord_custom_message", &S::discord_custom_message, str),
          t::field("p2p_file_sharing", &S::p2p_file_sharing, b),
          t::field("overlay_refresh_fps", &S::overlay_refresh_fps, t::u32_codec()),
      }};
  return spec;
}

const t::RecordSpec<RlLaunchCfg>& rl_launch_spec() {
  using R = RlLaunchCfg;
  auto str = t::string_codec();
  // mode goes by its name from kRlLaunchModeNames, not by number, so reordering the enum and the
  // array together keeps existing files readable.
  static const t::RecordSpec<R> spec{
      "struct RlLaunchCfg",
      {
          t::field("mode", &R::mode,
                   t::enum_codec<RlLaunchMode>(kRlLaunchModeNames, {.expected = "enum RlLaunchMode"})),
          t::field("steam_id", &R::steam_id, str),
          t::field("heroic_binary", &R::heroic_binary, str),
          t::field("heroic_app_name", &R::heroic_app_name, str),
          t::field("heroic_runner", &R::heroic_runner, str),
      }};
  return spec;
}

const t::RecordSpec<PatcherCfg>& patcher_spec() {
  using P = PatcherCfg;
  // One codec serves all four source fields, with the capitalised names of kPatchSourceNames.
  auto source = t::enum_codec<PatchSource>(kPatchSourceNames, {.expected = "enum PatchSource"});
  auto str = t::string_codec();
  static const t::RecordSpec<P> spec{"struct PatcherCfg",
                                     {
                                         t::optional_field("active_ball", &P::active_ball, str),
                                         t::optional_field("active_boost", &P::active_boost, str),
                                         t::map_field("active_decals", &P::active_decals, str),
                                         t::map_field("active_cars", &P::active_cars, str),
                                         t::map_field("active_anthems", &P::active_anthems, str),
                                         t::field("ball_source", &P::ball_source, source),
                                         t::field("boost_source", &P::boost_source, source),
                                         t::field("decal_source", &P::decal_source, source),
                                         t::field("decal_only_owned", &P::decal_only_owned, t::bool_codec()),
                                         t::field("car_source", &P::car_source, source),
                                     }};
  return spec;
}

// The API key is a secret: a value of the wrong type is named by its type alone.
t::Codec<std::string> secret_string_codec() {
  // ConfigReadError carries this message on to load_config, which logs it, so the text names the
  // kind of value and leaves out v.text. For api_key = 12345 the log gets the kind and the
  // position, not the digits.
  return {[](const t::Value& v) -> t::Read<std::string> {
            if (v.kind == t::Kind::String) return v.text;
            return std::unexpected(
                t::ReadError{"invalid type: " + std::string(t::kind_name(v.kind)) + ", expected a string", {}, v.pos});
          },
          t::string_codec().format};
}

const t::RecordSpec<ReplayUploadCfg>& replay_upload_spec() {
  using R = ReplayUploadCfg;
  auto str = t::string_codec();
  auto b = t::bool_codec();
  // upload_enabled must stay the first field: replay_upload_field looks up its presence as index
  // 0. api_key differs from the other strings in its reader only; its writing is the plain string
  // format.
  static const t::RecordSpec<R> spec{"struct ReplayUploadCfg",
                                     {
                                         t::field("upload_enabled", &R::upload_enabled, b),
                                         t::field("save_locally", &R::save_locally, b),
                                         t::field("save_directory", &R::save_directory, str),
                                         t::field("provider", &R::provider, str),
                                         t::field("api_key", &R::api_key, secret_string_codec()),
                                         t::field("naming_template", &R::naming_template, str),
                                         t::field("visibility", &R::visibility, str),
                                         t::field("group_id", &R::group_id, str),
                                         t::field("debug_logging", &R::debug_logging, b),
                                     }};
  return spec;
}

// A present replay_upload record turns uploading on unless it says otherwise.
t::Field<Config> replay_upload_field() {
  auto f = t::record_field("replay_upload", &Config::replay_upload, &replay_upload_spec());
  f.read = [](Config& out, const t::Value& v) -> std::optional<t::ReadError> {
    std::vector<bool> present;
    // present gets its flags in the field order of replay_upload_spec(). An error is returned
    // before any flag is looked at.
    if (auto err = t::read_record(replay_upload_spec(), v, out.replay_upload, &present)) return err;
    // ReplayUploadCfg's own default is off, so the missing key needs this step. A record holding
    // just provider ends with uploading on; one with upload_enabled = false has present[0] set and
    // stays off.
    if (!present[0]) out.replay_upload.upload_enabled = true;
    return std::nullopt;
  };
  return f;
}

const t::RecordSpec<ActionButtonEntry>& action_entry_spec() {
  using E = ActionButtonEntry;
  // Neither key may be left out, though the struct has defaults for both: an entry with only
  // action makes the whole file unreadable, and load_config then falls back to config.ini or the
  // defaults.
  static const t::RecordSpec<E> spec{
      "struct ActionButtonEntry",
      {
          t::required(
              t::field("action", &E::action,
                       t::enum_codec<ActionButtonAction>(kActionNames, {.expected = "enum ActionButtonAction"}))),
          t::required(t::field("enabled", &E::enabled, t::bool_codec())),
      }};
  return spec;
}

const t::RecordSpec<ActionButtonCfg>& action_button_spec() {
  using A = ActionButtonCfg;
  auto fresh = [] { return ActionButtonEntry{}; };
  // The reader does not hold a list to its set of five: an action of the other set, a duplicate or
  // a short list passes here. load_config calls normalize_action_button_lists afterwards to repair
  // them.
  static const t::RecordSpec<A> spec{
      "struct ActionButtonCfg",
      {
          t::record_list_field<A, ActionButtonEntry>("rocket_league_closed", &A::rocket_league_closed,
                                                     &action_entry_spec(), fresh),
          t::record_list_field<A, ActionButtonEntry>("rocket_league_open", &A::rocket_league_open, &action_entry_spec(),
                                                     fresh),
      }};
  return spec;
}

const t::RecordSpec<Config>& config_spec() {
  // Joins the record specs into the tree, each by address. replay_upload alone comes through its
  // own function, for its special reader. A member added to Config but not here compares and
  // copies as usual, yet is neither read nor written.
  static const t::RecordSpec<Config> spec{
      "struct Config",
      {
          t::field("notification_id", &Config::notification_id, t::u64_codec()),
          t::record_field("window", &Config::window, &window_spec()),
          t::record_field("settings", &Config::settings, &settings_spec()),
          t::record_field("rl_launch", &Config::rl_launch, &rl_launch_spec()),
          t::record_field("patcher", &Config::patcher, &patcher_spec()),
          t::record_field("speed_patch", &Config::speed_patch, &speed_patch_spec()),
          replay_upload_field(),
          t::record_field("action_button", &Config::action_button, &action_button_spec()),
          t::map_field("plugins", &Config::plugins, t::bool_codec()),
          t::list_field("overlay_order", &Config::overlay_order, t::string_codec()),
      }};
  return spec;
}

}  // namespace

std::string ConfigReadError::describe() const {
  std::string out = message;
  if (!path.empty()) out += " in `" + path + "`";
  if (line > 0) out += " at line " + std::to_string(line) + ", column " + std::to_string(column);
  return out;
}

// Works in two stages, syntax first and then the records, and both report through ConfigReadError.
// Neither the action-button lists nor the API key are settled here; load_config does that with the
// result.
std::expected<Config, ConfigReadError> config_from_toml(std::string_view text) {
  auto doc = t::parse(text);
  if (!doc) {
    const auto& e = doc.error();
    // A syntax error belongs to no key, so its path is empty and describe() gives the reason and
    // position alone.
    return std::unexpected(ConfigReadError{e.reason, {}, e.pos.line, e.pos.column});
  }
  // The records are read over the defaults, so an older file without newer keys still gives a full
  // Config. On an error the partly filled cfg is dropped.
  Config cfg = config_default();
  if (auto err = t::read_record(config_spec(), *doc, cfg)) {
    return std::unexpected(ConfigReadError{err->message, err->path, err->pos.line, err->pos.column});
  }
  return cfg;
}

// Writes the API key as it finds it, so the caller must blank it first, as save_config does once
// the credential store holds the key.
Result<std::string> config_to_toml(const Config& c) {
  t::Writer w;
  if (auto r = t::write_record(config_spec(), c, w); !r) return std::unexpected(r.error());
  return w.text();
}

}  // namespace vk::config
