/*
 * Draws the settings page a section at a time and writes its widgets' changes into the
 * configuration held by the page context. kSections ties a section number to its side-list label
 * and its heading; settings_section_page looks the number up there and calls the section's
 * function. Most rows save as soon as their widget reports a change, while the Discord and action
 * button sections collect a flag and save once per frame. What outlasts a frame, such as an open
 * file dialog, a running key capture or half-typed text, lives in the state passed in.
 * PacketSendRate, Port and WebPort go out through the write_value callback instead of the
 * configuration.
 */
#include "pages/settings_page.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "config/config.h"
#include "desktop/autostart.h"
#include "desktop/discord_link.h"
#include "desktop/discord_presence.h"
#include "desktop/presence_content.h"
#include "i18n/catalogue.h"
#include "i18n/localisation.h"
#include "i18n/lookup.h"
#include "pages/action_button.h"
#include "pages/console.h"
#include "ui/ui_fonts.h"
#include "utils/text.h"

namespace vk::pages {
namespace {

// Limits of the label column and the least height of a label cell, in ImGui's units.
constexpr float kLabelColumnMin = 180, kLabelColumnMax = 320, kLabelHeight = 20;

// The section's number as the page state holds it, then the translation ids of its side-list label
// and its page heading.
struct SectionEntry {
  std::uint8_t value;
  const char* nav;
  const char* heading;
};
// Top to bottom as the side list shows them.
constexpr SectionEntry kSections[] = {
    {kSectionInterface, "settings-nav-interface", "settings-heading-interface"},
    {kSectionDirectories, "settings-nav-directories", "settings-heading-directories"},
    {kSectionSystem, "settings-nav-system", "settings-heading-system"},
    {kSectionDiscord, "settings-nav-discord", "settings-heading-discord"},
    {kSectionActionButton, "settings-nav-action-button", "settings-heading-action-button"},
};

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside a to z and pass
// through untouched.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Passing both ends makes std::equal compare the lengths too: "EN" equals "en", but "en" does not
// equal "en-US", and neither view is read past its end.
bool same_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

void dimmed(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  // The text is passed as an argument to "%s", so a percent sign in a translation is shown and not
  // read as a format.
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// ---- Interface ----

// The current key and the button that listens for a new one; the pump ends
// the listening state when the capture's result arrives.
void keybind_row(PageContext& context, KeybindCapture& capture) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(i18n::i18n_text("settings-keybind-label").c_str());
  ImGui::SameLine();
  ImGui::TextUnformatted(upper_ascii(context.config.settings.hotkey).c_str());
  ImGui::SameLine();
  // Read once, so the label and the disabled state agree for the whole frame although a click
  // below changes the flag.
  const bool listening = capture.capturing;
  const std::string label =
      i18n::i18n_text(listening ? "settings-keybind-listening" : "settings-keybind-set") + "##kova_keybind";
  ImGui::BeginDisabled(listening);
  const bool clicked = ImGui::Button(label.c_str());
  ImGui::EndDisabled();
  if (!clicked || listening) return;
  // Set before start() and not after it, so that a change to the flag during the call is not
  // overwritten here. An error from start() takes it back, which makes the button usable again.
  capture.capturing = true;
  if (auto error = capture.start()) {
    capture.capturing = false;
    context.console.push("[Console] Could not start key capture: " + *error);
  }
}

void language_row(PageContext& context, ThemeRowsState& themes) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(i18n::i18n_text("settings-language-label").c_str());
  ImGui::SameLine();
  // A copy of the language at the start of the frame, against which the entries are compared; the
  // choice is applied after the list is closed.
  const std::string working = context.config.settings.language;
  const auto rows = i18n::parse_locales_manifest();
  const std::string shown = language_combo_preview(working, rows);
  std::optional<std::string> chosen;
  if (ImGui::BeginCombo("##kova_language", shown.c_str())) {
    // Draws one entry: value is the code to be stored, text what the user reads. The code is also
    // the ID, so two entries with the same text stay distinct.
    auto item = [&](const std::string& value, const std::string& text) {
      bool selected = same_ascii_case_insensitive(value, working);
      ImGui::PushID(value.c_str());
      // The entry already selected is no change.
      if (ImGui::Selectable(text.c_str(), selected) && !selected) chosen = value;
      ImGui::PopID();
    };
    item("auto", i18n::i18n_text("settings-language-auto"));
    for (const i18n::LocaleMeta& row : rows) item(row.code, i18n::language_picker_labels(row));
    ImGui::EndCombo();
  }
  if (!chosen) return;
  // The language is switched before the theme is applied again, because the fonts loaded with the
  // theme depend on it. language_changed comes last, when the setting is already stored and saved.
  i18n::choose_ui_language(*chosen);
  context.config.settings.language = *chosen;
  context.save_config();
  // The theme again, for the fonts of the new language; its result does not matter here.
  if (themes.apply_theme) (void)themes.apply_theme(context.config.settings.theme);
  if (context.language_changed) context.language_changed();
}

// The next button on the row so far when it fits before the right edge, else
// at the start of a new line: a narrow window wraps the row instead of
// cutting its last buttons off.
void same_line_if_button_fits(const std::string& label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The last argument leaves out the part of a label after "##", which is not drawn and must not
  // count towards the width.
  float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + style.FramePadding.x * 2;
  // SameLine moves the cursor behind the previous item, so the space measured next is what is left
  // on that line. A label 60 wide with a padding of 4 needs 68; with 50 left, NewLine starts a
  // fresh line.
  ImGui::SameLine();
  if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

void theme_row(PageContext& context, ThemeRowsState& themes) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(i18n::i18n_text("settings-theme-label").c_str());
  ImGui::SameLine();
  // The list edits a copy. The configuration takes the name over only when apply_theme accepts it,
  // so after a refusal the next frame shows the old theme again.
  std::string working = context.config.settings.theme;
  if (ImGui::BeginCombo("##kova_theme", working.c_str())) {
    if (themes.theme_names) {
      for (size_t i = 0; i < themes.theme_names->size(); ++i) {
        const std::string& name = (*themes.theme_names)[i];
        // The index serves as the ID, so equal names in the list do not clash.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(name.c_str(), name == working)) working = name;
        ImGui::PopID();
      }
    }
    ImGui::EndCombo();
  }
  if (working != context.config.settings.theme && themes.apply_theme && themes.apply_theme(working)) {
    context.config.settings.theme = working;
    context.save_config();
  }
  const std::string refresh = i18n::i18n_text("btn-refresh");
  same_line_if_button_fits(refresh);
  // Replaces the list in place. The loop over it has ended by now, so no reference to an old name
  // is still in use.
  if (ImGui::Button(refresh.c_str()) && themes.theme_names && themes.list_themes) {
    *themes.theme_names = themes.list_themes();
  }
  const std::string open_folder = i18n::i18n_text("btn-open-folder");
  same_line_if_button_fits(open_folder);
  if (ImGui::Button(open_folder.c_str()) && themes.open_themes_folder) themes.open_themes_folder();
  const std::string open_fonts = i18n::i18n_text("settings-open-fonts-folder");
  same_line_if_button_fits(open_fonts);
  if (ImGui::Button(open_fonts.c_str()) && themes.open_fonts_folder) themes.open_fonts_folder();
}

// The slider writes directly into the configuration, so the new opacity is already there when the
// theme is applied and the configuration saved. The lower limit keeps the window at least half
// opaque.
void window_opacity_row(PageContext& context, ThemeRowsState& themes) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(i18n::i18n_text("settings-opacity-label").c_str());
  ImGui::SameLine();
  // A value typed in (Ctrl+click) is held to the range too.
  if (ImGui::SliderFloat("##kova_opacity", &context.config.settings.window_opacity, 0.5f, 1.0f, "%.3f",
                         ImGuiSliderFlags_AlwaysClamp)) {
    // Applying the theme again first: the opacity scales the theme's own fills, never scaled ones.
    if (themes.apply_theme) (void)themes.apply_theme(context.config.settings.theme);
    context.save_config();
  }
}

