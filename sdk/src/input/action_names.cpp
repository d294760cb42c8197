/*
 * Turns the game's spellings of actions and keys into one vocabulary and merges two binding maps.
 * Each normaliser first strips a name to a bare lower-case form, then looks that form up in a
 * constant alias table, and they differ in what they do with a name the table lacks.
 * ini_extract_value pulls the raw quoted text out of a line, and build_action_bindings_map joins
 * finished maps through append_binding, which keeps each list free of duplicates. There is no
 * mutable shared state.
 */
#include "input/action_names.h"

#include <algorithm>
#include <utility>

#include "utils/text.h"

namespace vk::input {
namespace {

// Both views point at string literals, so a result of look_up stays valid after the call. The from
// side must be written in the stripped lower-case form; "Left Shift" there would never match.
struct Alias {
  std::string_view from;
  std::string_view to;
};

// The game names some actions differently in its save, its ini file and its menus.
constexpr Alias kActionAliases[] = {
    {"roll", "roll"},
    {"airroll", "roll"},
    {"toggleroll", "roll"},
    {"rollleft", "rollleft"},
    {"airrollleft", "rollleft"},
    {"rollright", "rollright"},
    {"airrollright", "rollright"},
    {"ballcam", "focusonball"},
    {"focusonball", "focusonball"},
    {"secondarycamera", "focusonball"},
    {"useitem", "usepickup"},
    {"usepickup", "usepickup"},
    {"reverse", "throttlereverse"},
    {"throttlereverse", "throttlereverse"},
    {"throttle", "throttle"},
    {"accelerate", "throttle"},
    {"throttleforward", "throttle"},
    {"rearview", "rearview"},
    {"lookback", "rearview"},
    {"rearcamera", "rearview"},
    {"handbrake", "handbrake"},
    {"powerslide", "handbrake"},
    {"pausemenu", "togglemidgamemenu"},
    {"togglemidgamemenu", "togglemidgamemenu"},
    {"scoreboard", "togglescoreboard"},
    {"togglescoreboard", "togglescoreboard"},
    {"quickchatup", "chatpreset1"},
    {"chatpreset1", "chatpreset1"},
    {"quickchatleft", "chatpreset2"},
    {"chatpreset2", "chatpreset2"},
    {"quickchatright", "chatpreset3"},
    {"chatpreset3", "chatpreset3"},
    {"quickchatdown", "chatpreset4"},
    {"chatpreset4", "chatpreset4"},
};

// The "escape" row looks idle but fixes the case: without it "Escape" would come back from
// normalize_pc_key_name with its capital.
constexpr Alias kPcKeys[] = {
    {"return", "enter"},
    {"escape", "escape"},
    {"spacebar", "space"},
    {"leftshift", "left shift"},
    {"rightshift", "right shift"},
    {"leftctrl", "left ctrl"},
    {"leftcontrol", "left ctrl"},
    {"rightctrl", "right ctrl"},
    {"rightcontrol", "right ctrl"},
    {"leftalt", "left alt"},
    {"rightalt", "right alt"},
    {"leftmousebutton", "mouse_left"},
    {"rightmousebutton", "mouse_right"},
    {"middlemousebutton", "mouse_middle"},
    {"thumbmousebutton", "mouse_x1"},
    {"thumbmousebutton2", "mouse_x2"},
};

constexpr Alias kGamepadKeys[] = {
    {"a", "controller_a"},
    {"b", "controller_b"},
    {"x", "controller_x"},
    {"y", "controller_y"},
    {"start", "controller_start"},
    {"menu", "controller_start"},
    {"select", "controller_select"},
    {"back", "controller_select"},
    {"view", "controller_select"},
    {"dpadup", "controller_dpad_up"},
    {"dpaddown", "controller_dpad_down"},
    {"dpadleft", "controller_dpad_left"},
    {"dpadright", "controller_dpad_right"},
    {"leftbumper", "controller_lb"},
    {"leftshoulder", "controller_lb"},
    {"rightbumper", "controller_rb"},
    {"rightshoulder", "controller_rb"},
    {"lefttrigger", "controller_lt"},
    {"lefttriggeraxis", "controller_lt"},
    {"righttrigger", "controller_rt"},
    {"righttriggeraxis", "controller_rt"},
    {"leftthumbstick", "controller_ls"},
    {"leftstickclick", "controller_ls"},
    {"rightthumbstick", "controller_rs"},
    {"rightstickclick", "controller_rs"},
};

// Exact match, first row wins. The scan is linear, so the rows need no sorting.
template <size_t N>
std::optional<std::string_view> look_up(const Alias (&table)[N], std::string_view key) {
  for (const auto& a : table)
    if (a.from == key) return a.to;
  return std::nullopt;
}

// Lower-cased ASCII with white space, '-' and '_' taken out: "Left Shift",
// "left-shift" and "LEFT_SHIFT" all become "leftshift".
std::string collapse_key(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    size_t start = i;
    char32_t c = text::utf8_next(name, i);
    // The test is on whole code points, so a white space character of several bytes is dropped as
    // one unit.
    if (c == '-' || c == '_' || text::is_unicode_space(c)) continue;
    for (size_t k = start; k < i; ++k) out += text::ascii_lower(name[k]);
  }
  return out;
}

}  // namespace

