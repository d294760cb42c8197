// The pages' pointer reports and the page window's input area: the rule the
// page host process runs, checked here under the sanitizers.
#include "webview/pointer_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace vk::webview {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Anything but a JSON number gives nullopt, so a caller can tell a missing or mistyped field from
// a real 0. A string of digits and a boolean are not converted.
TEST(JsonIntField, NumbersRoundHalfAwayFromZeroAndClamp) {
  struct Case {
    const char* json;
    std::optional<int32_t> want;
  };
  // 10.5 gives 11 and -10.5 gives -11, while 10.4 goes down to 10. The clamp has to come before
  // the narrowing to 32 bits: 5000000000 would otherwise wrap to 705032704. The largest unsigned
  // 64-bit number is its own case because read as signed it would be -1 and never reach the upper
  // limit.
  const Case cases[] = {
      {R"({"v": 42})", 42},
      {R"({"v": -7})", -7},
      {R"({"v": 10.5})", 11},
      {R"({"v": -10.5})", -11},
      {R"({"v": 10.4})", 10},
      {R"({"v": 1e12})", 2147483647},
      {R"({"v": -1e12})", -2147483648},
      {R"({"v": 5000000000})", 2147483647},
      {R"({"v": -5000000000})", -2147483648},
      {R"({"v": 18446744073709551615})", 2147483647},
      {R"({"v": "5"})", std::nullopt},
      {R"({"v": true})", std::nullopt},
      {R"({"v": null})", std::nullopt},
      {R"({"w": 5})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_int_field(nlohmann::json::parse(c.json), "v"), c.want) << c.json;
  }
  // An array has no named fields, so the lookup must check for an object first.
  EXPECT_EQ(json_int_field(nlohmann::json::parse("[1]"), "v"), std::nullopt);
}

// A state with a region and one painted rectangle already stored.
PointerHitState stored() {
  // hit stays at its default, which the cases that change nothing expect to be false.
  PointerHitState state;
  state.region = ShapeRect{1, 2, 30, 40};
  state.region_valid = true;
  state.painted = {ShapeRect{1, 2, 30, 40}};
  return state;
}

TEST(ParsePointerHit, ReportsChangeTheStoredState) {
  struct Case {
    const char* name;
    const char* message;
    bool applied;
    bool hit;
    ShapeRect region;
    bool region_valid;
  };
  const ShapeRect old{1, 2, 30, 40};
  // The return value tells whether the message was a pointer report, not whether its fields were
  // usable. An applied report without a complete region leaves the old numbers in place, and hit
  // alone then decides whether they stay valid. In the first case left becomes 11 and right 10;
  // these are stored as they are and only the flag says that the region is unusable.
  const Case cases[] = {
      {"fractions round and an inverted region is invalid",
       R"({"kind":"pointer-hit","hit":false,"region":{"left":10.5,"top":0,"right":10.4,"bottom":5}})", true, false,
       ShapeRect{11, 0, 10, 5}, false},
      {"a hit without region keeps the region", R"({"kind":"pointer-hit","hit":true})", true, true, old, true},
      {"a hit with a null region keeps it", R"({"kind":"pointer-hit","hit":true,"region":null})", true, true, old,
       true},
      {"no hit and no region invalidates it", R"({"kind":"pointer-hit","hit":false,"region":null})", true, false, old,
       false},
      {"a hit that is not a boolean is no hit", R"({"kind":"pointer-hit","hit":1})", true, false, old, false},
      {"a region missing a side keeps the old one",
       R"({"kind":"pointer-hit","hit":true,"region":{"left":0,"top":0,"right":"9","bottom":9}})", true, true, old,
       true},
      {"a new region", R"({"kind":"pointer-hit","hit":true,"region":{"left":5,"top":6,"right":7,"bottom":8}})", true,
       true, ShapeRect{5, 6, 7, 8}, true},
      {"another kind changes nothing", R"({"kind":"pointer-miss","hit":false})", false, false, old, true},
      {"no kind changes nothing", R"({"hit":true})", false, false, old, true},
      {"not JSON changes nothing", R"({"kind":"pointer-hit",)", false, false, old, true},
      {"not an object changes nothing", R"(["pointer-hit"])", false, false, old, true},
  };
  for (const Case& c : cases) {
    // A fresh state for each case, so a report that changes nothing is compared with the stored
    // values and not with what the case before it left.
    PointerHitState state = stored();
    EXPECT_EQ(parse_pointer_hit(c.message, state), c.applied) << c.name;
    EXPECT_EQ(state.hit, c.hit) << c.name;
    EXPECT_EQ(state.region, c.region) << c.name;
    EXPECT_EQ(state.region_valid, c.region_valid) << c.name;
  }
}

TEST(ParsePointerHit, LayoutReportsReplaceThePaintedListAndMovesKeepIt) {
  PointerHitState state = stored();
  // Two of the five entries survive. The second is empty, with left and right both 500, the third
  // has text for a side and the fourth is an array instead of an object. A bad entry is skipped
  // without losing those after it: the last one is kept and rounds from 500.4 and 560.6 to 500 and
  // 561.
  ASSERT_TRUE(parse_pointer_hit(
      R"({"kind":"pointer-hit","hit":false,"region":{"left":0,"top":0,"right":400,"bottom":300},"rects":[
        {"left":0,"top":0,"right":400,"bottom":300},
        {"left":500,"top":20,"right":500,"bottom":60},
        {"left":500,"top":20,"right":"x","bottom":60},
        [1,2,3,4],
        {"left":500.4,"top":20,"right":560.6,"bottom":60}]})",
      state));
  EXPECT_THAT(state.painted, ElementsAre(ShapeRect{0, 0, 400, 300}, ShapeRect{500, 20, 561, 60}));

  // No "rects" key means that the layout has not changed, so the list stays. An empty array is a
  // layout with nothing painted and clears it.
  ASSERT_TRUE(parse_pointer_hit(R"({"kind":"pointer-hit","hit":true,"region":null})", state));
  EXPECT_EQ(state.painted.size(), 2u);
  ASSERT_TRUE(parse_pointer_hit(R"({"kind":"pointer-hit","hit":false,"rects":[]})", state));
  EXPECT_THAT(state.painted, IsEmpty());

  // 300 rectangles, each one pixel wide and starting at its own index. The list stops at
  // kMaxPaintedRects, and the front still being the rectangle of index 0 shows that the surplus is
  // cut from the end.
  std::string many = R"({"kind":"pointer-hit","hit":false,"rects":[)";
  for (int i = 0; i < 300; ++i) many += (i ? "," : "") + nlohmann::json{{"left", i}, {"top", 0}, {"right", i + 1}, {"bottom", 1}}.dump();
  many += "]}";
  ASSERT_TRUE(parse_pointer_hit(many, state));
  ASSERT_EQ(state.painted.size(), kMaxPaintedRects);
  EXPECT_EQ(state.painted.front(), (ShapeRect{0, 0, 1, 1}));
}