void interface_section(PageContext& context, SettingsPageState& state) {
  keybind_row(context, state.keybind);
  language_row(context, state.themes);
  theme_row(context, state.themes);
  window_opacity_row(context, state.themes);
}

// ---- System ----

// A label cell of the column's width, then the row's check box; true on a change.
bool labelled_checkbox(const char* id, const std::string& label, float column, bool& value) {
  ImGui::PushID(id);
  float x = ImGui::GetCursorPosX();
  // At least as high as a check box, so that the label and the box share one line height.
  ImVec2 cell(column, std::max(kLabelHeight, ImGui::GetFrameHeight()));
  ImVec2 start = ImGui::GetCursorScreenPos();
  // Reserves the cell in the layout. The text itself goes straight to the draw list, which does
  // not move the cursor.
  ImGui::Dummy(cell);
  // Centres the text: a cell 24 high and a line of 14 put it (24 - 14) / 2 = 5 below the top.
  float text_y = start.y + (cell.y - ImGui::GetTextLineHeight()) / 2;
  // Cuts a label that is wider than the column at its edge, so it does not run into the check box.
  ImGui::PushClipRect(start, ImVec2(start.x + column, start.y + cell.y), true);
  ImGui::GetWindowDrawList()->AddText(ImVec2(start.x, text_y), ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
  ImGui::PopClipRect();
  ImGui::SameLine(x + column, 0);
  // The last item drawn, so a caller's IsItemHovered right after this function refers to the box,
  // not the label.
  bool changed = ImGui::Checkbox("##check", &value);
  ImGui::PopID();
  return changed;
}

// system_section picks these by index, so their order must match its rows: a new id in the middle
// shifts the labels of the rows after it.
constexpr std::array<const char*, 7> kSystemLabels = {
    "system-start-with-windows", "kova-system-start-hidden", "system-suppress-left", "system-fullscreen-warning",
    "system-allow-draw-focus",   "system-limit-hotkey",      "system-statsapi-rate"};

void system_section(PageContext& context, SystemSectionState& state) {
  std::array<std::string, kSystemLabels.size()> texts;
  std::transform(kSystemLabels.begin(), kSystemLabels.end(), texts.begin(),
                 [](const char* id) { return i18n::i18n_text(id); });
  // Measured from the translated texts in each frame, so the column follows a change of language
  // or font.
  const float column = label_column_width(texts, kLabelColumnMin);
  config::SettingsCfg& s = context.config.settings;

  // The box has already changed state.autostart when this is true; the call then tries to bring
  // the system into line with it.
  if (labelled_checkbox("start_with_windows", texts[0], column, state.autostart)) {
    // The entry is the system's, not the configuration's.
    if (auto set = desktop::set_autostart(state.autostart); !set) {
      context.console.push("[Console] " +
                           i18n::i18n_text_with_args("console-startup-failed", {{"error", set.error().message}}));
      // After a failure the real state is read back, so the box shows what the system has and not
      // what was asked for.
      state.autostart = desktop::autostart_is_enabled();
    }
  }
  if (labelled_checkbox("start_hidden", texts[1], column, s.start_in_tray)) context.save_config();
  // Belongs to the check box just drawn and must stay directly behind it; another widget in
  // between would take over the tooltip.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", i18n::i18n_text("kova-system-start-hidden-hover").c_str());
  }
  if (labelled_checkbox("suppress_left", texts[2], column, s.suppress_left_alerts)) context.save_config();
  // The configuration stores the suppression, while the box offers the warning. The value is
  // inverted into a local here and back again on a change.
  bool warn_fullscreen = !s.suppress_fullscreen_warning;
  if (labelled_checkbox("fullscreen_warning", texts[3], column, warn_fullscreen)) {
    s.suppress_fullscreen_warning = !warn_fullscreen;
    // Turning the warning on shows it at once over a fullscreen game, even after a dismissal.
    state.fullscreen_warning_dismissed = false;
    // Turning the warning off hides a notice that is showing; turning it on outside a fullscreen
    // game shows nothing yet.
    state.fullscreen_warning_visible = warn_fullscreen && state.game_fullscreen;
    context.save_config();
  }
  dimmed(i18n::i18n_text("kova-system-fullscreen-note"));
  if (labelled_checkbox("allow_draw_focus", texts[4], column, s.allow_draw_on_vostel_focus)) context.save_config();
  if (labelled_checkbox("limit_hotkey", texts[5], column, s.restrict_hotkey_to_vostel_or_rocket_league)) {
    context.save_config();
  }
  // Inverted like the fullscreen warning: a ticked box means the suppression is off.
  bool warn_rate = !s.suppress_statsapi_rate_warning;
  if (labelled_checkbox("statsapi_rate", texts[6], column, warn_rate)) {
    s.suppress_statsapi_rate_warning = !warn_rate;
    context.save_config();
  }
  dimmed(i18n::i18n_text("kova-system-statsapi-note"));
  ImGui::Dummy(ImVec2(0, 8));
  // Begin and end are called whatever the flag says, so a callback that changes it in between
  // cannot leave them unpaired.
  ImGui::BeginDisabled(state.epic_repair_running);
  if (ImGui::Button((i18n::i18n_text("action-fix-epic-connection") + "###fix_epic_connection").c_str()) &&
      !state.epic_repair_running && state.fix_epic_connection) {
    state.fix_epic_connection();
  }
  ImGui::EndDisabled();
}

