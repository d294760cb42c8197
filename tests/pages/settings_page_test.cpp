// The program's settings page, its notices, the forced-update gate, the
// notice card and the About text, drawn in frames of a UI context without a
// window and used with the pointer and keyboard as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include "config/action_buttons.h"
#include "config/config_io.h"
#include "i18n/catalogue.h"
#include "i18n/localisation.h"
#include "i18n/lookup.h"
#include "pages/about_page.h"
#include "pages/notices.h"
#include "pages/settings_page.h"
#include "shell/kova_app.h"
#include "support/fake_home.h"
#include "support/headless_ui.h"
#include "support/test_support.h"
#include "support/windowless_app.h"

namespace vk::pages {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Default font and style: text 13 high, frames 19, items 4 apart, window padding 8.
constexpr float kPad = 8, kLine = 13, kFrame = 19, kGap = 4;
// The first row below the section heading and its 8 points of space.
constexpr float kFirstRowY = kPad + kLine + kGap + 8 + kGap;

class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::init_localisation("en", dir_ / "locales");
    app_ = test::windowless_app(dir_.path());
    auto [tx, rx] = events::make_channel<desktop::DiscordPresenceCommand>();
    app_->game.discord.commands = std::move(tx);
    presence_rx_ = std::move(rx);
  }
  void TearDown() override { i18n::init_localisation("en", dir_ / "locales"); }

  // The section page with the application object's state; saves are counted.
  std::function<void()> section(SettingsSection which) {
    app_->tabs.settings_section = which;
    return [this] {
      PageContext context = app_->page_context();
      context.save_config = [this] {
        ++saves_;
        app_->save_config_or_report();
      };
      SettingsPageState state = app_->settings_page_state();
      settings_section_page(context, state);
    };
  }
  std::function<void()> notices() {
    return [this] {
      PageContext context = app_->page_context();
      NoticeState state = app_->notice_state();
      notices_ui(context, state);
    };
  }
  std::vector<std::string> console() {
    std::vector<std::string> lines(app_->console.lines().begin(), app_->console.lines().end());
    app_->console.clear();
    return lines;
  }
  int presence_commands() {
    int n = 0;
    while (presence_rx_->try_recv()) ++n;
    return n;
  }
  config::Config saved() { return config::load_config(dir_.path()); }
  void click_check(float column, float row_y) { ui_.click(kPad + column + kFrame / 2, row_y + kFrame / 2, body_); }
  void click(float x, float y) { ui_.click(x, y, body_); }
  float text_width(const std::string& text) { return ImGui::CalcTextSize(text.c_str()).x; }
  // The System section's label column for the English labels.
  float system_column() {
    std::vector<std::string> labels;
    for (const char* id :
         {"system-start-with-windows", "kova-system-start-hidden", "system-suppress-left", "system-fullscreen-warning",
          "system-allow-draw-focus", "system-limit-hotkey", "system-statsapi-rate"}) {
      labels.push_back(i18n::i18n_text(id));
    }
    return label_column_width(labels, 180);
  }
  ImGuiWindow* shown_window(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
  }

  test::TempDir dir_;
  test::HeadlessUi ui_{800, 500};
  std::unique_ptr<shell::KovaApp> app_;
  std::optional<events::Receiver<desktop::DiscordPresenceCommand>> presence_rx_;
  std::function<void()> body_;
  int saves_ = 0;
};

TEST_F(SettingsPage, SideListSelectsSectionsInItsOwnOrder) {
  std::uint8_t section = kSectionInterface;
  auto list = [&] { settings_section_list(section); };
  ui_.frame(list);
  std::vector<int> picked;
  for (int i = 0; i < 5; ++i) {
    ui_.click(60, kPad + kLine / 2 + i * (kLine + kGap), list);
    picked.push_back(section);
  }
  EXPECT_THAT(picked, ElementsAre(0, 1, 4, 2, 3));
}

