// config.toml text: the strict reader and the writer of the program's layout.
#include <memory>

#include "config/config.h"
#include "formats/toml_record.h"
#include "formats/toml_writer.h"

namespace vk::config {

namespace t = vk::toml;

namespace {

// ---- reading ----

const t::RecordSpec<WindowCfg>& window_spec() {
  static const t::RecordSpec<WindowCfg> spec{"struct WindowCfg",
                                             {
                                                 t::field("width", &WindowCfg::width, t::u32_reader()),
                                                 t::field("height", &WindowCfg::height, t::u32_reader()),
                                             }};
  return spec;
}

const t::RecordSpec<SpeedPatchCfg>& speed_patch_spec() {
  static const t::RecordSpec<SpeedPatchCfg> spec{"struct SpeedPatchCfg",
                                                 {t::field("items_page", &SpeedPatchCfg::items_page, t::bool_reader())}};
  return spec;
}

const t::RecordSpec<SettingsCfg>& settings_spec() {
  using S = SettingsCfg;
  auto str = t::string_reader();
  auto b = t::bool_reader();
  static const t::RecordSpec<S> spec{
      "struct SettingsCfg",
      {
          t::field("hotkey", &S::hotkey, str),
          t::field("theme", &S::theme, str),
          t::field("language", &S::language, str),
          t::field("default_tab", &S::default_tab, str),
          t::field("window_opacity", &S::window_opacity, t::f32_reader()),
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
                   t::enum_reader<ToastPos>(kToastPosNames, {.expected = "enum ToastPos"})),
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
          t::field("overlay_refresh_fps", &S::overlay_refresh_fps, t::u32_reader()),
      }};
  return spec;
}

const t::RecordSpec<RlLaunchCfg>& rl_launch_spec() {
  using R = RlLaunchCfg;
  auto str = t::string_reader();
  static const t::RecordSpec<R> spec{
      "struct RlLaunchCfg",
      {
          t::field("mode", &R::mode, t::enum_reader<RlLaunchMode>(kRlLaunchModeNames, {.expected = "enum RlLaunchMode"})),
          t::field("steam_id", &R::steam_id, str),
          t::field("heroic_binary", &R::heroic_binary, str),
          t::field("heroic_app_name", &R::heroic_app_name, str),
          t::field("heroic_runner", &R::heroic_runner, str),
      }};
  return spec;
}

const t::RecordSpec<PatcherCfg>& patcher_spec() {
  using P = PatcherCfg;
  auto source = t::enum_reader<PatchSource>(kPatchSourceNames, {.expected = "enum PatchSource"});
  auto text_map = t::map_reader<std::string>(t::string_reader());
  auto opt = t::optional_reader<std::string>(t::string_reader());
  static const t::RecordSpec<P> spec{"struct PatcherCfg",
                                     {
                                         t::field("active_ball", &P::active_ball, opt),
                                         t::field("active_boost", &P::active_boost, opt),
                                         t::field("active_decals", &P::active_decals, text_map),
                                         t::field("active_cars", &P::active_cars, text_map),
                                         t::field("active_anthems", &P::active_anthems, text_map),
                                         t::field("ball_source", &P::ball_source, source),
                                         t::field("boost_source", &P::boost_source, source),
                                         t::field("decal_source", &P::decal_source, source),
                                         t::field("decal_only_owned", &P::decal_only_owned, t::bool_reader()),
                                         t::field("car_source", &P::car_source, source),
                                     }};
  return spec;
}

// The API key is a secret: a value of the wrong type is named by its type alone.
t::Reader<std::string> secret_string_reader() {
  return [](const t::Value& v) -> t::Read<std::string> {
    if (v.kind == t::Kind::String) return v.text;
    return std::unexpected(
        t::ReadError{"invalid type: " + std::string(t::kind_name(v.kind)) + ", expected a string", {}, v.pos});
  };
}

const t::RecordSpec<ReplayUploadCfg>& replay_upload_spec() {
  using R = ReplayUploadCfg;
  auto str = t::string_reader();
  auto b = t::bool_reader();
  static const t::RecordSpec<R> spec{"struct ReplayUploadCfg",
                                     {
                                         t::field("upload_enabled", &R::upload_enabled, b),
                                         t::field("save_locally", &R::save_locally, b),
                                         t::field("save_directory", &R::save_directory, str),
                                         t::field("provider", &R::provider, str),
                                         t::field("api_key", &R::api_key, secret_string_reader()),
                                         t::field("naming_template", &R::naming_template, str),
                                         t::field("visibility", &R::visibility, str),
                                         t::field("group_id", &R::group_id, str),
                                         t::field("debug_logging", &R::debug_logging, b),
                                     }};
  return spec;
}

// A present replay_upload record turns uploading on unless it says otherwise.
t::Field<Config> replay_upload_field() {
  return t::Field<Config>{"replay_upload", [](Config& out, const t::Value& v) -> std::optional<t::ReadError> {
                            std::vector<bool> present;
                            if (auto err = t::read_record(replay_upload_spec(), v, out.replay_upload, &present)) {
                              return err;
                            }
                            if (!present[0]) out.replay_upload.upload_enabled = true;
                            return std::nullopt;
                          }};
}

const t::RecordSpec<ActionButtonEntry>& action_entry_spec() {
  using E = ActionButtonEntry;
  static const t::RecordSpec<E> spec{
      "struct ActionButtonEntry",
      {
          t::required(t::field("action", &E::action,
                               t::enum_reader<ActionButtonAction>(kActionNames, {.expected = "enum ActionButtonAction"}))),
          t::required(t::field("enabled", &E::enabled, t::bool_reader())),
      }};
  return spec;
}

const t::RecordSpec<ActionButtonCfg>& action_button_spec() {
  using A = ActionButtonCfg;
  auto list = t::list_reader<ActionButtonEntry>(
      t::record_reader<ActionButtonEntry>(&action_entry_spec(), [] { return ActionButtonEntry{}; }));
  static const t::RecordSpec<A> spec{"struct ActionButtonCfg",
                                     {
                                         t::field("rocket_league_closed", &A::rocket_league_closed, list),
                                         t::field("rocket_league_open", &A::rocket_league_open, list),
                                     }};
  return spec;
}

const t::RecordSpec<Config>& config_spec() {
  static const t::RecordSpec<Config> spec{
      "struct Config",
      {
          t::field("notification_id", &Config::notification_id, t::u64_reader()),
          t::record_field("window", &Config::window, &window_spec()),
          t::record_field("settings", &Config::settings, &settings_spec()),
          t::record_field("rl_launch", &Config::rl_launch, &rl_launch_spec()),
          t::record_field("patcher", &Config::patcher, &patcher_spec()),
          t::record_field("speed_patch", &Config::speed_patch, &speed_patch_spec()),
          replay_upload_field(),
          t::record_field("action_button", &Config::action_button, &action_button_spec()),
          t::field("plugins", &Config::plugins, t::map_reader<bool>(t::bool_reader())),
          t::field("overlay_order", &Config::overlay_order, t::list_reader<std::string>(t::string_reader())),
      }};
  return spec;
}

// ---- writing ----

// Stops at the first failed write.
#define VK_TRY(expr)                                   \
  do {                                                 \
    if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
  } while (0)

Result<void> write_settings_cfg(const SettingsCfg& s, t::Writer& w) {
  VK_TRY(w.table_header({"settings"}));
  VK_TRY(w.string("hotkey", s.hotkey));
  VK_TRY(w.string("theme", s.theme));
  VK_TRY(w.string("language", s.language));
  VK_TRY(w.string("default_tab", s.default_tab));
  VK_TRY(w.value("window_opacity", t::format_f32(s.window_opacity)));
  VK_TRY(w.boolean("start_in_tray", s.start_in_tray));
  VK_TRY(w.boolean("close_to_tray", s.close_to_tray));
  VK_TRY(w.string("rl_path", s.rl_path));
  VK_TRY(w.boolean("rl_path_confirmed", s.rl_path_confirmed));
  VK_TRY(w.string("statsapi_path", s.statsapi_path));
  VK_TRY(w.boolean("suppress_left_alerts", s.suppress_left_alerts));
  VK_TRY(w.boolean("suppress_fullscreen_warning", s.suppress_fullscreen_warning));
  VK_TRY(w.boolean("suppress_statsapi_rate_warning", s.suppress_statsapi_rate_warning));
  VK_TRY(w.boolean("allow_draw_on_vostel_focus", s.allow_draw_on_vostel_focus));
  VK_TRY(w.string("toast_position", toast_pos_name(s.toast_position)));
  VK_TRY(w.boolean("restrict_hotkey_to_vostel_or_rocket_league", s.restrict_hotkey_to_vostel_or_rocket_league));
  VK_TRY(w.boolean("run_as_admin", s.run_as_admin));
  VK_TRY(w.boolean("discord_rich_presence", s.discord_rich_presence));
  VK_TRY(w.boolean("discord_rocket_league_only", s.discord_rocket_league_only));
  VK_TRY(w.boolean("discord_game_state", s.discord_game_state));
  VK_TRY(w.boolean("discord_show_score", s.discord_show_score));
  VK_TRY(w.boolean("discord_show_map", s.discord_show_map));
  VK_TRY(w.boolean("discord_show_gamemode", s.discord_show_gamemode));
  VK_TRY(w.string("discord_custom_message", s.discord_custom_message));
  VK_TRY(w.boolean("p2p_file_sharing", s.p2p_file_sharing));
  VK_TRY(w.integer("overlay_refresh_fps", s.overlay_refresh_fps));
  return {};
}

Result<void> write_rl_launch_cfg(const RlLaunchCfg& r, t::Writer& w) {
  VK_TRY(w.table_header({"rl_launch"}));
  VK_TRY(w.string("mode", rl_launch_mode_name(r.mode)));
  VK_TRY(w.string("steam_id", r.steam_id));
  VK_TRY(w.string("heroic_binary", r.heroic_binary));
  VK_TRY(w.string("heroic_app_name", r.heroic_app_name));
  VK_TRY(w.string("heroic_runner", r.heroic_runner));
  return {};
}

Result<void> write_text_map(std::string_view name, const std::map<std::string, std::string>& m, t::Writer& w) {
  VK_TRY(w.table_header({"patcher", name}));
  for (const auto& [k, v] : m) VK_TRY(w.string(k, v));
  return {};
}

Result<void> write_patcher_cfg(const PatcherCfg& p, t::Writer& w) {
  auto source = [](PatchSource s) { return kPatchSourceNames[static_cast<size_t>(s)]; };
  VK_TRY(w.table_header({"patcher"}));
  if (p.active_ball) VK_TRY(w.string("active_ball", *p.active_ball));
  if (p.active_boost) VK_TRY(w.string("active_boost", *p.active_boost));
  VK_TRY(w.string("ball_source", source(p.ball_source)));
  VK_TRY(w.string("boost_source", source(p.boost_source)));
  VK_TRY(w.string("decal_source", source(p.decal_source)));
  VK_TRY(w.boolean("decal_only_owned", p.decal_only_owned));
  VK_TRY(w.string("car_source", source(p.car_source)));
  // The maps are sub-tables, which TOML puts after the record's plain keys.
  VK_TRY(write_text_map("active_decals", p.active_decals, w));
  VK_TRY(write_text_map("active_cars", p.active_cars, w));
  VK_TRY(write_text_map("active_anthems", p.active_anthems, w));
  return {};
}

Result<void> write_replay_upload_cfg(const ReplayUploadCfg& r, t::Writer& w) {
  VK_TRY(w.table_header({"replay_upload"}));
  VK_TRY(w.boolean("upload_enabled", r.upload_enabled));
  VK_TRY(w.boolean("save_locally", r.save_locally));
  VK_TRY(w.string("save_directory", r.save_directory));
  VK_TRY(w.string("provider", r.provider));
  VK_TRY(w.string("api_key", r.api_key));
  VK_TRY(w.string("naming_template", r.naming_template));
  VK_TRY(w.string("visibility", r.visibility));
  VK_TRY(w.string("group_id", r.group_id));
  VK_TRY(w.boolean("debug_logging", r.debug_logging));
  return {};
}

Result<void> write_action_button_cfg(const ActionButtonCfg& a, t::Writer& w) {
  VK_TRY(w.table_header({"action_button"}));
  // An empty list has no table to write, so it goes in as an empty array.
  if (a.rocket_league_closed.empty()) VK_TRY(w.value("rocket_league_closed", "[]"));
  if (a.rocket_league_open.empty()) VK_TRY(w.value("rocket_league_open", "[]"));
  for (const auto* list : {&a.rocket_league_closed, &a.rocket_league_open}) {
    std::string_view name = list == &a.rocket_league_closed ? "rocket_league_closed" : "rocket_league_open";
    for (const ActionButtonEntry& e : *list) {
      VK_TRY(w.table_header({"action_button", name}, true));
      VK_TRY(w.string("action", action_name(e.action)));
      VK_TRY(w.boolean("enabled", e.enabled));
    }
  }
  return {};
}

}  // namespace