// ---- Discord ----

// The three game-state details; the last one on cannot be switched off.
void discord_game_state_fields(config::SettingsCfg& s, bool& changed) {
  // The details apply to the game-state message, so all three are greyed while the custom message
  // is selected. A disabled scope inside this one cannot enable them again.
  ImGui::BeginDisabled(!s.discord_game_state);
  // Pointers into the settings, so a check box changes the configuration itself and the loop needs
  // no copying back.
  std::array<std::pair<const char*, bool*>, 3> options = {{{"discord-show-score", &s.discord_show_score},
                                                           {"discord-show-map", &s.discord_show_map},
                                                           {"discord-show-gamemode", &s.discord_show_gamemode}}};
  for (auto& [id, value] : options) {
    // Counted anew for each box, because an earlier one may have changed in this very frame. With
    // score and map on, unticking score brings the count from 2 to 1, and map is then already
    // locked when it is drawn.
    int on = static_cast<int>(s.discord_show_score) + s.discord_show_map + s.discord_show_gamemode;
    // Locks a box only when it is the single one ticked; boxes that are off can still be ticked.
    ImGui::BeginDisabled(*value && on < 2);
    if (ImGui::Checkbox((i18n::i18n_text(id) + "###" + id).c_str(), value)) changed = true;
    ImGui::EndDisabled();
  }
  ImGui::EndDisabled();
}