TEST_F(SettingsPage, LabelColumnFollowsTheWidestLabel) {
  ui_.frame([&] {
    std::vector<std::string> short_labels(7, "x");
    EXPECT_EQ(label_column_width(short_labels, 180), 180);
    std::vector<std::string> english;
    float widest = 0;
    for (const char* id :
         {"system-start-with-windows", "kova-system-start-hidden", "system-suppress-left", "system-fullscreen-warning",
          "system-allow-draw-focus", "system-limit-hotkey", "system-statsapi-rate"}) {
      english.push_back(i18n::i18n_text(id));
      widest = std::max(widest, text_width(english.back()));
    }
    EXPECT_GT(widest + 8, 180);
    EXPECT_EQ(label_column_width(english, 180), widest + 8);
  });
  // A translation with a very long label stops at 320.
  test::write_file(dir_ / "locales" / "en" / "long.ftl", "system-limit-hotkey = " + std::string(400, 'w') + "\n");
  i18n::init_localisation("en", dir_ / "locales");
  ui_.frame([&] {
    std::vector<std::string> texts{i18n::i18n_text("system-limit-hotkey"), "x"};
    ASSERT_EQ(texts[0].size(), 400u);
    EXPECT_EQ(label_column_width(texts, 180), 320);
  });
}

TEST_F(SettingsPage, WarningBoxesShowTheOppositeOfSuppressAndTurningFullscreenOnShowsTheNotice) {
  body_ = section(kSectionSystem);
  float column = 0;
  ui_.frame([&] {
    body_();
    column = system_column();
  });
  const float row = 20 + kGap;
  const float fullscreen_y = kFirstRowY + 3 * row;
  const float statsapi_y = kFirstRowY + 4 * row + kLine + kGap + 2 * row;

  struct Case {
    std::optional<save_file::GameWindowMode> mode;
    bool shown;
  };
  for (Case c : {Case{save_file::GameWindowMode::Fullscreen, true}, Case{save_file::GameWindowMode::Windowed, false},
                 Case{std::nullopt, false}}) {
    SCOPED_TRACE(c.shown);
    app_->game.window_mode = c.mode ? std::optional(ev::WindowMode{*c.mode, 0}) : std::nullopt;
    app_->config.settings.suppress_fullscreen_warning = false;
    app_->fullscreen_warning_dismissed = true;
    saves_ = 0;
    // Ticked while not suppressed: a click turns the warning off.
    click_check(column, fullscreen_y);
    EXPECT_TRUE(app_->config.settings.suppress_fullscreen_warning);
    EXPECT_FALSE(app_->fullscreen_warning_visible);
    click_check(column, fullscreen_y);
    EXPECT_FALSE(app_->config.settings.suppress_fullscreen_warning);
    EXPECT_FALSE(app_->fullscreen_warning_dismissed);
    EXPECT_EQ(app_->fullscreen_warning_visible, c.shown);
    EXPECT_EQ(saves_, 2);
  }
  EXPECT_FALSE(saved().settings.suppress_fullscreen_warning);

  app_->config.settings.suppress_statsapi_rate_warning = false;
  click_check(column, statsapi_y);
  EXPECT_TRUE(app_->config.settings.suppress_statsapi_rate_warning);
  EXPECT_TRUE(saved().settings.suppress_statsapi_rate_warning);

  click_check(column, kFirstRowY + row);
  EXPECT_TRUE(saved().settings.start_in_tray);
}

TEST_F(SettingsPage, StartWithWindowsWritesTheEntryAndFallsBackToTheRealState) {
  test::FakeHome home;
  body_ = section(kSectionSystem);
  float column = 0;
  ui_.frame([&] {
    body_();
    column = system_column();
  });
  console();
  click_check(column, kFirstRowY);
  EXPECT_TRUE(app_->autostart);
  EXPECT_TRUE(fs::exists(home / "home/.config/autostart/vostel-kova.desktop"));
  EXPECT_THAT(console(), IsEmpty());
  EXPECT_EQ(saves_, 0);

  // A file where the folder belongs: the entry cannot be written.
  fs::remove_all(home / "home/.config/autostart");
  test::write_file(home / "home/.config/autostart", "not a folder");
  app_->autostart = false;
  click_check(column, kFirstRowY);
  auto lines = console();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[Console] Failed to update startup entry: ")) << lines[0];
  EXPECT_FALSE(app_->autostart);
}

