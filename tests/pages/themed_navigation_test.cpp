// The main window framed by a schema-2 theme: the tab order, the shells'
// navigation panels, the tab buttons, the action toolbar and its overflow
// menu, the joined action button, and the page area, measured by the item
// rectangles of a UI context without a window and used with the pointer.
#include "pages/themed_navigation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "embedded/assets.h"
#include "i18n/localisation.h"
#include "pages/action_button.h"
#include "shell/kova_app.h"
#include "support/headless_ui.h"
#include "support/test_support.h"
#include "support/windowless_app.h"
#include "ui/image_cache.h"

namespace vk::pages {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// An item's rectangle in screen coordinates, the same space as window positions and the pointer,
// so its corners can be handed to a click unchanged. It is a copy, because ImGui keeps only the
// latest item's rectangle and the next widget overwrites it.
struct Rect {
  ImVec2 min, max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
};

// Has to be called inside the frame, straight after the widget being measured. For a function that
// draws several widgets it gives the last of them, which is how the tests below reach an overflow
// button.
Rect last_item() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// The child window whose id names it (its full name is "<parent>/<id>_<hash>").
ImGuiWindow* child_named(const char* id) {
  // Matches by substring because the full name carries the parent and a hash. The Active test
  // matters: ImGui keeps windows in this list after they stop being drawn, so a panel of an
  // earlier case would otherwise still be found. Null means the window was not drawn in the latest
  // frame.
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (std::strstr(w->Name, id) && w->Active) return w;
  }
  return nullptr;
}

ImGuiWindow* open_popup() {
  // Gives a window only when exactly one popup is open, so null covers both a closed menu and
  // nested popups. ImGui fills in the entry's window when the popup is first begun, not when it is
  // opened, which is why the tests draw one more frame after the opening click.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.OpenPopupStack.Size == 1 ? g.OpenPopupStack[0].Window : nullptr;
}

// A presentation as a schema-2 theme gives it: tab buttons 30 high.
theme::ThemePresentation presentation(theme::NavigationShell shell) {
  theme::ThemePresentation p;
  p.layout.shell = shell;
  // Differs from the default frame height of 19, so a measured 30 can only come from the theme.
  p.navigation.height = 30;
  return p;
}