std::string normalize_action_name(std::string_view name) {
  std::string canonical;
  for (char c : name) {
    // Plain range tests keep the result independent of the locale; the bytes of non-ASCII
    // characters fail all three and are dropped. "Ball Cam" becomes "ballcam", which the table
    // turns into "focusonball".
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum) canonical += text::ascii_lower(c);
  }
  if (auto alias = look_up(kActionAliases, canonical)) return std::string(*alias);
  return canonical;
}

std::optional<std::string> normalize_pc_key_name(std::string_view name) {
  std::string_view trimmed = text::trim(name);
  std::string collapsed = collapse_key(trimmed);
  // Tested on the collapsed form, so "None" and " NONE " both count as no key.
  if (collapsed.empty() || collapsed == "none") return std::nullopt;
  if (auto key = look_up(kPcKeys, collapsed)) return std::string(*key);
  // Returns the trimmed original, not the collapsed text, so case and inner spaces survive.
  return std::string(trimmed);
}

std::optional<std::string> normalize_gamepad_key_name(std::string_view name) {
  // The prefix is matched with its exact case and is optional: "XboxTypeS_LeftTriggerAxis" and
  // "LeftTriggerAxis" both give "controller_lt".
  constexpr std::string_view kPrefix = "XboxTypeS_";
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  if (auto key = look_up(kGamepadKeys, collapse_key(name))) return std::string(*key);
  return std::nullopt;
}

std::optional<std::string> ini_extract_value(std::string_view line, std::string_view name) {
  size_t at = line.find(name);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text::trim_start(line.substr(at + name.size()));
  if (!rest.starts_with('=')) return std::nullopt;
  rest = text::trim_start(rest.substr(1));
  if (!rest.starts_with('"')) return std::nullopt;
  // From here the text starts just inside the opening quote. For the name Key, the line Key =
  // "SpaceBar") gives SpaceBar, and an empty pair of quotes gives an empty string, not none.
  rest.remove_prefix(1);
  size_t close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, close));
}

void append_binding(ActionBindingMap& map, const std::string& action, std::string key) {
  auto& keys = map[action];
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
}

void build_action_bindings_map(ActionBindingMap primary, const ActionBindingMap& secondary, ActionBindingMap& result) {
  for (const auto& [action, keys] : secondary) {
    // Presence alone decides: an action the primary map holds with an empty list still hides the
    // secondary's keys.
    if (primary.contains(action)) continue;
    for (const auto& key : keys) append_binding(result, action, key);
  }
  // The primary map was taken by value, so its keys can be moved out without touching the caller's
  // map.
  for (auto& [action, keys] : primary)
    for (auto& key : keys) append_binding(result, action, std::move(key));
}

}  // namespace vk::input
