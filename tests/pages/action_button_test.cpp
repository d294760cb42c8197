// The action button and the action-list editor, drawn in a UI context
// without a window and used with the pointer as a user would.
#include "pages/action_button.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "i18n/localisation.h"
#include "shell/kova_app.h"
#include "support/headless_ui.h"
#include "support/test_support.h"
#include "support/windowless_app.h"

namespace vk::pages {
namespace {

using A = ActionButtonAction;
using ::testing::ElementsAre;

ActionButtonEntry on(A action) { return {action, true}; }
ActionButtonEntry off(A action) { return {action, false}; }

// Dropping the enabled flag lets a test compare order alone.
std::vector<A> actions_of(const std::vector<ActionButtonEntry>& list) {
  std::vector<A> out;
  for (const auto& entry : list) out.push_back(entry.action);
  return out;
}

class ActionButton : public ::testing::Test {
 protected:
  // The tests measure English text such as "Start Rocket League" to find where to click, so the
  // labels have to be drawn in "en".
  void SetUp() override { i18n::init_localisation("en", dir_ / "locales"); }

  // One frame of the button for the closed list; what it chose.
  std::optional<A> button_frame() {
    std::optional<A> chosen;
    ui_.frame([&] { chosen = draw(); });
    return chosen;
  }
  std::optional<A> draw() {
    auto chosen = run_action_button(lists_, false);
    if (chosen) chosen_.push_back(*chosen);
    return chosen;
  }
  void click(float x, float y) {
    ui_.click(x, y, [&] { draw(); });
  }

  test::TempDir dir_;
  test::HeadlessUi ui_;
  config::ActionButtonCfg lists_;
  // Grows over every frame drawn through draw(), including those inside click(), so a choice
  // reported twice for one click would show up as an extra entry.
  std::vector<A> chosen_;
};

// The repair alone does not count as something to show. An unmoved cursor proves that no item took
// up layout space, and the click then checks that nothing reacts near the top left corner.
TEST_F(ActionButton, OnlyTheEpicRepairEnabledDrawsNothing) {
  lists_.rocket_league_closed = {off(A::StartRocketLeague), on(A::FixEpicConnection)};
  ImVec2 before, after;
  ui_.frame([&] {
    before = ImGui::GetCursorScreenPos();
    draw();
    after = ImGui::GetCursorScreenPos();
  });
  EXPECT_EQ(before.x, after.x);
  EXPECT_EQ(before.y, after.y);
  click(20, 15);
  EXPECT_TRUE(chosen_.empty());
}

TEST_F(ActionButton, MainHalfRunsTheFirstAndTheMenuHoldsOnlyTheSecond) {
  lists_.rocket_league_closed = {on(A::StartRocketLeague), on(A::ReloadPlugins), off(A::OpenVostelFolder),
                                 on(A::FixEpicConnection)};
  float main_width = 0, height = 0, origin = 0;
  ui_.frame([&] {
    origin = ImGui::GetCursorScreenPos().x;
    // A button is as wide as its label plus the frame padding on both sides. This is measured
    // inside the frame because the font and cursor are only current there.
    main_width = ImGui::CalcTextSize("Start Rocket League").x + ImGui::GetStyle().FramePadding.x * 2;
    height = ImGui::GetFrameHeight();
    draw();
  });
  const float row_y = 8 + height / 2;
  click(origin + 4, row_y);
  EXPECT_THAT(chosen_, ElementsAre(A::StartRocketLeague));

  // The drop-down half opens the menu; its one entry is the second action.
  const float drop_x = origin + main_width + 12;
  click(drop_x, row_y);
  EXPECT_THAT(chosen_, ElementsAre(A::StartRocketLeague));
  // ImGui attaches the window to the popup stack entry when the popup is first drawn, and works
  // out its content size from the frame before, so one more frame is drawn before either is read.
  ui_.frame([&] { draw(); });
  ASSERT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.Size == 1) << "the menu is open";
  ImGuiWindow* popup = ImGui::GetCurrentContext()->OpenPopupStack[0].Window;
  ASSERT_NE(popup, nullptr);
  // One entry: the popup holds one frame-high button.
  EXPECT_LT(popup->ContentSize.y, 2 * height);
  click(popup->Pos.x + 10, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + height / 2);
  EXPECT_THAT(chosen_, ElementsAre(A::StartRocketLeague, A::ReloadPlugins));
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "a choice closes the menu";