// Matching is exact, including case: in the first row "about" is skipped and the second "About"
// dropped. Tabs the theme leaves out follow in their default order, so no list can make a tab
// unreachable; an empty or wholly unknown list gives the default order.
TEST(NavigationOrder, ListedIdsComeFirstEachOnceAndUnknownOnesAreSkipped) {
  const std::vector<std::string> tabs(kNavigationTabIds.begin(), kNavigationTabIds.end());
  struct Case {
    std::vector<std::string> order;
    std::vector<std::string> want;
  } cases[] = {
      {{"About", "about", "Console", "About"}, {"About", "Console", "Settings", "Plugins"}},
      {{"About"}, {"About", "Console", "Settings", "Plugins"}},
      {{}, tabs},
      {{"Nope", "console", ""}, tabs},
      {{"Plugins", "Settings", "About", "Console"}, {"Plugins", "Settings", "About", "Console"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order_navigation_tabs(c.order, tabs), c.want) << ::testing::PrintToString(c.order);
  }
}

// The expected values are premultiplied: white at 0.5 has alpha 127.5, cut to 127, and its colour
// channels shrink to 127 with it. An alpha of 1 at 0.5 falls to 0, which leaves the empty colour,
// the same result as text that is not a colour.
TEST(ColorWithOpacity, TheWindowOpacityScalesTheAlpha) {
  struct Case {
    std::optional<float> opacity;
    const char* color;
    theme::PremulRgba want;
  } cases[] = {
      {std::nullopt, "#336699", {0x33, 0x66, 0x99, 255}},
      {1.0f, "#336699", {0x33, 0x66, 0x99, 255}},
      {0.5f, "#FFFFFF", {127, 127, 127, 127}},
      {0.5f, "#000000", {0, 0, 0, 127}},
      // 255 x 0.999 truncates to 254.
      {0.999f, "#FFFFFF", {254, 254, 254, 254}},
      {0.5f, "#FFFFFF01", {}},
      {1.0f, "not a colour", {}},
  };
  for (const auto& c : cases) {
    theme::UiDataStore data;
    // With no opacity stored the key stays absent, which has to give the same result as a stored
    // 1.0.
    if (c.opacity) data.insert(theme::kOpacityKey, *c.opacity);
    EXPECT_EQ(color_with_opacity(data, c.color), c.want) << c.color << " at " << c.opacity.value_or(-1);
  }
}

TEST(NavigationIcons, EachIconIsAWhiteLineDrawingAtTheAskedPixelSize) {
  EXPECT_EQ(navigation_icon_uri("About"), "bytes://../../assets/navigation/about.svg");
  EXPECT_EQ(navigation_icon_uri("Console"), "bytes://../../assets/navigation/console.svg");
  // A name without an icon of its own falls back to the About icon instead of an empty address.
  EXPECT_EQ(navigation_icon_uri("anything else"), navigation_icon_uri("About"));
  for (const char* name : {"console", "settings", "plugins", "about"}) {
    auto bytes = assets::find(std::string("navigation/") + name + ".svg");
    ASSERT_TRUE(bytes) << name;
    for (int pixels : {16, 32}) {
      auto image = ui::decode_image(*bytes, std::pair{pixels, pixels});
      ASSERT_TRUE(image) << name;
      EXPECT_EQ(image->width, pixels);
      EXPECT_EQ(image->height, pixels);
      int inked = 0, coloured = 0;
      for (size_t i = 0; i < image->rgba.size(); i += 4) {
        // Four bytes per pixel, alpha last. Fully transparent pixels are skipped, as their colour
        // never shows.
        if (image->rgba[i + 3] == 0) continue;
        ++inked;
        // Half-covered edge pixels must be pure white too, with the coverage held in alpha alone.
        // This therefore also checks that the decoded colours are not premultiplied: a
        // half-covered white pixel stored as 127 would count as coloured.
        if (image->rgba[i] != 255 || image->rgba[i + 1] != 255 || image->rgba[i + 2] != 255) ++coloured;
      }
      // Strokes only: some pixels inked, far from all, every one white so a tint colours it.
      EXPECT_GT(inked, pixels * 2) << name;
      EXPECT_LT(inked, pixels * pixels / 2) << name;
      EXPECT_EQ(coloured, 0) << name;
    }
  }
}

// Holds an application object and a UI context for drawing the themed widgets. A test changes
// presentation_, draws a frame to measure the rectangles, then clicks at places worked out from
// them.
class ThemedNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::init_localisation("en", dir_ / "locales");
    app_ = test::windowless_app(dir_.path());
  }

  // Built anew for each draw, so a change to presentation_ takes effect at the next call, even
  // between two widgets of one frame.
  ThemedUi themed() { return {presentation_, app_->ui_theme}; }

  // One frame of the whole themed main window.
  void area_frame() {
    ui_.frame([&] {
      PageContext context = app_->page_context();
      MainWindowFrame frame;
      frame.request_frame = [&] { ++frame_requests_; };
      themed_navigation_area(context, app_->tabs, frame, themed());
    });
  }

  // Draws `body` with exactly `width` points available (fractions too); the cursor's start.
  ImVec2 in_width(float width, const std::function<void()>& body) {
    // Indenting by the surplus leaves exactly the asked width: with 784 points available and 200
    // wanted, the cursor moves 584 to the right. The width must differ from what is available,
    // because ImGui reads an indent of 0 as its default indent.
    float indent = ImGui::GetContentRegionAvail().x - width;
    ImGui::Indent(indent);
    ImVec2 start = ImGui::GetCursorScreenPos();
    body();
    ImGui::Unindent(indent);
    return start;
  }

  // Declared first and so destroyed last: the folder outlives the application object and the UI
  // context that follow it.
  test::TempDir dir_;
  std::unique_ptr<shell::KovaApp> app_;
  test::HeadlessUi ui_{800, 500};
  theme::ThemePresentation presentation_ = presentation(theme::NavigationShell::Sidebar);
  int frame_requests_ = 0;
};