TEST_F(SettingsPage, PickedFolderSetsTheGamePathReadsTheFileAndSaves) {
  // The game folder holds a Stats API file that says 30.
  fs::path game = dir_ / "game";
  test::write_file(game / "TAGame" / "Config" / "DefaultStatsAPI.ini",
                   "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=30\n");
  test::write_file(dir_ / "bin" / "zenity", "#!/bin/sh\nprintf '%s\\n' '" + game.string() + "'\n");
  ::chmod((dir_ / "bin" / "zenity").c_str(), 0755);
  test::ScopedEnv path{"PATH", (dir_ / "bin").string()};
  app_->config.settings.statsapi_path = (dir_ / "nowhere.ini").string();
  body_ = section(kSectionDirectories);
  ui_.frame(body_);
  const float rl_row_y = kFirstRowY + kLine + kGap + 8 + kGap + kFrame / 2;
  const float browse_x = kPad + text_width(i18n::i18n_text("settings-rl-folder-label")) + 8 + 420 + 8 + 10;
  click(browse_x, rl_row_y);
  ASSERT_TRUE(app_->tabs.settings_pickers.rl_folder);
  ASSERT_TRUE(test::eventually([&] {
    ui_.frame(body_);
    return !app_->tabs.settings_pickers.rl_folder;
  }));
  EXPECT_EQ(app_->config.settings.rl_path, game.string());
  EXPECT_EQ(app_->game.stats_api.ini_packet_send_rate, "30");
  EXPECT_EQ(saved().settings.rl_path, game.string());
  EXPECT_EQ(saves_, 1);
}

TEST_F(SettingsPage, ChangingOnlyTheOpenActionListSavesOnce) {
  body_ = section(kSectionActionButton);
  ui_.frame(body_);
  auto& open = app_->config.action_button.rocket_league_open;
  // An entry that may change: a switched-off one, else the first of several switched on.
  auto entry = std::find_if(open.begin(), open.end(), [](const config::ActionButtonEntry& e) {
    return !e.enabled && e.action != config::ActionButtonAction::FixEpicConnection;
  });
  if (entry == open.end()) entry = open.begin();
  const config::ActionButtonEntry before = *entry;
  const auto closed_before = app_->config.action_button.rocket_league_closed;
  // The check box's place: found by pointing down its column until it is the item under the pointer.
  ImGuiID target = 0;
  ui_.frame([&] {
    body_();
    ImGui::PushID("kova_action_button_open");
    ImGui::PushID(static_cast<int>(entry->action));
    target = ImGui::GetID(config::action_button_label(entry->action).c_str());
    ImGui::PopID();
    ImGui::PopID();
  });
  const float check_x = kPad + 4 + text_width("1.") + 8 + text_width("::") + 8 + kFrame / 2;
  std::optional<float> found;
  for (float y = kFirstRowY; y < 500 && !found; y += 2) {
    ImGui::GetIO().MousePos = ImVec2(check_x, y);
    ui_.frame(body_);
    ui_.frame(body_);
    if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == target) found = y;
  }
  ASSERT_TRUE(found);
  click(check_x, *found);
  EXPECT_NE(entry->enabled, before.enabled);
  EXPECT_EQ(app_->config.action_button.rocket_league_closed, closed_before);
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(saved().action_button.rocket_league_open, open);
}