// A page with a large panel and, apart from it, a small button.
OverlayInput panel_and_button(bool interactive) {
  OverlayInput input;
  input.interactive = interactive;
  input.hits.region = ShapeRect{0, 0, 400, 300};
  input.hits.region_valid = true;
  // The button lies outside the region, so a shape made from the region instead of the painted
  // list would miss it.
  input.hits.painted = {ShapeRect{0, 0, 400, 300}, ShapeRect{600, 500, 640, 520}};
  return input;
}

TEST(InputShape, FollowsInteractiveHitHeldAndThePaint) {
  const ShapeRect whole{0, 0, 800, 600};
  const ShapeRect panel{0, 0, 400, 300};
  const ShapeRect button{600, 500, 640, 520};
  struct Case {
    bool interactive;
    bool hit;
    bool held;
    std::vector<ShapeRect> want;
  };
  // The conditions rank in this order: with interactive off the shape is empty whatever else is
  // set; then a hit or a held button takes the whole window; otherwise only the painted rectangles
  // take input and clicks between them pass by.
  const Case cases[] = {
      {false, false, false, {}},
      {false, true, false, {}},
      {false, false, true, {}},
      {true, false, false, {panel, button}},
      {true, true, false, {whole}},
      {true, false, true, {whole}},
  };
  for (const Case& c : cases) {
    OverlayInput input = panel_and_button(c.interactive);
    input.hits.hit = c.hit;
    input.held = c.held;
    EXPECT_EQ(input_shape(input, 800, 600), c.want) << c.interactive << c.hit << c.held;
  }

  // Paint past the window's edges is cut at them; nothing painted, nothing taken.
  OverlayInput input = panel_and_button(true);
  // The shape without a hit comes from the painted list alone, so an invalid region does not empty
  // it.
  input.hits.region_valid = false;
  // In a window of 800 by 600 the first rectangle loses its negative part and the second ends at
  // 800 and 600. The third starts at 900, so nothing of it is left and it is dropped, not kept as
  // an empty rectangle.
  input.hits.painted = {ShapeRect{-50, -10, 100, 40}, ShapeRect{790, 590, 900, 700}, ShapeRect{900, 0, 950, 10}};
  EXPECT_THAT(input_shape(input, 800, 600), ElementsAre(ShapeRect{0, 0, 100, 40}, ShapeRect{790, 590, 800, 600}));
  input.hits.painted.clear();
  EXPECT_THAT(input_shape(input, 800, 600), IsEmpty());
}

