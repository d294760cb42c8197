#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "overlay/draw_list.h"
#include "overlay/native_overlay.h"

namespace vk::overlay {
namespace {

// Counts presents and hides; a present can be made to fail or to leave a
// command unpainted.
class CountingOverlay final : public NativeOverlay {
 public:
  int presents = 0;
  int hides = 0;
  bool visible = false;
  bool fail_next = false;
  std::vector<OverlayDrawCommand> last;

  void present(const ScreenRect&, const std::vector<OverlayDrawCommand>& commands, bool& all_ready) override {
    ++presents;
    last = commands;
    if (fail_next) {
      fail_next = false;
      all_ready = false;
      return;
    }
    visible = true;
  }
  void hide() override {
    ++hides;
    visible = false;
  }
  bool is_visible() override { return visible; }
};

const ScreenRect kRect{10, 20, 650, 500};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<OverlayDrawCommand> static_rect() { return {cmd::Rect{1, 2, 30, 40, kOpaqueWhite, kOpaqueWhite, 1, 0, false}}; }

class FrameCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { overlay_frame_cache_clear(); }
  void TearDown() override { overlay_frame_cache_clear(); }
  // Runs frames of the same list; returns the presents they caused.
  int frames(int n, const std::vector<OverlayDrawCommand>& list, const ScreenRect& rect = kRect) {
    int before = overlay.presents;
    for (int i = 0; i < n; ++i) present_overlay_frame(overlay, rect, list);
    return overlay.presents - before;
  }
  CountingOverlay overlay;
};

TEST_F(FrameCacheTest, StaticFramePresentsOnce) {
  EXPECT_EQ(frames(5, static_rect()), 1);
  // Another rectangle, or a changed field, presents again (once).
  EXPECT_EQ(frames(3, static_rect(), ScreenRect{11, 20, 651, 500}), 1);
  auto moved = static_rect();
  std::get<cmd::Rect>(moved[0]).x = 2;
  EXPECT_EQ(frames(3, moved, ScreenRect{11, 20, 651, 500}), 1);
}

TEST_F(FrameCacheTest, AnimatedOrUncomparableFramesPresentEveryTime) {
  std::vector<OverlayDrawCommand> gif = {cmd::Image{"/plugins/x/assets/spin.GIF", 0, 0, 10, 10, 1, 0}};
  EXPECT_EQ(frames(4, gif), 4);
  std::vector<OverlayDrawCommand> nan = {cmd::Line{kNaN, 0, 1, 1, kOpaqueWhite, 1}};
  EXPECT_EQ(frames(4, nan), 4);
}

TEST_F(FrameCacheTest, HiddenWindowOrFailedPresentPaintsAgain) {
  EXPECT_EQ(frames(2, static_rect()), 1);
  overlay.visible = false;  // hidden behind the frame step's back
  EXPECT_EQ(frames(2, static_rect()), 1);
  hide_overlay_frame(overlay);  // the frame step's hide forgets the cache
  overlay.visible = true;
  EXPECT_EQ(frames(1, static_rect()), 1);
  overlay_frame_cache_clear();
  overlay.fail_next = true;  // a failed present is not remembered
  EXPECT_EQ(frames(1, static_rect()), 1);
  EXPECT_EQ(frames(2, static_rect()), 1);
}

TEST_F(FrameCacheTest, EmptyListHidesAndForgets) {
  EXPECT_EQ(frames(1, static_rect()), 1);
  EXPECT_FALSE(present_overlay_frame(overlay, kRect, {}));
  EXPECT_EQ(overlay.hides, 1);
  EXPECT_FALSE(overlay.visible);
  overlay.visible = true;
  EXPECT_EQ(frames(1, static_rect()), 1);
}

TEST(DrawListTest, CollectsOnlyBetweenStartAndTake) {
  overlay_draw_list_push(cmd::Line{});  // not collecting: dropped
  EXPECT_TRUE(overlay_draw_list_take().empty());
  overlay_draw_list_start();
  overlay_draw_list_push(cmd::Line{1, 1, 2, 2, kOpaqueWhite, 1});
  overlay_draw_list_start();  // a new start drops what was left
  overlay_draw_list_push(cmd::Circle{5, 5, 2, kOpaqueWhite, 1, false});
  overlay_draw_list_push(cmd::Line{3, 3, 4, 4, kOpaqueWhite, 1});
  auto list = overlay_draw_list_take();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<cmd::Circle>(list[0]));
  EXPECT_TRUE(std::holds_alternative<cmd::Line>(list[1]));
  overlay_draw_list_push(cmd::Line{});
  EXPECT_TRUE(overlay_draw_list_take().empty());
  // Another thread has its own list, which is not collecting.
  overlay_draw_list_start();
  std::thread([] { overlay_draw_list_push(cmd::Line{}); }).join();
  EXPECT_TRUE(overlay_draw_list_take().empty());
}

TEST(DrawCommandTest, GifPaths) {
  struct Case {
    const char* path;
    bool gif;
  } cases[] = {{"a.gif", true},  {"/x/A.GIF", true}, {".gif", true},  {"gif", false},
               {"a.gi", false},  {"a.giff", false},  {"a.png", false}, {"a.Gif", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(draw_command_is_gif(cmd::Image{c.path}), c.gif) << c.path;
  }
  cmd::Text text;
  text.text = "a.gif";
  EXPECT_FALSE(draw_command_is_gif(text));
}

TEST(DrawCommandTest, Equality) {
  auto frame = [](uint64_t seq) {
    auto f = std::make_shared<CaptureFrame>();
    f->seq = seq;
    return f;
  };
  // Capture images compare the shared frame by its sequence number only.
  cmd::CaptureImage a{frame(3), 1, 3, 0, 0, 5, 5, 1}, b{frame(3), 1, 3, 0, 0, 5, 5, 1};
  EXPECT_EQ(OverlayDrawCommand(a), OverlayDrawCommand(b));
  b.frame = frame(4);
  EXPECT_NE(OverlayDrawCommand(a), OverlayDrawCommand(b));
  // A text with a clip differs from one without.
  cmd::Text t, clipped;
  t.text = clipped.text = "x";
  clipped.clip = cmd::TextClip{0, 0};
  EXPECT_NE(OverlayDrawCommand(t), OverlayDrawCommand(clipped));
  // Variants differ even with equal-looking fields.
  EXPECT_NE(OverlayDrawCommand(cmd::Rect{}), OverlayDrawCommand(cmd::Gradient{}));
  // NaN never equals itself.
  std::vector<OverlayDrawCommand> nan = {cmd::Circle{kNaN, 0, 1, kOpaqueWhite, 1, false}};
  EXPECT_FALSE(overlay_draw_lists_equal(nan, nan));
  EXPECT_FALSE(overlay_draw_lists_equal(static_rect(), {}));
}

}  // namespace
}  // namespace vk::overlay
