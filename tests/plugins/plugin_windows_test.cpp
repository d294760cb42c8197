// A plugin window that cannot have a native window of its own (no GL
// surface to share, here: no window at all) shows inside the main window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "plugins/plugin_windows.h"
#include "support/headless_ui.h"
#include "support/plugin_harness.h"

namespace vk::plugins {
namespace {

TEST(PluginWindows, WithoutANativeWindowThePanelShowsInsideTheMainWindow) {
  test::PluginHarness h;
  h.add_plugin("demo", R"(return {
    on_load = function() vostel.window.open({ title = "Inside", width = 220, height = 90 }) end,
    on_window = function(ui) DRAWN = (DRAWN or 0) + 1 ui.label("inside") end,
    on_tick = function() vostel.log(DRAWN) end })", "Demo");
  h.load({"demo"});
  test::HeadlessUi ui;
  PluginWindows windows(ui.context());
  test::LogCapture log;
  bool shown = false;
  for (int i = 0; i < 3; ++i) ui.frame([&] { shown = windows.run(h.manager, {}); });
  EXPECT_TRUE(shown);
  EXPECT_EQ(windows.window_of("demo"), nullptr);
  EXPECT_THAT(log.messages("warning"),
              ::testing::ElementsAre(::testing::StartsWith(
                  "the window of plugin demo could not be made, it shows inside the main window: ")));
  ImGuiWindow* panel = ImGui::FindWindowByName("kova_plugin_window##demo");
  ASSERT_NE(panel, nullptr);
  EXPECT_FLOAT_EQ(panel->Size.x, 220);
  EXPECT_FLOAT_EQ(panel->Size.y, 90);
  ASSERT_FALSE(call_plugin_callback(*find_plugin(h.manager, "demo"), "on_tick"));
  EXPECT_THAT(h.lines(), ::testing::ElementsAre("[Demo] Integer(3)"));
}

}  // namespace
}  // namespace vk::plugins