std::string ConfigReadError::describe() const {
  std::string out = message;
  if (!path.empty()) out += " in `" + path + "`";
  if (line > 0) out += " at line " + std::to_string(line) + ", column " + std::to_string(column);
  return out;
}

std::expected<Config, ConfigReadError> config_from_toml(std::string_view text) {
  auto doc = t::parse(text);
  if (!doc) {
    const auto& e = doc.error();
    return std::unexpected(ConfigReadError{e.reason, {}, e.pos.line, e.pos.column});
  }
  Config cfg = config_default();
  if (auto err = t::read_record(config_spec(), *doc, cfg)) {
    return std::unexpected(ConfigReadError{err->message, err->path, err->pos.line, err->pos.column});
  }
  return cfg;
}

Result<std::string> config_to_toml(const Config& c) {
  t::Writer w;
  VK_TRY(w.value("notification_id", std::to_string(c.notification_id)));
  std::vector<std::string> order;
  for (const auto& name : c.overlay_order) {
    auto s = t::format_string(name);
    if (!s) return std::unexpected(s.error());
    order.push_back(std::move(*s));
  }
  VK_TRY(w.array("overlay_order", order));

  VK_TRY(w.table_header({"window"}));
  VK_TRY(w.integer("width", c.window.width));
  VK_TRY(w.integer("height", c.window.height));
  VK_TRY(write_settings_cfg(c.settings, w));
  VK_TRY(write_rl_launch_cfg(c.rl_launch, w));
  VK_TRY(write_patcher_cfg(c.patcher, w));
  VK_TRY(w.table_header({"speed_patch"}));
  VK_TRY(w.boolean("items_page", c.speed_patch.items_page));
  VK_TRY(write_replay_upload_cfg(c.replay_upload, w));
  VK_TRY(write_action_button_cfg(c.action_button, w));
  VK_TRY(w.table_header({"plugins"}));
  for (const auto& [name, enabled] : c.plugins) VK_TRY(w.boolean(name, enabled));
  return w.text();
}

}  // namespace vk::config