  // A second click on the drop-down half closes the menu it opened.
  click(drop_x, row_y);
  // A press outside a popup already makes ImGui close it, so a button that merely opened the menu
  // on each click would open it again and leave the size at 1.
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
  click(drop_x, row_y);
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
}

// Source and target count only the visible entries, here start, vostel folder and plugins folder.
// Moving 0 to 2 turns these into vostel, plugins, start, which go back into slots 0, 2 and 3 while
// the repair stays in slot 1. A target past the end, such as 9, means the last place; source 3 is
// out of range and, like a move onto itself, changes nothing.
TEST(ActionListMove, MovesAmongTheVisibleEntriesAndTheRepairKeepsItsPlace) {
  const std::vector<ActionButtonEntry> list = {on(A::StartRocketLeague), off(A::FixEpicConnection),
                                               off(A::OpenVostelFolder), on(A::OpenPluginsFolder)};
  struct Case {
    size_t source, target;
    bool moved;
    std::vector<A> want;
  } cases[] = {
      {0, 2, true, {A::OpenVostelFolder, A::FixEpicConnection, A::OpenPluginsFolder, A::StartRocketLeague}},
      {2, 0, true, {A::OpenPluginsFolder, A::FixEpicConnection, A::StartRocketLeague, A::OpenVostelFolder}},
      {0, 9, true, {A::OpenVostelFolder, A::FixEpicConnection, A::OpenPluginsFolder, A::StartRocketLeague}},
      {1, 1, false, actions_of(list)},
      {3, 0, false, actions_of(list)},
  };
  for (const auto& c : cases) {
    auto edited = list;
    EXPECT_EQ(move_action_entry(edited, c.source, c.target), c.moved) << c.source << "->" << c.target;
    EXPECT_EQ(actions_of(edited), c.want) << c.source << "->" << c.target;
  }
}

// Finds the widgets by repeating the editor's layout sums, so a change to the row layout must be
// made here too. measure() has to run before handle(), box() or row_y(), which read zeros until
// then.
class ActionListEditor : public ActionButton {
 protected:
  bool draw_editor() { return action_button_list_editor("kova_closed_actions", list_); }
  // The middle of row i's drag handle and check box.
  ImVec2 handle(size_t i) const { return {x_handle_, row_y(i)}; }
  ImVec2 box(size_t i) const { return {x_box_, row_y(i)}; }
  // With a frame height of 19 and a vertical spacing of 4, row_ is 35 and row_y(2) is top_ + 70 +
  // 2 + 9.5.
  float row_y(size_t i) const { return top_ + static_cast<float>(i) * row_ + 2 + frame_ / 2; }
  void measure() {
    ui_.frame([&] {
      const ImGuiStyle& style = ImGui::GetStyle();
      top_ = ImGui::GetCursorScreenPos().y;
      frame_ = ImGui::GetFrameHeight();
      // Each row: 2 above, the tallest item, 2 below, with item spacing between.
      row_ = 2 + style.ItemSpacing.y + frame_ + style.ItemSpacing.y + 2 + style.ItemSpacing.y;
      float left = ImGui::GetCursorScreenPos().x + 4;
      x_handle_ = left + ImGui::CalcTextSize("1.").x + style.ItemSpacing.x + ImGui::CalcTextSize("::").x / 2;
      // Two spacings, since both the number and the handle come before the check box; the box is a
      // square of frame height, so half of that reaches its middle.
      x_box_ = left + ImGui::CalcTextSize("1.").x + style.ItemSpacing.x * 2 + ImGui::CalcTextSize("::").x + frame_ / 2;
      draw_editor();
    });
  }
  std::vector<ActionButtonEntry> list_;
  float top_ = 0, row_ = 0, frame_ = 0, x_handle_ = 0, x_box_ = 0;
};

TEST_F(ActionListEditor, DraggingTheFirstOfThreeOntoTheThird) {
  list_ = {on(A::StartRocketLeague), off(A::FixEpicConnection), off(A::OpenVostelFolder), on(A::OpenPluginsFolder)};
  measure();
  ImGuiIO& io = ImGui::GetIO();
  bool changed = false;
  auto step = [&](ImVec2 pos, bool down) {
    io.MousePos = pos;
    io.MouseDown[0] = down;
    // draw_editor() stands left of the || so that it still runs once changed is true; the other
    // way round, the editor would stop being drawn after the first change.
    ui_.frame([&] { changed = draw_editor() || changed; });
  };
  step(handle(0), false);
  step(handle(0), true);
  // Covers two rows in six equal moves with the button held, a third of a row each, so the drag is
  // seen as motion and not as one jump.
  for (int i = 1; i <= 6; ++i) step({handle(0).x, handle(0).y + (row_y(2) - row_y(0)) * i / 6}, true);
  // Holds over the target row for a frame, right of the handle, before the next step releases the
  // button there.
  step({handle(0).x + 40, row_y(2)}, true);
  step({handle(0).x + 40, row_y(2)}, false);
  EXPECT_TRUE(changed);
  EXPECT_THAT(actions_of(list_),
              ElementsAre(A::OpenVostelFolder, A::FixEpicConnection, A::OpenPluginsFolder, A::StartRocketLeague));
}

TEST_F(ActionListEditor, TheLastEnabledActionCannotBeSwitchedOff) {
  // The repair is enabled too but does not count, which leaves the first entry as the last enabled
  // action.
  list_ = {on(A::StartRocketLeague), off(A::OpenVostelFolder), on(A::FixEpicConnection)};
  measure();
  bool changed = false;
  ui_.click(box(0).x, box(0).y, [&] { changed = draw_editor() || changed; });
  EXPECT_FALSE(changed);
  EXPECT_TRUE(list_[0].enabled);
  // Hovering it says why.
  for (int i = 0; i < 3; ++i) ui_.frame([&] { draw_editor(); });
  // The name ImGui gives its first tooltip window. A window stays findable after it is hidden,
  // hence the check below that it was active in this frame or the last.
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->Active || tooltip->WasActive);