// Side shells put a full-height panel to the left of the page, top shells a full-width bar above
// it. In both, the page begins exactly where the navigation ends, with no item spacing between
// them.
TEST_F(ThemedNavigation, TheShellPlacesTheNavigationAndThePageTakesTheRest) {
  struct Case {
    theme::NavigationShell shell;
    bool side;
    float width;  // of a side panel
  } cases[] = {
      {theme::NavigationShell::Rail, true, kRailWidth},
      {theme::NavigationShell::Sidebar, true, 300},
      {theme::NavigationShell::Classic, false, 0},
      {theme::NavigationShell::Topbar, false, 0},
  };
  for (const auto& c : cases) {
    presentation_ = presentation(c.shell);
    // Set for every shell, though only the sidebar follows it: the rail keeps its fixed width, and
    // the bars span the window.
    presentation_.layout.navigation_width = 300;
    area_frame();
    ImGuiWindow* nav = child_named("vostel_themed_navigation");
    ImGuiWindow* page = child_named("vostel_themed_page");
    ASSERT_TRUE(nav && page);
    ImGuiWindow* outer = nav->ParentWindow;
    if (c.side) {
      EXPECT_EQ(nav->Size.x, c.width);
      EXPECT_EQ(nav->Size.y, outer->ContentRegionRect.GetHeight());
      EXPECT_EQ(page->Pos.x, nav->Pos.x + c.width) << "the page starts at the panel's edge";
      EXPECT_EQ(page->Pos.y, nav->Pos.y);
    } else {
      EXPECT_EQ(nav->Size.x, outer->ContentRegionRect.GetWidth());
      // The row of 30-high tab buttons inside a margin of 8.
      EXPECT_EQ(nav->Size.y, 30 + 2 * kNavigationMargin);
      EXPECT_EQ(page->Pos.y, nav->Pos.y + nav->Size.y) << "the page starts below the bar";
      EXPECT_EQ(page->Pos.x, nav->Pos.x);
    }
  }
}

TEST_F(ThemedNavigation, ClickingATabButtonMakesItsTabCurrent) {
  presentation_.layout.navigation_order = {"About"};
  presentation_.navigation.icons = true;
  std::vector<Rect> buttons;
  // Draws the real tab bar for the clicks. The bar exposes only its last item, so the frame below
  // draws the same four buttons singly, in the expected order and at the same width, to learn
  // where they stand.
  auto bar = [&] {
    in_width(200, [&] {
      // main_tab_bar_ui draws the four buttons one below the other.
      main_tab_bar_ui(app_->tabs, themed(), true);
    });
  };
  ui_.frame([&] {
    in_width(200, [&] {
      for (const char* id : {"About", "Console", "Settings", "Plugins"}) {
        navigation_tab_button(themed(), false, id, id, ImGui::GetContentRegionAvail().x);
        buttons.push_back(last_item());
      }
    });
  });
  // Full-width buttons, never shorter than the theme's height, one below the other.
  for (const Rect& r : buttons) {
    EXPECT_EQ(r.width(), 200);
    EXPECT_EQ(r.height(), 30);
  }
  // Button height plus item spacing, 30 + 4 = 34 with the default style, so the fourth button's
  // middle is 3 x 34 + 15 = 117 below the top of the first.
  const float step = buttons[1].min.y - buttons[0].min.y;
  EXPECT_EQ(app_->tabs.current_tab, kTabConsole);
  // The theme lists About first: the first button is About, the fourth Plugins.
  ui_.click(buttons[0].min.x + 100, buttons[0].min.y + 15, bar);
  EXPECT_EQ(app_->tabs.current_tab, kTabAbout);
  ui_.click(buttons[0].min.x + 100, buttons[0].min.y + 3 * step + 15, bar);
  EXPECT_EQ(app_->tabs.current_tab, kTabPlugins);
}

TEST_F(ThemedNavigation, ATabButtonWithoutAWidthTakesItsLabelsWidthAndTheThemesHeight) {
  Rect plain, with_icon;
  presentation_.navigation.height = 10;  // below the text: the text's height wins
  ui_.frame([&] {
    navigation_tab_button(themed(), true, "Console", "Console", std::nullopt);
    plain = last_item();
    presentation_.navigation.icons = true;
    navigation_tab_button(themed(), true, "Console", "Console", std::nullopt);
    with_icon = last_item();
  });
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_EQ(plain.width(), ImGui::CalcTextSize("Console").x + style.FramePadding.x * 2);
  EXPECT_EQ(plain.height(), ImGui::GetFrameHeight());
  // The icon widens the button by its own size and one inner spacing, while the label keeps its
  // padding.
  EXPECT_EQ(with_icon.width(), plain.width() + kNavigationIconSize + style.ItemInnerSpacing.x);
}

