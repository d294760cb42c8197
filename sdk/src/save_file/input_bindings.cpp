/*
 * Builds a map from readable action label to readable key label and turns it into read-only
 * settings rows. Two readers fill the same map, the ini text first and the save's binding list
 * second, and both pass raw names through gamepad_binding_labels so that equal actions meet on one
 * key. Both store with insert_or_assign, so the order of the two calls in read_ta_input_bindings
 * decides which source wins. A source that cannot be read leaves the map as it was.
 */
#include "save_file/input_bindings.h"

#include <re2/re2.h>

#include "save_file/file_io.h"
#include "save_file/setting_names.h"
#include "save_file/settings_records.h"
#include "save_file/summary.h"
#include "utils/files.h"
#include "utils/text.h"

namespace vk::save_file {
namespace fs = std::filesystem;
namespace {

struct Label {
  std::string_view from;
  std::string_view to;
};

// Names are matched after "XboxTypeS_" has been cut off, so the entries hold the bare form. The
// match is exact and case-sensitive.
constexpr Label kKeyLabels[] = {
    {"", "Unbound"},
    {"None", "Unbound"},
    {"Back", "View"},
    {"Start", "Menu"},
    {"LeftX", "Left Stick X"},
    {"LeftY", "Left Stick Y"},
    {"RightX", "Right Stick X"},
    {"RightY", "Right Stick Y"},
    {"DPad_Up", "D-Pad Up"},
    {"DPad_Down", "D-Pad Down"},
    {"DPad_Left", "D-Pad Left"},
    {"DPad_Right", "D-Pad Right"},
    {"LeftShoulder", "Left Bumper"},
    {"RightShoulder", "Right Bumper"},
    {"LeftThumbstick", "Left Stick Click"},
    {"RightThumbstick", "Right Stick Click"},
    {"LeftTriggerAxis", "Left Trigger"},
    {"RightTriggerAxis", "Right Trigger"},
};

// Several raw names share one label, such as "Roll" and "ToggleRoll". Labels are the map keys, so
// such bindings end up as one row that shows the key stored last.
constexpr Label kActionLabels[] = {
    {"Roll", "Air Roll"},
    {"ToggleRoll", "Air Roll"},
    {"RollLeft", "Air Roll Left"},
    {"RollRight", "Air Roll Right"},
    {"RearView", "Rear View"},
    {"RearCamera", "Rear View"},
    {"Handbrake", "Powerslide"},
    {"UsePickup", "Use Item"},
    {"FocusOnBall", "Ball Cam"},
    {"SecondaryCamera", "Ball Cam"},
    {"ChatPreset1", "Quick Chat Up"},
    {"ChatPreset2", "Quick Chat Left"},
    {"ChatPreset3", "Quick Chat Right"},
    {"ChatPreset4", "Quick Chat Down"},
    {"ThrottleForward", "Accelerate"},
    {"ThrottleReverse", "Reverse"},
    {"ToggleScoreboard", "Scoreboard"},
    {"ToggleMidGameMenu", "Pause Menu"},
};

template <size_t N>
std::string label_or_humanized(const Label (&table)[N], std::string_view name) {
  // A name missing from the table is still shown, split into words: "ToggleChat" becomes "Toggle
  // Chat".
  for (const auto& l : table)
    if (l.from == name) return std::string(l.to);
  return humanize_property_name(name);
}

std::string_view drop_prefix(std::string_view s, std::string_view prefix) {
  return s.starts_with(prefix) ? s.substr(prefix.size()) : s;
}

// RE2's \s is ASCII only; the game's files may hold any Unicode white space.
constexpr std::string_view kWs = R"re([\t\n\x0B\f\r\x{85}\p{Z}])re";
// The token ends at a comma, white space or closing parenthesis, so "PressType=BPT_Hold)" yields
// "BPT_Hold".
constexpr std::string_view kToken = R"re(([^,\t\n\x0B\f\r\x{85}\p{Z}\)]+))re";
constexpr std::string_view kQuoted = R"re("([^"]*)")re";

// The value pattern brings the only capture group, which first_group relies on. White space on
// either side of "=" is accepted.
std::string assignment(std::string_view name, std::string_view value) {
  return std::string(name) + std::string(kWs) + "*=" + std::string(kWs) + "*" + std::string(value);
}

// Compiling a pattern is costly, so one set is built per ini text and reused for its lines.
struct BindingPatterns {
  re2::RE2 action{assignment("Action", kQuoted)};
  re2::RE2 key{assignment("Key", kQuoted)};
  re2::RE2 axis_sign{assignment("AxisSign", kToken)};
  re2::RE2 press_type{assignment("PressType", kToken)};
};

// Keeps a missing field apart from an empty one: Key="" gives an empty string, no Key at all gives
// none.
std::optional<std::string> first_group(std::string_view line, const re2::RE2& pattern) {
  std::string group;
  if (!re2::RE2::PartialMatch(line, pattern, &group)) return std::nullopt;
  return group;
}

// The binding list of the save's first controller settings object.
void add_save_binding_labels(const fs::path& save_path, BindingLabels& labels) {
  auto loaded = load_save_file(save_path, false);
  if (!loaded) return;
  SaveSummary summary = summarize_loaded_save(std::move(*loaded), save_path);
  const SaveValue* object = find_save_object(summary, "TAGame.ProfileGamepadSave_TA");
  if (!object) return;
  SaveGamepadBindings bindings = read_gamepad_bindings(*object);
  const SaveArray* list = bindings.bindings.as_array();
  if (!list) return;
  // Gives none when the element is not a map, the key is missing or the value is not text. The
  // view points into the element's own string, so it must not outlive the element.
  auto text_member = [](const SaveValue& element, std::string_view key) -> std::optional<std::string_view> {
    const SaveValue* v = element.member(key);
    const std::string* s = v ? v->as_string() : nullptr;
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  for (const SaveValue& element : *list) {
    // Without an action there is no map key to store under, so the element is skipped. A missing
    // key is replaced by "None", which shows as "Unbound".
    auto action = text_member(element, "Action");
    if (!action) continue;
    auto [action_label, key_label] = gamepad_binding_labels(*action, text_member(element, "Key").value_or("None"),
                                                            text_member(element, "AxisSign"),
                                                            text_member(element, "PressType"));
    // Replaces what the ini gave for this action; inside the list, a later element replaces an
    // earlier one.
    labels.insert_or_assign(std::move(action_label), std::move(key_label));
  }
}

}  // namespace

std::pair<std::string, std::string> gamepad_binding_labels(std::string_view action, std::string_view key,
                                                           std::optional<std::string_view> axis_sign,
                                                           std::optional<std::string_view> press_type) {
  std::string suffix;
  // Joins the parts with a comma: "XboxTypeS_LeftX" with "AxisSign_Positive" and "BPT_Hold" ends
  // as "Left Stick X (Positive, Hold)".
  auto add_part = [&](std::string part) {
    if (!suffix.empty()) suffix += ", ";
    suffix += part;
  };
  if (axis_sign && *axis_sign != "AxisSign_None") add_part(humanize_property_name(drop_prefix(*axis_sign, "AxisSign_")));
  if (press_type && *press_type != "BPT_Normal") add_part(humanize_property_name(drop_prefix(*press_type, "BPT_")));

  std::string key_label = label_or_humanized(kKeyLabels, drop_prefix(key, "XboxTypeS_"));
  if (!suffix.empty()) key_label += " (" + suffix + ")";
  return {label_or_humanized(kActionLabels, action), std::move(key_label)};
}

std::optional<fs::path> ta_input_path_for_save(const fs::path& save_path) {
  // A parent exists while there is a relative part left to cut ("a" has the
  // parent "", which has none; "/" has none).
  fs::path dir = save_path;
  // Three cuts remove the file name and two folders: "/d/TAGame/S/1/a.save" ends at "/d/TAGame".
  // For "a/b.save" the path is already empty before the third cut, so the result is none.
  for (int level = 0; level < 3; ++level) {
    if (!dir.has_relative_path()) return std::nullopt;
    dir = dir.parent_path();
  }
  return dir / "Config" / "TAInput.ini";
}

void add_ta_input_binding_labels(std::string_view ini_text, BindingLabels& labels) {
  const BindingPatterns patterns;
  bool in_preset = false;
  for (std::string_view line : text::split_lines(ini_text)) {
    // Trimming comes first because the header is compared as a whole and the binding prefix must
    // stand at the start of the line.
    line = text::trim(line);
    // Each header sets the flag anew, so another section ends the preset and a repeated preset
    // header resumes it.
    if (line.starts_with('[')) {
      in_preset = line == "[ProjectX.ControlPreset_X]";
      continue;
    }
    if (!in_preset || !line.starts_with("GamepadBindings=")) continue;
    auto action = first_group(line, patterns.action);
    if (!action) continue;
    auto key = first_group(line, patterns.key);
    auto axis = first_group(line, patterns.axis_sign);
    auto press = first_group(line, patterns.press_type);
    // The views refer to the strings of this iteration and to a temporary for the key that lives
    // until the call ends. That is enough, since the returned labels own their text.
    auto [action_label, key_label] =
        gamepad_binding_labels(*action, key ? *key : "None", axis ? std::optional<std::string_view>(*axis) : std::nullopt,
                               press ? std::optional<std::string_view>(*press) : std::nullopt);
    labels.insert_or_assign(std::move(action_label), std::move(key_label));
  }
}


void read_ta_input_bindings(const fs::path& save_path, std::vector<SaveSetting>& rows) {
  BindingLabels labels;
  if (auto ini_path = ta_input_path_for_save(save_path)) {
    auto text = files::read_all(*ini_path);
    // The text is taken only if all of it is valid UTF-8; one bad byte drops the whole ini source,
    // not just its line.
    if (text && text::is_valid_utf8(*text)) add_ta_input_binding_labels(*text, labels);
  }
  // Must run after the ini step, since the later write wins.
  add_save_binding_labels(save_path, labels);
  // Map keys are unique, so the ids are too, for example "binding:Powerslide". Offset 0 goes with
  // ReadOnly here and is no position in the save.
  for (auto& [action, key] : labels)
    rows.push_back(SaveSetting{"binding:" + action, "Controller Bindings", action, key, 0, SaveEditorKind::ReadOnly});
}

}  // namespace vk::save_file