TEST_F(SettingsPage, StatsApiValueRowsWriteTheGameFile) {
  fs::path ini = dir_ / "DefaultStatsAPI.ini";
  test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=20\n");
  app_->config.settings.statsapi_path = ini.string();
  app_->game.check_stats_api_settings();
  console();
  body_ = section(kSectionDirectories);
  ui_.frame(body_);
  const float first = kFirstRowY + kLine + kGap + 8 + kGap + 2 * (kFrame + kGap);
  auto row_y = [&](int i) { return first + i * (kFrame + kGap) + kFrame / 2; };
  auto field_x = [&](const char* key) { return kPad + text_width(std::string(key) + ":") + 8 + 20; };
  auto leave = [&] { click(700, 480); };

  // Typed letters do not stay; leaving with the value the file holds writes nothing.
  app_->game.stats_api.packet_send_rate_text.clear();
  click(field_x("PacketSendRate"), row_y(0));
  ui_.type("2a0", body_);
  EXPECT_EQ(app_->game.stats_api.packet_send_rate_text, "20");
  leave();
  EXPECT_THAT(console(), IsEmpty());

  // A new value is written when the field is left; an emptied field never is.
  click(field_x("PacketSendRate"), row_y(0));
  ui_.type("5", body_);
  leave();
  EXPECT_THAT(console(), ElementsAre("[Console] Set PacketSendRate to 205."));
  EXPECT_THAT(test::read_file(ini), HasSubstr("PacketSendRate=205"));
  app_->game.stats_api.packet_send_rate_text.clear();
  click(field_x("PacketSendRate"), row_y(0));
  leave();
  EXPECT_THAT(console(), IsEmpty());

  // "Set 20" writes even what the file already holds.
  float set_x = field_x("PacketSendRate") - 20 + 100 + 8 + 10;
  click(set_x, row_y(0));
  click(set_x, row_y(0));
  EXPECT_THAT(console(), ElementsAre("[Console] Set PacketSendRate to 20.", "[Console] Set PacketSendRate to 20."));

  // An absent Port counts as 49123: typing it writes nothing.
  app_->game.stats_api.stats_port_text.clear();
  click(field_x("Port"), row_y(1));
  ui_.type("49123", body_);
  leave();
  EXPECT_THAT(console(), IsEmpty());
  EXPECT_THAT(test::read_file(ini), Not(HasSubstr("Port=")));
}

TEST_F(SettingsPage, LanguageDropDownShowsAndSwitchesTheLanguage) {
  auto rows = i18n::parse_locales_manifest();
  ui_.frame([&] {
    EXPECT_EQ(language_combo_preview("AUTO", rows), "Auto (system)");
    EXPECT_EQ(language_combo_preview("DE", rows), "Deutsch (draft)");
    EXPECT_EQ(language_combo_preview("xx", rows), "xx");
  });

  body_ = section(kSectionInterface);
  ui_.frame(body_);
  const float combo_x = kPad + text_width("Language:") + 8 + 30;
  const float combo_y = kFirstRowY + kFrame + kGap + kFrame / 2;
  auto choose = [&](int entry) {
    click(combo_x, combo_y);
    ui_.frame(body_);
    ImGuiWindow* popup = shown_window("##Combo_00");
    ASSERT_NE(popup, nullptr);
    click(popup->Pos.x + 30, popup->Pos.y + kPad + kLine / 2 + entry * (kLine + kGap));
  };
  // Entries: Auto (system), then the manifest's order: English, Deutsch, ...
  ASSERT_EQ(rows.at(1).code, "de");
  choose(2);
  EXPECT_EQ(app_->config.settings.language, "de");
  EXPECT_EQ(saved().settings.language, "de");
  EXPECT_EQ(i18n::i18n_current_language(), "de");
  EXPECT_EQ(saves_, 1);
  // Chosen again: the selected entry changes nothing.
  choose(2);
  EXPECT_EQ(saves_, 1);
}

