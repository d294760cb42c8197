// The shipped message files: they parse, English says what the program
// needs, and every translation covers English with the same variables.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "i18n/catalogue.h"
#include "i18n/localisation.h"
#include "i18n/lookup.h"

namespace vk::i18n {
namespace {
using namespace fluent;

// One expected message. Both views point at string literals, which live as long as the program.
struct IdText {
  std::string_view id;
  std::string_view text;
};

// Every id the program looks up, with its English text; a variable stands
// for itself, so "{ $value }" below is what the argument value "{ $value }" gives.
const IdText kProgramIds[] = {
    {"language-draft-suffix", "draft"},
    {"settings-language-label", "Language:"},
    {"settings-language-auto", "Auto (system)"},
    {"settings-subtab-vostel", "Vostel Settings"},
    {"settings-subtab-plugin", "Plugin Settings"},
    {"settings-nav-interface", "Interface"},
    {"settings-nav-directories", "Directories & Files"},
    {"settings-nav-system", "System"},
    {"settings-nav-discord", "Discord"},
    {"settings-nav-action-button", "Action Button"},
    {"settings-heading-interface", "Interface Configuration"},
    {"settings-heading-directories", "Directories & Files Configuration"},
    {"settings-heading-system", "System Configuration"},
    {"settings-heading-discord", "Discord"},
    {"settings-heading-action-button", "Action Button"},
    {"settings-keybind-label", "Open/Close Keybind:"},
    {"settings-keybind-listening", "Listening..."},
    {"settings-keybind-set", "Set Keybind"},
    {"settings-theme-label", "Theme:"},
    {"settings-open-fonts-folder", "Open Fonts Folder"},
    {"settings-opacity-label", "Window Opacity:"},
    {"settings-dirs-autodetected", "(auto-detected from the running game)"},
    {"settings-rl-folder-label", "Rocket League Folder:"},
    {"settings-statsapi-ini-label", "DefaultStatsAPI.ini:"},
    {"settings-set-value", "Set { $value }"},
    {"settings-ini-restart-note", "Changes to the ini apply after restarting Rocket League."},
    {"tab-console", "Console"},
    {"tab-settings", "Settings"},
    {"tab-plugins", "Plugins"},
    {"tab-about", "About"},
    {"btn-browse", "Browse"},
    {"btn-refresh", "Refresh"},
    {"btn-open-folder", "Open Folder"},
    {"btn-ok", "OK"},
    {"action-start-rocket-league", "Start Rocket League"},
    {"action-restart-rocket-league", "Restart Rocket League"},
    {"action-close-rocket-league", "Close Rocket League"},
    {"action-open-vostel-folder", "Open Vostel Folder"},
    {"action-open-plugins-folder", "Open Plugins Folder"},
    {"action-reload-plugins", "Reload Plugins"},
    {"action-fix-epic-connection", "Fix Epic Connection"},
    {"action-settings-intro", "Choose the actions available for each Rocket League state."},
    {"action-settings-hint", "Drag the :: handle to reorder. The first checked action is the main button action."},
    {"action-state-closed", "State: Rocket League Closed"},
    {"action-state-open", "State: Rocket League Open"},
    {"action-keep-one", "At least one action must remain selected."},
    {"tray-show", "Show"},
    {"tray-hide", "Hide"},
    {"tray-close", "Close"},
    {"filter-ini-files", "INI files"},
    {"discord-enable", "Enable Discord Rich Presence"},
    {"discord-rl-only", "Limit Discord RPC to Rocket League only"},
    {"discord-message-label", "Message:"},
    {"discord-game-state", "Game State"},
    {"discord-show-score", "Show score"},
    {"discord-show-map", "Show map"},
    {"discord-show-gamemode", "Show gamemode"},
    {"discord-custom", "Custom"},
    {"discord-custom-hint", "Custom message"},
    {"discord-custom-disabled-note", "The custom message is disabled while Game State is selected."},
    {"discord-link-heading", "Link Account to Vostel Server"},
    {"discord-link-instruction", "Type !link in the Vostel Discord Server"},
    {"discord-link-code", "Code:"},
    {"discord-link-button", "Link"},
    {"discord-link-status-ready", "Ready to link."},
    {"discord-link-status-linking", "Linking account…"},
    {"discord-link-status-linked", "Account linked."},
    {"discord-link-status-code-required", "Enter the code from the Vostel Discord Server."},
    {"discord-link-status-game-required", "Rocket League must be open before linking an account."},
    {"discord-link-status-player-required", "Could not find your Rocket League account. Launch Rocket League and try again."},
    {"discord-link-status-start-failed", "Could not start the Discord link request."},
    {"discord-link-status-save-failed", "Account linked, but Vostel could not remember it."},
    {"discord-linked-accounts", "Linked Accounts:"},
    {"discord-presence-playing", "Playing Rocket League"},
    {"discord-presence-in-game", "In Rocket League"},
    {"discord-presence-main-menu", "Main menu"},
    {"discord-presence-in-match", "In a match"},
    {"discord-presence-score", "Score: { $score }"},
    {"discord-button-website", "Vostel Website"},
    {"discord-button-community", "Vostel Discord"},
    {"system-start-with-windows", "Start with Windows:"},
    {"system-suppress-left", "Suppress Left Alerts:"},
    {"system-fullscreen-warning", "Fullscreen Warning:"},
    {"system-allow-draw-focus", "Allow Draw on Vostel Focus:"},
    {"system-limit-hotkey", "Limit Hotkey to Vostel/Rocket League:"},
    {"system-statsapi-rate", "StatsAPI Rate Warning:"},
    {"console-startup-failed", "Failed to update startup entry: { $error }"},
    {"plugin-settings-none", "No Plugins with Settings Enabled"},
    {"plugin-settings-go", "Go to Plugins"},
    {"plugin-delete-prompt-yes", "Yes"},
    {"plugin-delete-prompt-no", "No"},
    {"plugin-delete-prompt-delete-plugin", "Delete plugin?"},
    {"plugin-settings-display-name-configuration", "{ $display_name } Configuration"},
    {"plugin-delete-prompt-are-you-sure-you-want-to", "Are you sure you want to delete { $plugin_name }?"},
    {"plugin-windows-window-error-error", "window error: { $error }"},
    {"update-required-title", "Update Required"},
    {"update-downloading", "Downloading & Installing..."},
    {"update-button", "Update Vostel"},
    {"changelog-title", "Change Log"},
    {"changelog-heading", "Vostel v{ $version }"},
    {"changelog-added", "ADDED:"},
    {"changelog-fixed", "FIXED:"},
    {"changelog-removed", "REMOVED:"},
    {"launch-notice-body", "You must start Rocket League at least once with Vostel running to use this function."},
    {"launch-path-notice-rocket-league", "Rocket League"},
    {"kova-update-required-banner", "A required Vostel Kova update is available"},
    {"kova-update-required-heading", "Vostel Kova v{ $version } is required"},
    {"kova-update-locked-note", "Vostel Kova is locked until the required update is installed."},
    {"kova-system-start-hidden", "Start Hidden:"},
    {"kova-system-start-hidden-hover", "Starts minimised. Use the toggle hotkey to show it."},
    {"kova-system-fullscreen-note", "Warns when the game is fullscreen and overlays cannot draw."},
    {"kova-system-statsapi-note", "Warns when PacketSendRate is not 20."},
    {"kova-refresh-statsapi", "Refresh StatsAPI values"},
    {"plugins-install-plugin", "Install Plugin"},
    {"plugins-delete-plugin", "Delete plugin"},
    {"plugins-no-plugins-installed-drop-a-plugin", "No plugins installed. Drop a plugin folder into plugins/."},
    {"plugins-reload", "Reload"},
    {"about-vostel-kova", "Vostel Kova"},
    {"about-version-app-version-a-safe-eac-2",
     "Version { $version }\n\nA safe, EAC-compliant Mod Loader for Rocket League.\n\nhttps://vostel.invalid\n\n"
     "Credits: Mara Lindqvist, Tomás Ferreira and the plugin authors\n\nPress { $hotkey } to show/hide Vostel Kova."},
    {"fullscreen-notice-rocket-league-is-set-to-fullscreen", "Rocket League is set to Fullscreen, so the overlay won't draw over it.\nSwitch the game's video settings to Borderless or Windowed."},
    {"vostel-install-back", "< Back"},
    {"vostel-install-fetching-plugins", "Fetching plugins..."},
    {"vostel-install-disable", "Disable"},
    {"vostel-install-install", "Install"},
    {"vostel-install-enable", "Enable"},
    {"vostel-install-installing", "Installing..."},
    {"vostel-install-next", "Next >"},
    {"vostel-install-prev", "< Prev"},
    {"vostel-install-by-author", "by { $author }"},
    {"statsapi-notice-statsapi-configuration", "StatsAPI configuration"},
    {"install-modal-install-from-vostel", "☁"},
    {"install-modal-install-from-zip", "📁"},
    {"install-modal-plugin-archive", "Plugin archive"},
    {"install-modal-search-plugins", "Search plugins"},
    {"install-modal-page-install-modal-of-total-pages", "Page { $page } of { $total_pages }"},
    {"epic-connection-rocket-league-must-close-to-repair", "Rocket League must close to repair the Epic connection. Close it now?"},
    {"epic-connection-epic-connection-repaired", "Epic Connection Repaired"},
    {"epic-connection-could-not-repair-the-epic-connection", "Could not repair the Epic connection: { $error }"},
    {"overlay-order-drag-to-reorder-the-top-one", "Drag to reorder. The top one draws over the ones below it."},
    {"overlay-order-overlay-order-rows-layers", "Overlay order ({ $rows } layers)"},
    {"notices-don-t-show-again", "Don't show again"},
    {"notices-no-game-data-reaches-plugins-until", "No game data reaches plugins until this is fixed."},
    {"notices-set-packetsendrate-to-20", "Set PacketSendRate to 20"},
    {"notices-later", "Later"},
    {"notices-fullscreen-warning", "Fullscreen warning"},
    {"render-enter-system-command", "Enter system command..."},
    {"execute-command-rocket-league-is-not-running", "Rocket League is not running."},
    {"execute-command-can-t-read-the-match-the", "Can't read the match, the stats api is not answering."},
    {"execute-command-not-in-a-game", "Not in a game."},
    {"execute-command-unknown", "Unknown"},
    {"handle-messages-plugin-catalog-returned-an-invalid-respo", "Plugin catalog returned an invalid response."},
};

// The account-link texts that Spanish, French and Italian leave to English.
const std::set<std::string_view> kAccountLinkIds = {
    "discord-link-heading",
    "discord-link-instruction",
    "discord-link-code",
    "discord-link-button",
    "discord-link-status-ready",
    "discord-link-status-linking",
    "discord-link-status-linked",
    "discord-link-status-code-required",
    "discord-link-status-game-required",
    "discord-link-status-player-required",
    "discord-link-status-start-failed",
    "discord-link-status-save-failed",
    "discord-linked-accounts",
};

// Declared ahead because the two overloads call each other: a pattern holds expressions, and the
// variants of an expression hold patterns again.
void collect_variables(const Pattern& p, std::set<std::string>& out);

// Adds to the set the caller passes in and never clears it, so one set can gather the variables of
// a whole message through all levels of nesting. A variable used twice is kept once.
void collect_variables(const Expression& e, std::set<std::string>& out) {
  // The kind is checked first because the value names a variable only for this kind of expression.
  if (e.kind == Expression::Kind::variable_reference) out.insert(e.value);
  // An expression may wrap another one, and a variable inside it would be missed without this
  // step. The test is needed because many expressions have nothing inside.
  if (e.inner) collect_variables(*e.inner, out);
  // Every variant is visited, not just the one that some argument would select. If one variant
  // uses $count and another uses no variable, the result still contains "count".
  for (const auto& v : e.variants) collect_variables(v.value, out);
}

void collect_variables(const Pattern& p, std::set<std::string>& out) {
  // Plain text elements carry no expression and are passed over. "Set { $value }" is the text "Set
  // " followed by one expression, so it yields only "value".
  for (const auto& el : p.elements) {
    if (el.expression) collect_variables(*el.expression, out);
  }
}

// Message id -> the variables its value uses, for one embedded file.
std::map<std::string, std::set<std::string>> messages_of(std::string_view asset) {
  // Stays empty when no embedded file has the given path. Callers have to notice that themselves,
  // since nothing fails here for a misspelt path.
  std::map<std::string, std::set<std::string>> out;
  for (const auto& row : kEmbeddedLocales) {
    if (row.asset != asset) continue;
    // The parser does not stop at a bad stretch but sets it aside as junk and goes on, so the junk
    // list has to be checked or broken messages would simply be absent from the result.
    Resource r = parse(embedded_locale_text(row));
    EXPECT_TRUE(r.junk.empty()) << asset << ": " << (r.junk.empty() ? "" : r.junk[0].content);
    for (const auto& entry : r.entries) {
      // Entries of other kinds have no place in the comparison and are skipped.
      if (const auto* m = std::get_if<Message>(&entry)) {
        // Indexing creates the entry even if nothing is added to it. A message without variables,
        // or with attributes only, is therefore still known by its id, with an empty set.
        auto& vars = out[m->id];
        // A message may have attributes and no value, so the value is tested before use. Variables
        // used only in attributes are not collected.
        if (m->value) collect_variables(*m->value, vars);
      }
    }
  }
  return out;
}

TEST(MessageFiles, EveryShippedFileParsesAsUtf8WithCrlfLineEnds) {
  // Goes through the table of embedded files itself, so a newly embedded file is covered without a
  // change here.
  for (const auto& row : kEmbeddedLocales) {
    std::string_view text = embedded_locale_text(row);
    // An empty text would pass both checks below, having neither junk nor line feeds, so it has to
    // be ruled out first.
    ASSERT_FALSE(text.empty()) << row.asset;
    EXPECT_TRUE(parse(text).junk.empty()) << row.asset;
    // Visits each line feed in turn, starting the next search one byte after the last hit. In
    // "a\r\nb\n" the one at byte 2 follows a carriage return and passes, while the one at byte 4
    // follows "b" and is reported.
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
      // The position is tested first because a line feed at byte 0 has no byte before it to read.
      // Stopping at the first failure avoids one report for every line of a file saved with the
      // wrong line ends.
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << row.asset << " has a bare line feed at byte " << i;
    }
  }
}

TEST(MessageFiles, EnglishGivesTheProgramsTexts) {
  const LocaleBundle en = build_english_bundle(std::nullopt);
  // Each argument's value is its own placeholder: "value" is given the text "{ $value }", so "Set
  // { $value }" formats to exactly the text in the table.
  Args args;
  // Has to name every variable that the table uses. One left out would be rendered as "{$name}",
  // without the inner spaces, and its rows would fail.
  for (const char* name : {"value", "score", "error", "display_name", "plugin_name", "version", "author", "page",
                           "total_pages", "rows", "hotkey"}) {
    args.emplace(name, "{ $" + std::string(name) + " }");
  }
  // All rows get the same arguments, since a message does not mind those it has no use for.
  for (const auto& [id, text] : kProgramIds) {
    // The result is optional, so an id that English lacks fails here just as a changed text does.
    // The loop goes on after a failure and reports all differing rows in one run.
    EXPECT_EQ(format_in_bundle(en, id, &args), std::string(text)) << id;
  }
  // Checked apart from the table because only its first line is fixed, and the names below that
  // line may change.
  auto credits = format_in_bundle(en, "about-built-with-help-from-the-community");
  // Must stop the test on failure, as the lines below dereference the result.
  ASSERT_TRUE(credits);
  EXPECT_TRUE(credits->starts_with("Built with help from the community\n")) << *credits;
  // The heading with its line feed is 35 bytes long, so the whole text needs at least 39. That
  // rejects a heading followed by nothing or by only a few stray bytes.
  EXPECT_GT(credits->size(), std::string_view("Built with help from the community\n").size() + 3);
}

TEST(MessageFiles, TranslationsCoverEnglishWithTheSameVariables) {
  // English is the reference for both directions of the comparison: which ids exist and which
  // variables each one uses.
  const auto english = messages_of("locales/en/main.ftl");
  // A path that matches no file gives an empty map, and the loop over English would then check
  // nothing. One id known to exist rules that out.
  ASSERT_TRUE(english.contains("tab-console"));
  // The languages are written out here, so a newly shipped translation is compared only once it is
  // added to this list.
  for (std::string_view lang : {"de", "es", "fr", "it"}) {
    // Adds the language to each failure message, since the messages below print only the id.
    SCOPED_TRACE(lang);
    const auto translated = messages_of("locales/" + std::string(lang) + "/main.ftl");
    // German is the one translation that has the account-link texts.
    const bool lacks_account_link = lang != "de";
    for (const auto& [id, vars] : english) {
      auto it = translated.find(id);
      if (lacks_account_link && kAccountLinkIds.contains(id)) {
        // These ids must be absent, not merely allowed to be. Translating one of them in any of
        // the three languages means changing the set of exceptions too.
        EXPECT_EQ(it, translated.end()) << id;
        // There is no translated entry to compare, and going on would fail the check that demands
        // one.
        continue;
      }
      // Has to end the test on failure, because the next line reads through the iterator and the
      // end position must not be dereferenced. Ids and languages after the first gap are then not
      // checked in that run.
      ASSERT_NE(it, translated.end()) << id;
      // The sets must be equal, so a variable dropped by the translation fails as surely as one
      // that English does not supply. Order and repetition do not count: "Set { $value }" and a
      // German text with $value in the middle both give just "value".
      EXPECT_EQ(it->second, vars) << id;
    }
    // The other direction: an id known only to a translation is an error too, for instance one
    // left behind after its English message was renamed.
    for (const auto& [id, vars] : translated) EXPECT_TRUE(english.contains(id)) << "not in English: " << id;
  }
}

TEST(MessageFiles, DraftSuffixes) {
  // The five words all differ, so an answer taken from the English messages would fail for the
  // other languages. The words stand alone here, while the picker's labels show them in
  // parentheses.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"en", "draft"}, {"de", "Entwurf"}, {"es", "borrador"}, {"fr", "brouillon"}, {"it", "bozza"}};
  for (const auto& [lang, suffix] : cases) {
    auto bundle = build_locale_bundle(lang, std::nullopt);
    // A bundle may fail to be built, and the next line dereferences it.
    ASSERT_TRUE(bundle) << lang;
    EXPECT_EQ(format_in_bundle(*bundle, "language-draft-suffix"), std::string(suffix));
  }
}

}  // namespace
}  // namespace vk::i18n
