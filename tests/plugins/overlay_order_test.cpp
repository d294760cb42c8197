// The overlays' stacking order, which the overlay frame draws in and the
// Plugins tab shows.
#include "plugins/overlay_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/plugin_harness.h"

namespace vk::plugins {
namespace {

using ::testing::ElementsAre;

TEST(OverlayOrder, ListedFirstByTheirFirstPlaceThenUnlistedInListOrder) {
  struct Case {
    std::vector<std::string> order;
    std::vector<std::string> stacked;
  };
  const std::vector<std::string> plugins{"a", "b", "c", "d"};
  const Case cases[] = {
      {{}, {"a", "b", "c", "d"}},
      {{"d", "b"}, {"d", "b", "a", "c"}},
      // A folder listed twice stacks by its first place; unknown folders change nothing.
      {{"c", "nobody", "a", "c"}, {"c", "a", "b", "d"}},
      {{"d", "c", "b", "a"}, {"d", "c", "b", "a"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> slugs = plugins;
    sort_into_overlay_order(slugs, c.order);
    EXPECT_EQ(slugs, c.stacked) << ::testing::PrintToString(c.order);
  }
}

// Drawings and page layers are different sets of plugins stacked by the same rule.
TEST(OverlayOrder, DrawingsAndLayersStackAlike) {
  test::PluginHarness h;
  h.add_plugin("draws", "{ on_overlay = function() end }");
  h.add_plugin("page", "{ overlay_page = 'index.html' }");
  h.add_plugin("both", "{ overlay_page = 'index.html', on_overlay = function() end }");
  h.add_plugin("quiet", "{ on_tick = function() end }");
  h.load({"draws", "page", "both", "quiet"});
  const std::vector<std::string> order{"page", "draws"};
  OverlayStack stack = overlay_stack(h.manager, order);
  EXPECT_THAT(stack.drawing, ElementsAre("draws", "both"));
  std::vector<std::string> layers;
  for (const OverlayLayer& layer : stack.layers) layers.push_back(layer.slug);
  EXPECT_THAT(layers, ElementsAre("page", "draws", "both"));
}

}  // namespace
}  // namespace vk::plugins