TEST_F(SettingsPage, KeybindButtonStartsOneCaptureUntilItsResultEndsListening) {
  int starts = 0;
  std::optional<std::string> failure;
  app_->tabs.settings_section = kSectionInterface;
  body_ = [&] {
    PageContext context = app_->page_context();
    SettingsPageState state = app_->settings_page_state();
    state.keybind.start = [&] {
      ++starts;
      return failure;
    };
    settings_section_page(context, state);
  };
  ui_.frame(body_);
  console();
  const float x = kPad + text_width("Open/Close Keybind:") + 8 + text_width("F2") + 8 + 20;
  const float y = kFirstRowY + kFrame / 2;
  click(x, y);
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(app_->capturing_hotkey);
  // While listening the button takes no click.
  click(x, y);
  EXPECT_EQ(starts, 1);
  EXPECT_THAT(console(), IsEmpty());

  // Once the result has ended listening, a capture thread that cannot start
  // ends it at once and says why.
  app_->capturing_hotkey = false;
  failure = "failed to spawn thread";
  click(x, y);
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(app_->capturing_hotkey);
  EXPECT_THAT(console(), ElementsAre("[Console] Could not start key capture: failed to spawn thread"));
  EXPECT_EQ(app_->config.settings.hotkey, "f2");
}

// The theme row: Refresh lists the themes folder after the built-in names; a
// theme that will not apply leaves the setting and config.toml alone.
TEST_F(SettingsPage, ThemeRowAppliesSavesAndRefreshes) {
  test::write_file(app_->themes_dir / "broken.toml", "[colors\n");
  test::write_file(app_->themes_dir / "blue.toml", "[colors]\nwindow_bg = \"#0000FF\"\n");
  app_->theme_names = {"Dark", "Light"};
  body_ = section(kSectionInterface);
  ui_.frame(body_);
  const float row_y = kFirstRowY + 2 * (kFrame + kGap) + kFrame / 2;
  const float combo_x = kPad + text_width("Theme:") + 8;
  click(combo_x + 520 + 8 + 10, row_y);  // Refresh, right of the drop-down
  ASSERT_EQ(app_->theme_names.size(), 4u);
  EXPECT_EQ(app_->theme_names[0], "Dark");
  EXPECT_EQ(app_->theme_names[1], "Light");
  EXPECT_THAT(std::vector<std::string>(app_->theme_names.begin() + 2, app_->theme_names.end()),
              ::testing::UnorderedElementsAre("broken", "blue"));

  auto choose = [&](const std::string& name) {
    auto at = std::find(app_->theme_names.begin(), app_->theme_names.end(), name) - app_->theme_names.begin();
    click(combo_x + 30, row_y);
    ui_.frame(body_);
    ImGuiWindow* popup = shown_window("##Combo_00");
    ASSERT_NE(popup, nullptr);
    click(popup->Pos.x + 30, popup->Pos.y + kPad + kLine / 2 + at * (kLine + kGap));
  };
  choose("broken");
  EXPECT_EQ(app_->config.settings.theme, "Dark");
  EXPECT_EQ(saves_, 0);
  EXPECT_FALSE(fs::exists(dir_ / "config.toml"));

  choose("blue");
  EXPECT_EQ(app_->config.settings.theme, "blue");
  EXPECT_EQ(saved().settings.theme, "blue");
  EXPECT_EQ(saves_, 1);
  const ImVec4 popup_fill = ImGui::GetStyle().Colors[ImGuiCol_PopupBg];
  EXPECT_EQ(popup_fill.z, 1.0f);
  EXPECT_EQ(popup_fill.x, 0.0f);
}