TEST(InputShape, APressOverPaintHoldsTheWindowUntilTheRelease) {
  OverlayInput input = panel_and_button(true);
  press(input, 610, 510);  // on the small button
  EXPECT_TRUE(input.held);
  // While the button is held the shape grows from the painted parts to the whole window, so a drag
  // that leaves the small button still reaches the page.
  EXPECT_THAT(input_shape(input, 800, 600), ElementsAre(ShapeRect{0, 0, 800, 600}));
  // Dragged off the window: the release still comes, and nothing stays held.
  release(input, 900, 700);
  EXPECT_FALSE(input.held);
  // The release point decides the hit anew: 900, 700 is on no painted rectangle, so the shape
  // falls back to the two rectangles.
  EXPECT_FALSE(input.hits.hit);
  EXPECT_EQ(input_shape(input, 800, 600).size(), 2u);

  // A release over paint leaves the pointer on the page.
  press(input, 10, 10);
  release(input, 20, 20);
  EXPECT_FALSE(input.held);
  EXPECT_TRUE(input.hits.hit);
  // A press beside the paint holds nothing.
  release(input, 500, 400);
  // 500, 400 is right of and below the panel, which ends at 400, 300, and left of and above the
  // button, which starts at 600, 500.
  press(input, 500, 400);
  EXPECT_FALSE(input.held);

  // Leaving the window while held keeps the hit; without a button it goes.
  input.hits.hit = true;
  press(input, 10, 10);
  pointer_left(input);
  EXPECT_TRUE(input.hits.hit);
  // This release is over the panel, so it ends the hold but leaves the hit set. It is the second
  // pointer_left, now with no button down, that clears it.
  release(input, 10, 10);
  pointer_left(input);
  EXPECT_FALSE(input.hits.hit);
}

TEST(InputShape, InteractiveOffEmptiesTheShapeAndClearsHitAndHeld) {
  OverlayInput input = panel_and_button(true);
  input.hits.hit = true;
  press(input, 10, 10);
  ASSERT_TRUE(input.held);
  // Switching off must drop the hold as well: a hold that outlived it would take the whole window
  // as soon as the page became interactive again. The painted list is kept.
  set_interactive(input, false);
  EXPECT_FALSE(input.held);
  EXPECT_FALSE(input.hits.hit);
  EXPECT_FALSE(input.hits.region_valid);
  EXPECT_THAT(input_shape(input, 800, 600), IsEmpty());
  press(input, 10, 10);  // nothing is taken while off
  EXPECT_FALSE(input.held);
  // Back on, the page's paint takes clicks again without a new report.
  set_interactive(input, true);
  EXPECT_THAT(input_shape(input, 800, 600),
              ElementsAre(ShapeRect{0, 0, 400, 300}, ShapeRect{600, 500, 640, 520}));

  window_hidden(input);
  EXPECT_FALSE(input.hits.region_valid);
  EXPECT_FALSE(input.held);
}

}  // namespace
}  // namespace vk::webview