  // A second enabled action frees the first.
  ui_.click(box(1).x, box(1).y, [&] { changed = draw_editor() || changed; });
  EXPECT_TRUE(changed);
  EXPECT_TRUE(list_[1].enabled);
  // Cleared because changed only ever accumulates; the true from the previous click would
  // otherwise satisfy the next check.
  changed = false;
  ui_.click(box(0).x, box(0).y, [&] { changed = draw_editor() || changed; });
  EXPECT_TRUE(changed);
  EXPECT_FALSE(list_[0].enabled);
}

// Three ways to lack a usable folder: it exists but is unconfirmed, it is confirmed but blank, or
// it is confirmed but missing. In each, start and restart must add no console line and queue no
// message for the UI.
TEST(LaunchNotice, StartWithoutAConfirmedExistingGameFolderOnlyRaisesTheNotice) {
  test::LogCapture log;
  test::TempDir dir;
  auto app = test::windowless_app(dir.path());
  struct Case {
    std::string path;
    bool confirmed;
  } cases[] = {{dir.path().string(), false}, {"  ", true}, {(dir / "missing").string(), true}};
  for (const auto& c : cases) {
    app->config.settings.rl_path = c.path;
    app->config.settings.rl_path_confirmed = c.confirmed;
    // Lowered for each case, so that a notice raised by the previous one cannot pass for this one.
    app->launch_notice_visible = false;
    size_t lines = app->console.lines().size();
    app->perform_action(A::StartRocketLeague);
    app->perform_action(A::RestartRocketLeague);
    EXPECT_TRUE(app->launch_notice_visible) << c.path;
    EXPECT_EQ(app->console.lines().size(), lines);
    EXPECT_FALSE(app->ui_rx.try_recv().has_value());
  }
}

}  // namespace
}  // namespace vk::pages