// A value typed into the opacity slider (Ctrl+click) is held to its range
// before it is saved.
TEST_F(SettingsPage, ATypedOpacityIsClampedBeforeItIsSaved) {
  // Wide enough that the theme row does not wrap: the slider is the fourth row.
  test::HeadlessUi wide{1200, 500};
  body_ = section(kSectionInterface);
  wide.frame(body_);
  const float x = kPad + text_width("Window Opacity:") + 8 + 20;
  const float y = kFirstRowY + 3 * (kFrame + kGap) + kFrame / 2;
  ImGuiIO& io = ImGui::GetIO();
  for (const auto& [typed, kept] : {std::pair{"7", 1.0f}, std::pair{"0.1", 0.5f}}) {
    SCOPED_TRACE(typed);
    // Ctrl+click selects the whole value for typing: what is typed replaces it.
    io.KeyCtrl = true;
    wide.click(x, y, body_);
    io.KeyCtrl = false;
    ASSERT_NE(GImGui->TempInputId, 0u);
    wide.type(typed, body_);
    EXPECT_EQ(app_->config.settings.window_opacity, kept);
    EXPECT_EQ(saved().settings.window_opacity, kept);
    wide.click(kPad + 2, 480, body_);  // done typing
  }
}

// The page of a 900 px window beside the side list: the theme row wraps, so
// its last button stays inside the page instead of past its right edge.
TEST_F(SettingsPage, ThemeRowWrapsOnANarrowPage) {
  test::HeadlessUi narrow{680, 500};
  body_ = section(kSectionInterface);
  narrow.frame(body_);
  narrow.frame(body_);
  ImGuiWindow* page = ImGui::FindWindowByName("page");
  ASSERT_NE(page, nullptr);
  EXPECT_LE(page->DC.CursorMaxPos.x, page->WorkRect.Max.x);
}

TEST_F(SettingsPage, DiscordOptionsKeepOneDetailAndEachChangeSavesAndUpdatesOnce) {
  config::SettingsCfg& s = app_->config.settings;
  s.discord_game_state = true;
  s.discord_show_score = false;
  s.discord_show_map = true;
  s.discord_show_gamemode = false;
  body_ = section(kSectionDiscord);
  ui_.frame(body_);
  const float row = kFrame + kGap;
  const float game_state_y = kFirstRowY + 2 * row + 8 + kGap + kLine + kGap;
  const float detail_x = kPad + ImGui::GetStyle().IndentSpacing + kFrame / 2;
  auto detail_y = [&](int i) { return game_state_y + (1 + i) * row + kFrame / 2; };
  const float custom_y = game_state_y + 4 * row + kFrame / 2;

  // A lone "Show map" cannot be cleared.
  click(detail_x, detail_y(1));
  EXPECT_TRUE(s.discord_show_map);
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(presence_commands(), 0);
  // A second detail may go on; then either may go off.
  click(detail_x, detail_y(0));
  EXPECT_TRUE(s.discord_show_score);
  click(detail_x, detail_y(1));
  EXPECT_FALSE(s.discord_show_map);
  EXPECT_EQ(saves_, 2);
  EXPECT_EQ(presence_commands(), 2);

  // Custom is the opposite of Game State; with Game State off the details are greyed.
  click(kPad + kFrame / 2, custom_y);
  EXPECT_FALSE(s.discord_game_state);
  EXPECT_FALSE(saved().settings.discord_game_state);
  click(detail_x, detail_y(2));
  EXPECT_FALSE(s.discord_show_gamemode);
  EXPECT_EQ(saves_, 3);
  EXPECT_EQ(presence_commands(), 1);

  // The custom field is enabled now: each keystroke saves and updates.
  const float field_x = kPad + kFrame + ImGui::GetStyle().ItemInnerSpacing.x + text_width("Custom") + 8 + 20;
  s.discord_custom_message.clear();
  click(field_x, custom_y);
  ui_.type("Hi", body_);
  EXPECT_EQ(s.discord_custom_message, "Hi");
  EXPECT_EQ(saved().settings.discord_custom_message, "Hi");
  EXPECT_EQ(saves_, 4);
  EXPECT_EQ(presence_commands(), 1);
}