// Below 140 points the overflow button goes under the first action at full width and 24 high; from
// 140 it stands to the right, 24 wide and as high as the theme's buttons. A single action has no
// overflow button and fills the width in either range.
TEST_F(ThemedNavigation, TheToolbarIsCompactBelow140AndARowFrom140) {
  const std::vector<std::string> three = {"Start", "Open folder", "Reload"};
  struct Case {
    float width;
    std::vector<std::string> labels;
    bool row;       // first action and overflow side by side
    bool overflow;  // an overflow button at all
  } cases[] = {
      {139.9f, three, false, true},
      {140, three, true, true},
      {60, {"Start"}, false, false},
      {300, {"Start"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " with " << c.labels.size());
    ImVec2 start;
    Rect last;
    std::optional<size_t> chosen;
    auto toolbar = [&] {
      start = in_width(c.width, [&] {
        auto index = toolbar_actions_ui(themed(), c.labels);
        last = last_item();
        // The index is returned only in the frame where the choice happens, and a click spans
        // several frames. Keeping the last non-empty result stops a later frame from wiping it.
        if (index) chosen = index;
      });
    };
    ui_.frame(toolbar);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Lines after the first start at whole points.
    constexpr float kNear = 0.5f;
    if (!c.overflow) {
      EXPECT_EQ(last.min.x, start.x);
      EXPECT_NEAR(last.width(), c.width, 0.01f);
      EXPECT_EQ(last.height(), 30);
    } else if (c.row) {
      // At a width of 140 the overflow button starts at 116; after a gap of 4 this leaves 112 for
      // the first action.
      EXPECT_NEAR(last.min.x, start.x + c.width - 24, 0.01f);
      EXPECT_EQ(last.min.y, start.y);
      EXPECT_EQ(last.width(), 24);
      EXPECT_EQ(last.height(), 30);
    } else {
      EXPECT_NEAR(last.min.x, start.x, kNear);
      EXPECT_EQ(last.min.y, start.y + 30 + spacing);
      EXPECT_NEAR(last.width(), c.width, 0.01f);
      EXPECT_EQ(last.height(), 24);
    }
    // The first action's button reaches to 2 points before the overflow button (or the end).
    float right_end = c.row ? start.x + c.width - 24 - 4 - 2 : start.x + c.width - 2;
    // Clicking 2 points inside the expected right edge proves that the first action fills its
    // share: at 140 in a row that is x = 110 of a button 112 wide. A narrower button would miss
    // the click.
    ui_.click(right_end, start.y + 15, toolbar);
    EXPECT_EQ(chosen, std::optional<size_t>(0));
    EXPECT_EQ(open_popup(), nullptr);

    if (!c.overflow) continue;
    // Cleared so that the index checked below can only come from the menu.
    chosen.reset();
    ui_.click((last.min.x + last.max.x) / 2, (last.min.y + last.max.y) / 2, toolbar);
    ui_.frame(toolbar);
    ImGuiWindow* menu = open_popup();
    ASSERT_NE(menu, nullptr) << "the overflow button opens the menu";
    EXPECT_EQ(menu->Size.x, 180) << "the menu is at least 180 wide";
    // Two entries: Open folder, Reload. The second of them is the third action.
    const float entry = ImGui::GetFrameHeight() + spacing;
    const float first_entry_y = menu->Pos.y + ImGui::GetStyle().WindowPadding.y;
    // An entry with its spacing takes 19 + 4 = 23 points, so a content height between 23 and 69
    // leaves room for two entries but not three: the first action is not repeated.
    EXPECT_LT(menu->ContentSize.y, 3 * entry);
    EXPECT_GT(menu->ContentSize.y, entry);
    ui_.click(menu->Pos.x + 20, first_entry_y + entry + 5, toolbar);
    // The menu reports the index in the full label list, not the position in the menu: its second
    // entry is action 2.
    EXPECT_EQ(chosen, std::optional<size_t>(2));
    EXPECT_EQ(open_popup(), nullptr) << "a choice closes the menu";
  }
}

TEST_F(ThemedNavigation, TheJoinedActionButtonTouchesItsMenuButtonWhoseMenuLeavesOutTheFirst) {
  struct Case {
    bool joined;
    std::vector<std::string> labels;
    float gap;     // between the main button and "More actions"
    bool overflow;
  } cases[] = {
      {true, {"Start", "Open folder", "Reload"}, 0, true},
      {false, {"Start", "Open folder", "Reload"}, 4, true},
      // One label is never joined and has no menu button.
      {true, {"Start"}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "joined " << c.joined << " with " << c.labels.size());
    presentation_ = presentation(theme::NavigationShell::Topbar);
    presentation_.layout.joined_actions = c.joined;
    Rect main, more;
    std::optional<size_t> chosen;
    auto button = [&] {
      // The last item is the menu button when there is one, otherwise the main button itself; the
      // case with one label relies on this.
      auto index = themed_action_button_ui(themed(), c.labels);
      more = last_item();
      if (index) chosen = index;
    };
    ui_.frame([&] {
      ImVec2 start = ImGui::GetCursorScreenPos();
      button();
      // Worked out instead of measured, since last_item() sees only the menu button: text width
      // plus 4 points of padding on each side, and the theme's height of 30.
      main = {start, ImVec2(start.x + ImGui::CalcTextSize(c.labels[0].c_str()).x + 8, start.y + 30)};
    });
    if (!c.overflow) {
      EXPECT_EQ(more.min.x, main.min.x) << "the last item is the main button";
      EXPECT_EQ(more.height(), 30);
      continue;
    }
    EXPECT_EQ(more.min.x, main.max.x + c.gap);
    EXPECT_EQ(more.width(), 24);
    EXPECT_EQ(more.height(), 30);
    // The main button is the first label's.
    ui_.click(main.min.x + 5, main.min.y + 15, button);
    EXPECT_EQ(chosen, std::optional<size_t>(0));
    chosen.reset();
    ui_.click(more.min.x + 12, more.min.y + 15, button);
    ui_.frame(button);
    ImGuiWindow* menu = open_popup();
    ASSERT_NE(menu, nullptr);
    const float entry = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
    EXPECT_LT(menu->ContentSize.y, 3 * entry) << "two entries: the main action is not listed";
    ui_.click(menu->Pos.x + 20, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + entry + 5, button);
    EXPECT_EQ(chosen, std::optional<size_t>(2));
  }
}

// The overflow menu closes on Escape, as the plain action button's menu does,
// and nothing is chosen.
TEST_F(ThemedNavigation, EscapeClosesTheOverflowMenuWithoutAChoice) {
  presentation_ = presentation(theme::NavigationShell::Topbar);
  const std::vector<std::string> labels = {"Start", "Open folder", "Reload"};
  Rect more;
  std::optional<size_t> chosen;
  auto button = [&] {
    if (auto index = themed_action_button_ui(themed(), labels)) chosen = index;
    more = last_item();
  };
  ui_.frame(button);
  ImGuiIO& io = ImGui::GetIO();
  constexpr int kEscape = 27;
  // ImGui looks keys up through this table, which turns its own key name into an index of
  // KeysDown. The context has no window backend to fill it, so the test ties Escape to a slot
  // itself.
  io.KeyMap[ImGuiKey_Escape] = kEscape;
  ui_.click(more.min.x + 12, more.min.y + 15, button);
  ui_.frame(button);
  // Checked before the key press, or a menu that never opened would pass as one that closed.
  ASSERT_NE(open_popup(), nullptr);
  // Held for one frame and then released, so it counts as a single press. The frame after the
  // release lets the popup leave the open stack before it is checked.
  io.KeysDown[kEscape] = true;
  ui_.frame(button);
  io.KeysDown[kEscape] = false;
  ui_.frame(button);
  EXPECT_EQ(open_popup(), nullptr);
  EXPECT_FALSE(chosen);
}

TEST_F(ThemedNavigation, SideShellsTakeTheToolbarAndTopShellsTheThemedButton) {
  using A = config::ActionButtonAction;
  config::ActionButtonCfg lists;
  // Two switched-on actions give either widget an overflow button, whose width tells which of the
  // two was drawn: at 120 points the toolbar is compact and its overflow button spans all 120,
  // while the themed button's is 24.
  lists.rocket_league_closed = {{A::StartRocketLeague, true}, {A::ReloadPlugins, true}};
  struct Case {
    theme::NavigationShell shell;
    float overflow_width;
  } cases[] = {
      {theme::NavigationShell::Sidebar, 120},
      {theme::NavigationShell::Rail, 120},
      {theme::NavigationShell::Classic, 24},
      {theme::NavigationShell::Topbar, 24},
  };
  for (const auto& c : cases) {
    presentation_ = presentation(c.shell);
    ThemedUi ui = themed();
    Rect more;
    std::optional<A> chosen;
    ui_.frame([&] {
      in_width(120, [&] {
        chosen = run_action_button(lists, false, &ui);
        more = last_item();
      });
    });
    EXPECT_EQ(more.width(), c.overflow_width) << static_cast<int>(c.shell);
    EXPECT_FALSE(chosen);
  }
}

// Halves round up, so 12.5 gives 13 while 12.4 gives 12. The same whole number has to appear on
// all four sides.
TEST_F(ThemedNavigation, ContentPaddingIsRoundedToAWholeNumber) {
  struct Case {
    float padding;
    float want;
  } cases[] = {{12.4f, 12}, {12.5f, 13}, {0, 0}, {7.49f, 7}};
  for (const auto& c : cases) {
    presentation_.layout.content_padding = c.padding;
    ImVec2 inset, far_inset;
    ui_.frame([&] {
      themed_page_area(themed(), [&] {
        ImGuiWindow* page = ImGui::GetCurrentWindow();
        ImVec2 cursor = ImGui::GetCursorScreenPos();
        ImVec2 avail = ImGui::GetContentRegionAvail();
        inset = ImVec2(cursor.x - page->Pos.x, cursor.y - page->Pos.y);
        // The far insets are what remains beyond the available region. A page 784 wide with the
        // cursor at 12 and 760 available has 784 - 12 - 760 = 12 on the right.
        far_inset = ImVec2(page->Pos.x + page->Size.x - cursor.x - avail.x, page->Pos.y + page->Size.y - cursor.y - avail.y);
      });
    });
    EXPECT_EQ(inset.x, c.want) << c.padding;
    EXPECT_EQ(inset.y, c.want) << c.padding;
    EXPECT_EQ(far_inset.x, c.want) << c.padding;
    EXPECT_EQ(far_inset.y, c.want) << c.padding;
  }
}

// The area's width is known only once it has been drawn, so placing it at the right takes two
// frames: the first draws it after the tabs and asks for another, the second uses the remembered
// width. Asking again without a change would keep the program redrawing for ever.
TEST_F(ThemedNavigation, RightAlignedActionsSettleOnTheSecondFrameThenAskForNoMore) {
  float action_width = 50;
  Rect actions;
  ImVec2 row_end;
  auto row = [&] {
    // The same child id in each frame keeps the row's ids stable, so a width remembered in one
    // frame is found in the next.
    ImGui::BeginChild("row", ImVec2(400, 40), false);
    row_end = ImVec2(ImGui::GetWindowPos().x + 400, 0);
    ImGui::Button("tab", ImVec2(60, 20));
    ImGui::SameLine(0, 8);
    navigation_action_area(true, [&] { ++frame_requests_; }, [&] { ImGui::Button("act", ImVec2(action_width, 20)); });
    actions = last_item();
    ImGui::EndChild();
  };
  ui_.frame(row);
  EXPECT_EQ(frame_requests_, 1) << "the first frame measures and asks for another";
  // The tab is 60 wide and the gap 8, so the action starts at 68 in the row of 400. In the next
  // frame it moves to 350 and ends at 400.
  EXPECT_EQ(actions.min.x, row_end.x - 400 + 68) << "right after the tabs";
  ui_.frame(row);
  EXPECT_EQ(frame_requests_, 1);
  EXPECT_EQ(actions.max.x, row_end.x) << "flush with the row's right end";
  for (int i = 0; i < 3; ++i) ui_.frame(row);
  EXPECT_EQ(frame_requests_, 1) << "a settled row asks for nothing";

  // A change within 0.1 is no change; a wider area settles again.
  action_width = 50.05f;
  ui_.frame(row);
  // The width moved from 50 to 50.05, inside the tolerance, so tiny differences in measurement
  // cannot start another round of frames.
  EXPECT_EQ(frame_requests_, 1);
  action_width = 70;
  ui_.frame(row);
  // Growing to 70 costs exactly one more request; the following frame places the area from 330 to
  // 400.
  EXPECT_EQ(frame_requests_, 2);
  ui_.frame(row);
  EXPECT_EQ(frame_requests_, 2);
  EXPECT_EQ(actions.max.x, row_end.x);

  // Without right alignment the area follows the tabs and nothing is remembered.
  frame_requests_ = 0;
  ui_.frame([&] {
    ImGui::Button("tab", ImVec2(60, 20));
    ImGui::SameLine(0, 8);
    ImVec2 at = ImGui::GetCursorScreenPos();
    navigation_action_area(false, [&] { ++frame_requests_; }, [&] { ImGui::Button("act", ImVec2(50, 20)); });
    // Read inside the frame, right after the area, while the action is still the last item.
    EXPECT_EQ(ImGui::GetItemRectMin().x, at.x);
  });
  EXPECT_EQ(frame_requests_, 0);
}

}  // namespace
}  // namespace vk::pages
