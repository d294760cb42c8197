#include "save_file/action_bindings.h"

#include <system_error>
#include <vector>

#include "save_file/file_io.h"
#include "save_file/save_discovery.h"
#include "save_file/settings_records.h"
#include "save_file/summary.h"
#include "save_file/system_settings.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::save_file {
namespace fs = std::filesystem;
namespace {

std::optional<fs::file_time_type> modified_time(const std::optional<fs::path>& path) {
  if (!path) return std::nullopt;
  std::error_code ec;
  auto time = fs::last_write_time(*path, ec);
  if (ec) return std::nullopt;
  return time;
}

// The chat channel a keyboard binding opens, if it opens one: quick-chat
// presets and voice chat are not chat channels.
std::optional<std::string_view> chat_channel(std::string_view action) {
  using text::icontains_ascii;
  if (!icontains_ascii(action, "chat")) return std::nullopt;
  if (icontains_ascii(action, "preset") || icontains_ascii(action, "voice")) return std::nullopt;
  if (icontains_ascii(action, "team")) return "team";
  if (icontains_ascii(action, "party")) return "party";
  return "global";
}

void add_chat_keys(const SaveValue& pc_bindings, std::unordered_map<std::string, std::string>& chat_keys) {
  const SaveArray* list = pc_bindings.as_array();
  if (!list) return;
  for (const auto& element : *list) {
    const SaveValue* action = element.member("Action");
    if (!action || !action->as_string()) continue;
    auto channel = chat_channel(*action->as_string());
    if (!channel) continue;
    const SaveValue* key = element.member("Key");
    if (!key || !key->as_string()) continue;
    auto key_name = input::normalize_pc_key_name(*key->as_string());
    if (!key_name) continue;
    chat_keys.try_emplace(std::string(*channel), std::move(*key_name));  // the first binding wins
  }
}

struct SaveActionBindings {
  input::ActionBindingMap pc;
  input::ActionBindingMap gamepad;
  std::unordered_map<std::string, std::string> chat_keys;
  double ui_scale = 1.0;
};

SaveActionBindings read_save_action_bindings(const fs::path& save_path) {
  SaveActionBindings out;
  auto loaded = load_save_file(save_path, false);
  if (!loaded) return out;
  SaveSummary summary = summarize_loaded_save(std::move(*loaded), save_path);
  if (const SaveValue* pc = find_save_object(summary, "TAGame.ProfilePCSave_TA")) {
    SavePcBindings bindings = read_pc_bindings(*pc);
    collect_save_action_bindings(bindings.bindings, false, out.pc);
    add_chat_keys(bindings.bindings, out.chat_keys);
  }
  if (const SaveValue* gamepad = find_save_object(summary, "TAGame.ProfileGamepadSave_TA"))
    collect_save_action_bindings(read_gamepad_bindings(*gamepad).bindings, true, out.gamepad);
  if (const SaveValue* gameplay = find_save_object(summary, "TAGame.GameplaySettingsSave_TA")) {
    double scale = read_gameplay_settings(*gameplay).ui_scale;
    if (scale > 0) out.ui_scale = scale;
  }
  return out;
}

}  // namespace

std::optional<fs::path> active_save_path() {
  if (auto newest = newest_save_file(std::nullopt)) return newest;
  auto accounts = discover_save_accounts(std::nullopt);
  if (!accounts.empty()) return accounts.front().path;
  return std::nullopt;
}

fs::path ta_input_ini_path() { return ta_system_settings_path().replace_filename("TAInput.ini"); }

IniActionBindings read_ini_action_bindings(std::string_view ini_text) {
  IniActionBindings out;
  bool in_preset = false;
  for (std::string_view line : text::split_lines(ini_text)) {
    line = text::trim(line);
    if (line.starts_with('[')) {
      in_preset = text::iequals_ascii(line, "[ProjectX.ControlPreset_X]");
      continue;
    }
    if (!in_preset || text::utf8_length(line) <= 9) continue;
    const bool pc = line.starts_with("PCBindings");
    if (!pc && !line.starts_with("GamepadBindings")) continue;
    auto action = input::ini_extract_value(line, "Action");
    auto key = input::ini_extract_value(line, "Key");
    if (!action || !key) continue;
    auto key_name = pc ? input::normalize_pc_key_name(*key) : input::normalize_gamepad_key_name(*key);
    if (!key_name) continue;
    input::append_binding(pc ? out.pc : out.gamepad, input::normalize_action_name(*action), std::move(*key_name));
  }
  return out;
}

bool load_action_bindings(ActionBindingsState& state, bool force) {
  const std::optional<fs::path> save_path = active_save_path();
  const fs::path ini_path = ta_input_ini_path();
  const auto save_modified = modified_time(save_path);
  const auto ini_modified = modified_time(ini_path);
  if (!force && save_path == state.save_path && save_modified == state.save_modified &&
      ini_modified == state.input_ini_modified)
    return false;

  SaveActionBindings save = save_path ? read_save_action_bindings(*save_path) : SaveActionBindings{};
  IniActionBindings ini;
  if (auto text = files::read_all(ini_path); text && text::is_valid_utf8(*text)) ini = read_ini_action_bindings(*text);

  input::ActionBindingMap bindings;
  input::build_action_bindings_map(std::move(save.pc), ini.pc, bindings);
  input::build_action_bindings_map(std::move(save.gamepad), ini.gamepad, bindings);

  state.save_path = save_path;
  state.save_modified = save_modified;
  state.input_ini_modified = ini_modified;
  state.bindings = std::move(bindings);
  state.chat_keys = std::move(save.chat_keys);
  state.ui_scale = save.ui_scale;
  return true;
}

void collect_save_action_bindings(const SaveValue& bindings, bool is_gamepad, input::ActionBindingMap& target) {
  const SaveArray* list = bindings.as_array();
  if (!list) return;
  for (const auto& element : *list) {
    const SaveValue* action = element.member("Action");
    const SaveValue* key = element.member("Key");
    if (!action || !key || !action->as_string() || !key->as_string()) continue;
    auto key_name = is_gamepad ? input::normalize_gamepad_key_name(*key->as_string())
                               : input::normalize_pc_key_name(*key->as_string());
    if (!key_name) continue;
    input::append_binding(target, input::normalize_action_name(*action->as_string()), std::move(*key_name));
  }
}

}  // namespace vk::save_file