TEST_F(SettingsPage, NoticesShowInTurnAndTheirButtonsAct) {
  body_ = notices();
  console();
  app_->fullscreen_warning_visible = true;
  app_->game.stats_api.statsapi_notice = "PacketSendRate is 15.";
  ui_.frame(body_);
  ui_.frame(body_);
  // A pending Stats API notice hides the fullscreen one.
  EXPECT_EQ(shown_window("Fullscreen warning###notices-fullscreen-warning"), nullptr);
  ImGuiWindow* statsapi = shown_window("StatsAPI configuration###StatsAPI configuration");
  ASSERT_NE(statsapi, nullptr);
  auto button_y = [](ImGuiWindow* w) { return w->Pos.y + w->Size.y - kPad - kFrame / 2; };

  // "Set PacketSendRate to 20" writes the file and dismisses the notice.
  fs::path ini = dir_ / "DefaultStatsAPI.ini";
  test::write_file(ini, "[TAGame.MatchStatsExporter_TA]\nPacketSendRate=15\n");
  app_->config.settings.statsapi_path = ini.string();
  click(statsapi->Pos.x + kPad + 10, button_y(statsapi));
  EXPECT_THAT(console(), ElementsAre("[Console] Set PacketSendRate to 20."));
  EXPECT_FALSE(app_->game.stats_api.statsapi_notice);

  // Now the fullscreen notice; OK hides it for this run and changes no setting.
  ui_.frame(body_);
  ui_.frame(body_);
  ImGuiWindow* fullscreen = shown_window("Fullscreen warning###notices-fullscreen-warning");
  ASSERT_NE(fullscreen, nullptr);
  click(fullscreen->Pos.x + kPad + 6, button_y(fullscreen));
  EXPECT_FALSE(app_->fullscreen_warning_visible);
  EXPECT_TRUE(app_->fullscreen_warning_dismissed);
  EXPECT_FALSE(app_->config.settings.suppress_fullscreen_warning);

  // Suppressed: a rate of 15 shows nothing; a missing rate shows the notice without "Don't show again".
  app_->config.settings.suppress_statsapi_rate_warning = true;
  for (auto rate : {std::optional<std::string>("15"), std::optional<std::string>()}) {
    shell::StatsApiNotice notice = shell::stats_api_notice(rate);
    app_->game.stats_api.statsapi_notice = notice.text;
    app_->game.stats_api.statsapi_notice_hard = notice.hard;
    ui_.frame(body_);
    ui_.frame(body_);
    EXPECT_EQ(shown_window("StatsAPI configuration###StatsAPI configuration") != nullptr, !rate);
  }
  app_->config.settings.suppress_statsapi_rate_warning = false;
  for (bool hard : {true, false}) {
    SCOPED_TRACE(hard);
    app_->game.stats_api.statsapi_notice = "PacketSendRate is low.";
    app_->game.stats_api.statsapi_notice_hard = hard;
    ui_.frame(body_);
    ui_.frame(body_);
    statsapi = shown_window("StatsAPI configuration###StatsAPI configuration");
    ASSERT_NE(statsapi, nullptr);
    // Where the third button stands when there is one.
    float x = statsapi->Pos.x + kPad + text_width(i18n::i18n_text("notices-set-packetsendrate-to-20")) + 2 * 4 + 8 +
              text_width(i18n::i18n_text("notices-later")) + 2 * 4 + 8 + 10;
    click(x, button_y(statsapi));
    EXPECT_EQ(app_->config.settings.suppress_statsapi_rate_warning, !hard);
    EXPECT_EQ(saved().settings.suppress_statsapi_rate_warning, !hard);
  }
  app_->game.stats_api.statsapi_notice.reset();

  // The launch notice; OK closes it.
  app_->launch_notice_visible = true;
  ui_.frame(body_);
  ui_.frame(body_);
  ImGuiWindow* launch = shown_window("Rocket League###launch-path-notice-rocket-league");
  ASSERT_NE(launch, nullptr);
  click(launch->Pos.x + kPad + 6, button_y(launch));
  EXPECT_FALSE(app_->launch_notice_visible);
}