void discord_game_state_group(config::SettingsCfg& s, bool& changed) {
  ImGui::Indent();
  ImGui::PushID("kova_discord_game_state_fields");
  ImGui::BeginGroup();
  discord_game_state_fields(s, changed);
  ImGui::EndGroup();
  ImGui::PopID();
  ImGui::Unindent();
}

void discord_custom_row(config::SettingsCfg& s, bool& changed) {
  // The custom message and the game state share one setting, so ticking one box unticks the other
  // and neither both nor none can be chosen.
  bool custom = !s.discord_game_state;
  if (ImGui::Checkbox((i18n::i18n_text("discord-custom") + "###discord-custom").c_str(), &custom)) {
    s.discord_game_state = !custom;
    changed = true;
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(280);
  // Uses the value after a click above, so the text field opens in the frame in which its box is
  // ticked.
  ImGui::BeginDisabled(!custom);
  if (ImGui::InputTextWithHint("##discord_custom_message", i18n::i18n_text("discord-custom-hint").c_str(),
                               &s.discord_custom_message)) {
    changed = true;
  }
  ImGui::EndDisabled();
}

void discord_section(PageContext& context, DiscordSectionState& state) {
  config::SettingsCfg& s = context.config.settings;
  bool changed = false;
  if (ImGui::Checkbox((i18n::i18n_text("discord-enable") + "###discord-enable").c_str(), &s.discord_rich_presence)) {
    // Switching the presence on or off is sent as a command of its own; its contents follow with
    // the update at the end of the section.
    desktop::send_presence_command(state.presence, desktop::presence_command::SetEnabled{s.discord_rich_presence});
    changed = true;
  }
  if (ImGui::Checkbox((i18n::i18n_text("discord-rl-only") + "###discord-rl-only").c_str(),
                      &s.discord_rocket_league_only)) {
    changed = true;
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextUnformatted(i18n::i18n_text("discord-message-label").c_str());
  if (ImGui::Checkbox((i18n::i18n_text("discord-game-state") + "###discord-game-state").c_str(),
                      &s.discord_game_state)) {
    changed = true;
  }
  discord_game_state_group(s, changed);
  discord_custom_row(s, changed);
  if (s.discord_game_state) dimmed(i18n::i18n_text("discord-custom-disabled-note"));
  // One save and one update cover all changes of the frame. Both come after the widgets, so they
  // use the settings as the user left them.
  if (changed) {
    context.save_config();
    // A match that has ended still shows the match presence. Without match data the idle presence
    // is sent, even during a match.
    if ((state.in_match || state.match_ended) && state.match_presence) {
      desktop::update_discord_presence_match(state.presence, s, *state.match_presence);
    } else {
      desktop::update_discord_presence_idle(state.presence, s, state.rl_open);
    }
  }
  if (state.link) desktop::discord_link_ui(*state.link);
}

// ---- Directories & Files ----

int digits_only(ImGuiInputTextCallbackData* data) { return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1; }

void read_only_path_field(const char* id, const std::string& path) {
  // InputText wants a string it could write to, so it gets a copy; the path itself changes through
  // the file dialog.
  std::string shown = path;
  ImGui::SetNextItemWidth(420);
  ImGui::BeginDisabled();
  ImGui::InputText(id, &shown, ImGuiInputTextFlags_ReadOnly);
  ImGui::EndDisabled();
}

bool browse_button(const char* id) {
  ImGui::SameLine();
  // The id after "###" keeps the two browse buttons apart, since their visible text is the same.
  return ImGui::Button((i18n::i18n_text("btn-browse") + "###" + id).c_str());
}

// The picker's answer once there is one: the path chosen, or none when cancelled.
std::optional<std::filesystem::path> picked(std::unique_ptr<ui::FileDialogRequest>& request) {
  if (!request) return std::nullopt;
  auto answer = request->poll();
  // No answer yet means the dialog is still open, so the request is kept and polled again in the
  // next frame.
  if (!answer) return std::nullopt;
  // Dropped for a choice and a cancellation alike, which lets the row's browse button open a new
  // dialog.
  request.reset();
  if (answer->empty()) return std::nullopt;
  return answer->front();
}

void path_rows(PageContext& context, SettingsPageState& state) {
  config::SettingsCfg& s = context.config.settings;
  // Passes a dialog through the callback of the same name where there is one, and otherwise
  // returns it unchanged.
  auto over_main_window = [&](platform::FileDialog dialog) {
    return state.over_main_window ? state.over_main_window(std::move(dialog)) : dialog;
  };
  // Stores the path before check_settings runs, so that a check reading the configuration finds
  // the new one. The save comes last.
  auto chosen = [&](const std::filesystem::path& path, std::string& field) {
    field = text::utf8_lossy(path.string());
    if (state.stats_api.check_settings) state.stats_api.check_settings();
    context.save_config();
  };

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(i18n::i18n_text("settings-rl-folder-label").c_str());
  ImGui::SameLine();
  read_only_path_field("##rl_path", s.rl_path);
  // The button is drawn first and the pending request tested second, so it stays visible while a
  // click during an open dialog does nothing.
  if (browse_button("browse_rl_path") && !state.pickers.rl_folder) {
    platform::FileDialog dialog;
    dialog.mode = platform::FileDialogMode::pick_folder;
    state.pickers.rl_folder = std::make_unique<ui::FileDialogRequest>(over_main_window(std::move(dialog)));
  }
  // Asked in each frame and not just after a click, because the answer arrives some frames later.
  if (auto path = picked(state.pickers.rl_folder)) chosen(*path, s.rl_path);

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(i18n::i18n_text("settings-statsapi-ini-label").c_str());
  ImGui::SameLine();
  read_only_path_field("##statsapi_path", s.statsapi_path);
  if (browse_button("browse_statsapi_path") && !state.pickers.statsapi_file) {
    platform::FileDialog dialog;
    dialog.mode = platform::FileDialogMode::open_file;
    // The dialog opens in the folder of the current file; an empty path has an empty parent, so
    // start_dir then stays empty.
    dialog.start_dir = std::filesystem::path(s.statsapi_path).parent_path();
    dialog.filters = {{i18n::i18n_text("filter-ini-files"), {"ini"}}};
    state.pickers.statsapi_file = std::make_unique<ui::FileDialogRequest>(over_main_window(std::move(dialog)));
  }
  if (auto path = picked(state.pickers.statsapi_file)) chosen(*path, s.statsapi_path);
}

void directories_section(PageContext& context, SettingsPageState& state) {
  StatsApiValues& values = state.stats_api;
  dimmed(i18n::i18n_text("settings-dirs-autodetected"));
  ImGui::Dummy(ImVec2(0, 8));
  path_rows(context, state);

  struct Row {
    const char* key;
    // A reference into the page state, so half-typed text survives from frame to frame although
    // the rows are built anew each time.
    std::string& buffer;
    std::string current;
    const char* default_value;
  };
  // A missing PacketSendRate compares as empty, so any number typed is written. A missing Port
  // counts as 49123, so typing 49123 is no change and writes nothing, while the row's button still
  // writes it.
  Row rows[] = {
      {"PacketSendRate", values.packet_send_rate_text, values.ini_packet_send_rate.value_or(""), "20"},
      {"Port", values.stats_port_text, values.ini_port.value_or("49123"), "49123"},
      {"WebPort", values.stats_web_port_text, values.ini_web_port.value_or("49124"), "49124"},
  };
  for (Row& row : rows) {
    // Yields a value only in the frame in which an edit ends or the button is clicked, so the
    // callback is not run continuously.
    if (auto value = statsapi_value_row(row.key, row.buffer, row.current, row.default_value)) {
      if (values.write_value) values.write_value(row.key, *value);
    }
  }
  if (ImGui::Button((i18n::i18n_text("kova-refresh-statsapi") + "###kova-refresh-statsapi").c_str()) &&
      values.check_settings) {
    values.check_settings();
  }
  dimmed(i18n::i18n_text("settings-ini-restart-note"));
}

// ---- Action Button ----

void action_button_section(PageContext& context) {
  config::ActionButtonCfg& lists = context.config.action_button;
  ImGui::TextWrapped("%s", i18n::i18n_text("action-settings-intro").c_str());
  dimmed(i18n::i18n_text("action-settings-hint"));
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::TextUnformatted(i18n::i18n_text("action-state-closed").c_str());
  // Both editors draw every frame; one save covers a change in either.
  bool changed = action_button_list_editor("kova_action_button_closed", lists.rocket_league_closed);
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::TextUnformatted(i18n::i18n_text("action-state-open").c_str());
  // The editor stands left of the "or": the other way round, a change in the first list would skip
  // the call and the second list would vanish for that frame.
  changed = action_button_list_editor("kova_action_button_open", lists.rocket_league_open) || changed;
  if (changed) context.save_config();
}

}  // namespace

// A code that no row has is shown as it is stored, so the box is not blank for a language missing
// from the manifest.
std::string language_combo_preview(std::string_view language, std::span<const i18n::LocaleMeta> rows) {
  if (same_ascii_case_insensitive(language, "auto")) return i18n::i18n_text("settings-language-auto");
  auto row = std::find_if(rows.begin(), rows.end(),
                          [&](const i18n::LocaleMeta& r) { return same_ascii_case_insensitive(r.code, language); });
  return row != rows.end() ? i18n::language_picker_labels(*row) : std::string(language);
}

// Adds 8 of space to the widest text and keeps the result within the limits. With a minimum of
// 180, a text of 150 gives 180, one of 250 gives 258 and one of 400 gives 320. The minimum must
// not exceed 320, as std::clamp requires ordered bounds.
float label_column_width(std::span<const std::string> texts, float minimum) {
  float widest = 0;
  for (const std::string& text : texts) widest = std::max(widest, ImGui::CalcTextSize(text.c_str()).x);
  return std::clamp(widest + 8, minimum, kLabelColumnMax);
}

// Returns the value to be written, or none in a frame without one. Writing is left to the caller.
std::optional<std::string> statsapi_value_row(std::string_view key, std::string& buffer, std::string_view current,
                                              std::string_view default_value) {
  std::optional<std::string> result;
  // Both ends are passed because a string_view need not end in a null character.
  ImGui::PushID(key.data(), key.data() + key.size());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted((std::string(key) + ":").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(100);
  if (ImGui::InputText("##value", &buffer, ImGuiInputTextFlags_CallbackCharFilter, &digits_only)) {
    // Pasted text may bring anything: only digits stay.
    std::erase_if(buffer, [](char c) { return c < '0' || c > '9'; });
  }
  // Waits until the field is left, so typing 60 gives one result and not a 6 followed by a 60.
  // Empty or unchanged text gives none. The test refers to the field and must come before the next
  // widget.
  if (ImGui::IsItemDeactivated() && !buffer.empty() && buffer != current) result = buffer;
  ImGui::SameLine();
  std::string set = i18n::i18n_text_with_args("settings-set-value", {{"value", default_value}});
  // Comes after the text test, so a click on the button wins over typed text. The default is
  // returned even when it equals the current value.
  if (ImGui::Button((set + "###set").c_str())) result = std::string(default_value);
  ImGui::PopID();
  return result;
}

void settings_section_list(std::uint8_t& section) {
  for (const SectionEntry& entry : kSections) {
    // The translation id doubles as the ImGui id, so an entry keeps its identity when the language
    // changes.
    std::string label = i18n::i18n_text(entry.nav) + "###" + entry.nav;
    if (ImGui::Selectable(label.c_str(), section == entry.value)) section = entry.value;
  }
}

void vostel_settings_content(PageContext& context, SettingsPageState& state) {
  ImGui::BeginChild("kova_vostel_settings_content");
  settings_section_page(context, state);
  // EndChild is required whether or not BeginChild reports the area as visible, so its result is
  // not tested.
  ImGui::EndChild();
}

void settings_section_page(PageContext& context, SettingsPageState& state) {
  auto entry = std::find_if(std::begin(kSections), std::end(kSections),
                            [&](const SectionEntry& e) { return e.value == state.section; });
  // An unknown section number shows the first entry. The stored number stays as it is, so the side
  // list marks none.
  if (entry == std::end(kSections)) entry = std::begin(kSections);
  ImFont* heading = ui::ui_fonts().heading;
  // Without a heading font the current one is used. Push and pop test the same pointer, so they
  // stay paired.
  if (heading) ImGui::PushFont(heading);
  ImGui::TextUnformatted(i18n::i18n_text(entry->heading).c_str());
  if (heading) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 8));
  // Switches on the entry found and not on the stored number, so after the fallback the heading
  // and the contents still belong together.
  switch (entry->value) {
    case kSectionInterface: interface_section(context, state); break;
    case kSectionDirectories: directories_section(context, state); break;
    case kSectionActionButton: action_button_section(context); break;
    case kSectionSystem: system_section(context, state.system); break;
    case kSectionDiscord: discord_section(context, state.discord); break;
    default: break;
  }
}

}  // namespace vk::pages
