// The program's own settings page: the side list of its five sections and
// the page of the selected one (Interface, Directories & Files, System,
// Discord, Action Button). Every row writes into the live configuration and
// saves it at once; the Stats API value rows write the game's file instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pages/page_context.h"
#include "ui/file_dialogs.h"
#include "vk/platform/file_dialog.h"

namespace vk::desktop {
class DiscordPresence;
struct DiscordLinkState;
struct PresenceMatch;
}  // namespace vk::desktop

namespace vk::i18n {
struct LocaleMeta;
}  // namespace vk::i18n

namespace vk::pages {

// The section values, in the order the page knows them (not the list's order).
enum SettingsSection : std::uint8_t {
  kSectionInterface = 0,
  kSectionDirectories = 1,
  kSectionDiscord = 2,
  kSectionActionButton = 3,
  kSectionSystem = 4,
};

// What the System section reaches besides the configuration.
struct SystemSectionState {
  // The autostart entry is on; read again after a failed change.
  bool& autostart;
  bool& fullscreen_warning_visible;
  bool& fullscreen_warning_dismissed;
  // The game last reported Fullscreen (no report yet counts as not).
  bool game_fullscreen = false;
  // An Epic connection repair runs: its button waits.
  bool epic_repair_running = false;
  // The Fix Epic Connection button: the prompt while the game runs, else the repair at once.
  std::function<void()> fix_epic_connection = {};
};

// What the Discord section reaches: the presence worker and what it shows.
struct DiscordSectionState {
  const desktop::DiscordPresence& presence;
  bool rl_open = false;
  bool in_match = false;
  bool match_ended = false;
  const std::optional<desktop::PresenceMatch>& match_presence;
  // The account link block; none while it does not exist.
  desktop::DiscordLinkState* link = nullptr;
};

// The three DefaultStatsAPI.ini values: edit buffers, the values last read,
// and how the page writes one value and reads the file again.
struct StatsApiValues {
  std::string& packet_send_rate_text;
  std::string& stats_port_text;
  std::string& stats_web_port_text;
  const std::optional<std::string>& ini_packet_send_rate;
  const std::optional<std::string>& ini_port;
  const std::optional<std::string>& ini_web_port;
  std::function<void(std::string_view key, std::string_view value)> write_value;
  std::function<void()> check_settings;
};

// The key-bind row's capture: the listening flag the pump clears, and what
// starts the capture worker (its error when no thread could start).
struct KeybindCapture {
  bool& capturing;
  std::function<std::optional<std::string>()> start;
};

// The pickers of the Directories & Files section; each answers in a later frame.
struct SettingsPickers {
  std::unique_ptr<ui::FileDialogRequest> rl_folder;
  std::unique_ptr<ui::FileDialogRequest> statsapi_file;
};

// What the Interface section's theme rows reach.
struct ThemeRowsState {
  std::vector<std::string>* theme_names = nullptr;
  // Applies the theme, then the configured opacity; false on an error (the look stays).
  std::function<bool(std::string_view name)> apply_theme;
  std::function<std::vector<std::string>()> list_themes;
  std::function<void()> open_themes_folder;
  std::function<void()> open_fonts_folder;
};

struct SettingsPageState {
  std::uint8_t& section;
  SettingsPickers& pickers;
  // Makes a picker modal over the main window.
  std::function<platform::FileDialog(platform::FileDialog)> over_main_window;
  SystemSectionState system;
  DiscordSectionState discord;
  StatsApiValues stats_api;
  KeybindCapture keybind;
  ThemeRowsState themes{};
};

// The side list: Interface, Directories & Files, System, Discord, Action Button.
void settings_section_list(std::uint8_t& section);

// The scroll area holding the selected section's page.
void vostel_settings_content(PageContext& context, SettingsPageState& state);

void settings_section_page(PageContext& context, SettingsPageState& state);

// The System section's label column: the widest text in the current font,
// plus 8, clamped to minimum..320.
float label_column_width(std::span<const std::string> texts, float minimum);

// The closed language drop-down's text for the configured language: "Auto
// (system)" for "auto", the picker name of the row with that code, else the
// value itself (letter case aside in both comparisons).
std::string language_combo_preview(std::string_view language, std::span<const i18n::LocaleMeta> rows);

// One Stats API value row: the key, a digits-only field, "Set {default}".
// Returns the value to write: the buffer when the field lost focus holding a
// new, non-empty value, or the default when the button was clicked.
std::optional<std::string> statsapi_value_row(std::string_view key, std::string& buffer, std::string_view current,
                                              std::string_view default_value);

}  // namespace vk::pages