TEST_F(SettingsPage, TheStatsApiAndLaunchNoticesStandOneBelowTheOther) {
  body_ = notices();
  app_->game.stats_api.statsapi_notice = "PacketSendRate is 15.";
  app_->launch_notice_visible = true;
  ui_.frame(body_);
  ui_.frame(body_);
  ImGuiWindow* statsapi = shown_window("StatsAPI configuration###StatsAPI configuration");
  ImGuiWindow* launch = shown_window("Rocket League###launch-path-notice-rocket-league");
  ASSERT_TRUE(statsapi && launch);
  // In the order they are drawn, top to bottom, neither covering the other.
  EXPECT_GT(launch->Pos.y, statsapi->Pos.y + statsapi->Size.y);
  EXPECT_LE(launch->Pos.y + launch->Size.y, 500);

  // OK on the launch notice leaves the Stats API notice, which goes back to the middle.
  click(launch->Pos.x + kPad + 6, launch->Pos.y + launch->Size.y - kPad - kFrame / 2);
  EXPECT_FALSE(app_->launch_notice_visible);
  EXPECT_TRUE(app_->game.stats_api.statsapi_notice);
  ui_.frame(body_);
  statsapi = shown_window("StatsAPI configuration###StatsAPI configuration");
  ASSERT_NE(statsapi, nullptr);
  EXPECT_NEAR(statsapi->Pos.y + statsapi->Size.y / 2, 250, 1);
}

TEST_F(SettingsPage, UpdateGateReplacesTheWholeFrame) {
  test::write_file(dir_ / "plugins" / "ticker" / "plugin.toml", "name = \"Ticker\"\nentry = \"main.lua\"\n");
  test::write_file(dir_ / "plugins" / "ticker" / "main.lua", "{ on_tick = function() vostel.log('tick') end }");
  app_->config.plugins["ticker"] = true;
  plugins::load_all_plugins(app_->plugins, app_->config);
  app_->update_required = UpdateRequired{"9.9.9", "https://example.invalid/setup.exe"};
  app_->update_error = "download failed";
  app_->fullscreen_warning_visible = true;
  app_->plugins.last_tick = {};
  console();
  shell::FrameControl frame(1);
  ui_.frame([&] { app_->ui(frame); });
  ui_.frame([&] { app_->ui(frame); });
  EXPECT_EQ(frame.requested(), std::chrono::milliseconds(100));
  EXPECT_EQ(shown_window("kova_main"), nullptr);
  EXPECT_EQ(shown_window("Fullscreen warning###notices-fullscreen-warning"), nullptr);
  EXPECT_NE(shown_window("Update Required###kova_update_required_window"), nullptr);
  EXPECT_THAT(console(), IsEmpty());
  ui_.frame([&] {
    EXPECT_EQ(i18n::i18n_text_with_args("kova-update-required-heading", {{"version", "9.9.9"}}),
              "Vostel Kova v9.9.9 is required");
  });
}

TEST(NoticeCard, SizesAndLinkLabel) {
  struct Case {
    float in, width, height;
  };
  for (Case c :
       {Case{300, 252, 180}, Case{2000, 440, 1200}, Case{150, 120, 90}, Case{100, 120, 80}, Case{1000, 440, 600}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(notification_card_width(c.in), c.width);
    EXPECT_EQ(notification_message_max_height(c.in), c.height);
  }
  EXPECT_EQ(notification_link_label("   "), "Open link");
  EXPECT_EQ(notification_link_label(std::nullopt), "Open link");
  EXPECT_EQ(notification_link_label(" News "), " News ");
}

TEST(AboutPage, VersionAndTheStoredHotkey) {
  test::TempDir dir;
  i18n::init_localisation("en", dir / "locales");
  std::string text = about_text("ctrl+f2");
  EXPECT_TRUE(text.starts_with("Version 2.2.7\n\n")) << text;
  EXPECT_TRUE(text.ends_with("\n\nPress ctrl+f2 to show/hide Vostel Kova.")) << text;
}

}  // namespace
}  // namespace vk::pages
