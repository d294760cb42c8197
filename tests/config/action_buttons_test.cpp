/*
 * Checks how a list of action buttons is repaired and how a button gets its label. The repair
 * edits a list in place against a fixed set of actions and a default action: entries outside the
 * set and repeats go, absent actions are appended switched off, and the default is switched on
 * when no kept entry is on. The table test feeds single lists to the repair, and the next test
 * runs it over both lists of a configuration. The label test depends on the language chosen last,
 * so it sets one before each lookup.
 */
#include "config/action_buttons.h"

#include <gtest/gtest.h>

#include "i18n/localisation.h"
#include "support/test_support.h"

namespace vk::config {
namespace {

using A = ActionButtonAction;
using List = std::vector<ActionButtonEntry>;

// Joins the entries into one string, name first and then + for on or - for off, so a failed
// comparison prints both lists in readable form with their order.
std::string show(const List& list) {
  std::string out;
  for (const auto& e : list) out += std::string(action_name(e.action)) + (e.enabled ? "+ " : "- ");
  return out;
}

// In the fifth case the first ReloadPlugins is kept off, its enabled repeat is dropped, and
// StartRocketLeague goes because the open set lacks it. Nothing kept is on, so RestartRocketLeague
// is appended switched on.
TEST(NormalizeActionButtons, RepairsEachListByItsOwnSet) {
  struct Case {
    const char* what;
    bool open_list;
    List in;
    List out;
  } cases[] = {
      {"empty list gives the set with the default on",
       false,
       {},
       {{A::StartRocketLeague, true},
        {A::OpenVostelFolder, false},
        {A::OpenPluginsFolder, false},
        {A::ReloadPlugins, false},
        {A::FixEpicConnection, false}}},
      {"foreign action dropped, missing appended, default switched on",
       false,
       {{A::CloseRocketLeague, true}, {A::ReloadPlugins, false}},
       {{A::ReloadPlugins, false},
        {A::StartRocketLeague, true},
        {A::OpenVostelFolder, false},
        {A::OpenPluginsFolder, false},
        {A::FixEpicConnection, false}}},
      {"an enabled entry keeps the default off",
       true,
       {{A::CloseRocketLeague, true}},
       {{A::CloseRocketLeague, true},
        {A::RestartRocketLeague, false},
        {A::OpenVostelFolder, false},
        {A::OpenPluginsFolder, false},
        {A::ReloadPlugins, false}}},
      {"first occurrence wins with its flag and place",
       false,
       {{A::OpenPluginsFolder, false}, {A::ReloadPlugins, true}, {A::OpenPluginsFolder, true}, {A::ReloadPlugins, false}},
       {{A::OpenPluginsFolder, false},
        {A::ReloadPlugins, true},
        {A::StartRocketLeague, false},
        {A::OpenVostelFolder, false},
        {A::FixEpicConnection, false}}},
      {"a later enabled repeat does not count as on",
       true,
       {{A::ReloadPlugins, false}, {A::ReloadPlugins, true}, {A::StartRocketLeague, true}},
       {{A::ReloadPlugins, false},
        {A::RestartRocketLeague, true},
        {A::CloseRocketLeague, false},
        {A::OpenVostelFolder, false},
        {A::OpenPluginsFolder, false}}},
      {"all present and off: default on in place, order kept",
       true,
       {{A::ReloadPlugins, false},
        {A::OpenPluginsFolder, false},
        {A::OpenVostelFolder, false},
        {A::CloseRocketLeague, false},
        {A::RestartRocketLeague, false}},
       {{A::ReloadPlugins, false},
        {A::OpenPluginsFolder, false},
        {A::OpenVostelFolder, false},
        {A::CloseRocketLeague, false},
        {A::RestartRocketLeague, true}}},
  };
  for (const Case& c : cases) {
    List list = c.in;
    if (c.open_list) {
      // The set and the default action belong together: the default must be a member of the set it
      // is passed with.
      normalize_action_buttons(list, kOpenActions, A::RestartRocketLeague);
    } else {
      normalize_action_buttons(list, kClosedActions, A::StartRocketLeague);
    }
    EXPECT_EQ(show(list), show(c.out)) << c.what;
  }
}

TEST(NormalizeActionButtons, BothListsAndDefaultsAreFixedPoints) {
  ActionButtonCfg cfg = action_button_default();
  normalize_action_button_lists(cfg);
  EXPECT_EQ(cfg, action_button_default());

  // Each list is repaired with its own set: start belongs only to the closed list.
  cfg.rocket_league_closed = {{A::StartRocketLeague, false}};
  // The enabled flag leaves with the foreign entry, so the emptied list still gets its own default
  // switched on.
  cfg.rocket_league_open = {{A::StartRocketLeague, true}};
  normalize_action_button_lists(cfg);
  EXPECT_EQ(cfg, action_button_default());
}

TEST(ActionButtonLabel, LooksUpTheUiLanguage) {
  test::TempDir dir;
  test::ScopedEnv lang("VOSTEL_LANG", std::nullopt);
  // The call returns the language it settled on, and the labels below mean nothing unless that is
  // English.
  ASSERT_EQ(i18n::init_localisation("en", dir / "locales"), "en");
  const std::pair<A, std::string_view> english[] = {
      {A::StartRocketLeague, "Start Rocket League"},  {A::RestartRocketLeague, "Restart Rocket League"},
      {A::CloseRocketLeague, "Close Rocket League"},  {A::OpenVostelFolder, "Open Vostel Folder"},
      {A::OpenPluginsFolder, "Open Plugins Folder"},  {A::ReloadPlugins, "Reload Plugins"},
      {A::FixEpicConnection, "Fix Epic Connection"},
  };
  for (const auto& [action, label] : english) EXPECT_EQ(action_button_label(action), label);

  ASSERT_EQ(i18n::init_localisation("de", dir / "locales"), "de");
  EXPECT_EQ(action_button_label(A::ReloadPlugins), "Plugins neu laden");
  // The chosen language outlives the test, so English is put back for whatever runs next.
  i18n::init_localisation("en", dir / "locales");
}

}  // namespace
}  // namespace vk::config
