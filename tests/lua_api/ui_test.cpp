// The `ui` table as plugins use it: values kept in the plugin's settings,
// containers and their errors, and the regions they draw into, in frames of
// a UI context without a window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <imgui.h>

#include <charconv>
#include <cmath>

#include "plugins/dispatch.h"
#include "plugins/manager.h"
#include "support/headless_ui.h"
#include "input/button_icons.h"
#include "input/controller_monitor.h"
#include "support/plugin_harness.h"
#include "ui/plugin_ui.h"

namespace vk::lua_api {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::HeadlessUi;
using test::PluginHarness;

// The slug picks the folder under config. Tests write this file before a load to give a plugin
// stored values, and read it back to see what was saved.
fs::path settings_file(PluginHarness& h, std::string_view slug = "t") {
  return h.plugins_dir() / "config" / std::string(slug) / "settings.toml";
}

// Draws the plugin's settings page in one frame; the error it returned.
std::optional<std::string> settings_frame(PluginHarness& h, HeadlessUi& ui, std::string_view slug = "t") {
  // Declared outside the lambda because the result of the call has to outlive the frame. The
  // region lives only as long as the frame's callback.
  std::optional<std::string> error;
  ui.frame([&] {
    vk::ui::UiRegion page;
    error = plugins::call_on_settings(h.manager, slug, page);
  });
  return error;
}

// The result of find_plugin is dereferenced unchecked, so the slug must belong to a plugin that
// h.load has already loaded. Nothing here opens a frame, so on_tick runs with no page to draw on.
std::optional<std::string> tick(PluginHarness& h, std::string_view slug = "t") {
  return plugins::call_plugin_callback(*plugins::find_plugin(h.manager, slug), "on_tick");
}

// The plugin keeps the table from its settings page and calls the widgets from on_tick.
constexpr std::string_view kKeepsTable = "U = nil\nreturn { on_settings = function(ui) U = ui end, on_tick = function()\n";

// The settings page only stores its table in U. All widget calls come later from on_tick, outside
// a frame, where they have to answer from the stored settings or from their defaults.
TEST(UiWidgets, OutsideAPageTheyReadTheSettingsAndDrawNothing) {
  PluginHarness h;
  // The value of c is the text "true", not a boolean, and the checkbox reads it as false. The k
  // entry holds "c", which is not among the options a and b that the plugin offers, while e is
  // asked for with no options at all.
  test::write_file(settings_file(h), "s = 3\nc = \"true\"\nk = \"c\"\ne = \"kept\"\nt = \"typed\"\n");
  h.add_plugin("t", std::string(kKeepsTable) + R"(
    local called = false
    U.horizontal(function() called = true end)
    local n = U.slider("s", "S", 0, 10)
    vostel.log(n, math.type(n), U.slider("none", "N", 2, 10), U.slider("d", "D", 0, 10, 5), U.checkbox("c", "C"),
               U.checkbox("c2", "C2", 0))
    vostel.log(U.combo_box("k", "K", {"a", "b"}), U.combo_box("e", "E", {}), U.combo_box("m", "M", {1, true, "x"}),
               U.color_picker("col", "Col"), U.text_input("t"), U.button("b"), U.image("logo.png"), called)
    vostel.log(pcall(U.combo_box, "k", "K", "a"))
    vostel.log(pcall(U.horizontal, 5))
    vostel.log(pcall(U.slider, "s", "S", {}, 1))
  end })", "T");
  h.load({"t"});
  HeadlessUi ui;
  ASSERT_FALSE(settings_frame(h, ui));
  // Takes away what was logged so far, so that the comparison below sees only the lines from
  // on_tick.
  h.lines();
  ASSERT_FALSE(tick(h));
  // A slider without a stored value gives its lower bound, 2 for "none", unless a default is
  // passed, 5 for "d". The checkbox c2 is true because 0 counts as true in Lua. The assets message
  // comes before the second log line since Lua evaluates the image call, an argument, before it
  // calls vostel.log. The last false is the flag "called": the body of horizontal did not run.
  EXPECT_THAT(h.lines(),
              ElementsAre("[T] Number(3.0) float Number(2.0) Number(5.0) Boolean(false) Boolean(true)",
                          "[T] this plugin has no assets folder", "[T] a kept 1 #ffffff typed Boolean(false) Boolean(false) Boolean(false)",
                          "[T] Boolean(false) bad argument #3: error converting Lua string to table (expected table)",
                          "[T] Boolean(false) bad argument #1: error converting Lua number to function (expected "
                          "function)",
                          "[T] Boolean(false) bad argument #3: error converting Lua table to number (expected number "
                          "or string coercible to number)"));
  // Neither the container that skipped its body nor the calls that failed under pcall may leave a
  // region behind, or later drawing would go to a stale one.
  EXPECT_EQ(vk::ui::ui_stack_depth(), 0u);
  // Only the combo boxes whose stored text was not an option wrote theirs.
  EXPECT_EQ(test::read_file(settings_file(h)),
            "c = \"true\"\ne = \"kept\"\nk = \"a\"\nm = \"1\"\ns = 3\nt = \"typed\"\n");
}

// The checkbox is drawn first and the text field below it. The click positions further down depend
// on that order and on the row heights.
TEST(UiWidgets, UserEditsAreWrittenOnlyWhenTheyChangeSomething) {
  PluginHarness h;
  h.add_plugin("t", R"(return { on_settings = function(ui)
    CHECKED = ui.checkbox("c", "Enabled")
    TEXT = ui.text_input("t", "hint")
  end })");
  h.load({"t"});
  HeadlessUi ui;
  // The page is drawn anew in each frame, so the plugin's widget calls run every time. This is why
  // a write must depend on a change and not on the call.
  auto page = [&] {
    vk::ui::UiRegion region;
    EXPECT_FALSE(plugins::call_on_settings(h.manager, "t", region));
  };
  // Frames without input: showing a checkbox or a field with its default must not create the
  // settings file.
  for (int i = 0; i < 3; ++i) ui.frame(page);
  EXPECT_FALSE(fs::exists(settings_file(h))) << "nothing changed, nothing written";

  // Hits the checkbox in the first row. The value is stored as a TOML boolean, unlike the quoted
  // text that the test above reads as false.
  ui.click(14, 17, page);
  EXPECT_EQ(test::read_file(settings_file(h)), "c = true\n");
  // The stamp also shows a rewrite with the same content, which comparing the text alone would
  // miss.
  test::FileStamp after_click = test::file_stamp(settings_file(h));
  for (int i = 0; i < 3; ++i) ui.frame(page);
  EXPECT_EQ(test::file_stamp(settings_file(h)), after_click);

  // Puts the focus into the text field in the second row; without it the typed letters would reach
  // no widget. The file then follows each typed letter, first "a" and then "ab", without waiting
  // for the field to lose the focus.
  ui.click(60, 40, page);
  ui.type("a", page);
  EXPECT_EQ(test::read_file(settings_file(h)), "c = true\nt = \"a\"\n");
  ui.type("b", page);
  EXPECT_EQ(test::read_file(settings_file(h)), "c = true\nt = \"ab\"\n");
}

TEST(UiWidgets, ASliderStoresTheShortestDecimalOfItsValue) {
  PluginHarness h;
  h.add_plugin("t", R"(return { on_settings = function(ui) ui.slider("s", "Size", 0, 1000) end })");
  h.load({"t"});
  HeadlessUi ui;
  auto page = [&] {
    vk::ui::UiRegion region;
    EXPECT_FALSE(plugins::call_on_settings(h.manager, "t", region));
  };
  for (int i = 0; i < 3; ++i) ui.frame(page);
  // Three places along the track, so that the check does not rest on one value that happens to be
  // short.
  for (float x : {97.0f, 131.0f, 163.0f}) {
    ui.click(x, 17, page);
    std::string written = test::read_file(settings_file(h));
    ASSERT_TRUE(written.starts_with("s = ") && written.ends_with("\n")) << written;
    // Cuts the four characters "s = " in front and the line break at the end. For "s = 12.5\n",
    // nine characters long, that is substr(4, 4), which gives "12.5".
    std::string number = written.substr(4, written.size() - 5);
    float value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    char shortest[32];
    // Without a precision, std::to_chars writes the shortest text that reads back as the same
    // float. Reading the stored number and printing it again must therefore give the same
    // characters.
    auto printed = std::to_chars(shortest, shortest + sizeof shortest, value);
    EXPECT_EQ(number, std::string(shortest, printed.ptr)) << "at x " << x;
  }
}

// The same key is used by a password field and by a plain text field. Protection has to follow the
// key, whichever widget or function writes the value.
TEST(UiWidgets, PasswordKeysAreNeverWrittenInTheClear) {
  PluginHarness h;
  h.add_plugin("t", R"(return {
    on_settings = function(ui)
      PW = ui.password_input("pw")
      SAME = ui.text_input("pw")
      ui.set_text_input("other", "plain")
    end,
    on_tick = function()
      vostel.set("pw", "set-by-plugin")
      vostel.log(vostel.get_string("pw"), vostel.get_string("other"))
    end })", "T");
  h.load({"t"});
  HeadlessUi ui;
  auto page = [&] {
    vk::ui::UiRegion region;
    EXPECT_FALSE(plugins::call_on_settings(h.manager, "t", region));
  };
  // Draws the page once before any input, so password_input has already run for the key when the
  // typing starts.
  ui.frame(page);
  // Typed into the plain field that shares the password's key.
  ui.click(60, 40, page);
  // The text goes in through the plain field, the case where the typed characters could most
  // easily end up in the file.
  ui.type("hunter2", page);
  std::string stored = test::read_file(settings_file(h));
  EXPECT_THAT(stored, HasSubstr("pw = \"vk-protected:"));
  EXPECT_THAT(stored, ::testing::Not(HasSubstr("hunter2")));
  // A key that no password field uses stays readable in the file.
  EXPECT_THAT(stored, HasSubstr("other = \"plain\""));

  // The plugin writes the key itself and reads it back. It gets the clear text, while the file
  // check that follows shows that vostel.set does not store it that way.
  ASSERT_FALSE(tick(h));
  EXPECT_THAT(h.lines(), ElementsAre("[T] set-by-plugin plain"));
  EXPECT_THAT(test::read_file(settings_file(h)), ::testing::Not(HasSubstr("set-by-plugin")));

  // A later load: the sealed text shows in the field; set_text_input keeps it sealed.
  test::write_file(h.plugins_dir() / "u" / "plugin.toml", "name = \"U\"\nentry = \"main.lua\"\n");
  fs::create_directories(h.plugins_dir() / "config" / "u");
  // The copy hands the sealed value to a second plugin. The code of u never calls password_input,
  // so the stored text is the only sign that this key needs protection.
  fs::copy_file(settings_file(h), settings_file(h, "u"));
  test::write_file(h.plugins_dir() / "u" / "main.lua", R"(return { on_tick = function()
      vostel.log(vostel.get_string("pw"))
    end, on_settings = function(ui) ui.set_text_input("pw", "replaced") end })");
  // Loads both plugins, now that the settings and the script of u are on disk.
  h.load({"t", "u"});
  h.lines();
  ASSERT_FALSE(tick(h, "u"));
  // The value sealed while t ran opens under u as well, so it is not bound to the slug.
  EXPECT_THAT(h.lines(), ElementsAre("[U] set-by-plugin"));
  ASSERT_FALSE(settings_frame(h, ui, "u"));
  stored = test::read_file(settings_file(h, "u"));
  // Both checks are needed: the prefix alone would not rule out that the new text also stands in
  // the file unprotected.
  EXPECT_THAT(stored, HasSubstr("pw = \"vk-protected:"));
  EXPECT_THAT(stored, ::testing::Not(HasSubstr("replaced")));
}

// A failing callback ends only its own container. The page goes on to the next one, and the second
// column still runs after the first has failed.
TEST(UiContainers, ErrorsInsideAreLoggedAndSwallowed) {
  PluginHarness h;
  h.add_plugin("t", R"(return { on_settings = function(ui)
    ui.horizontal(function(ui) ui.label("in") error("boom") end)
    ui.columns(function() error("left") end, function() error("right") end)
    ui.scroll_area(100, function() error("down") end)
    AFTER = true
    if vostel.get_bool("fail") then error("outer") end
  end })");
  h.load({"t"});
  HeadlessUi ui;
  // Must exist before the frame is drawn, because it is what collects the warnings.
  test::LogCapture log;
  EXPECT_FALSE(settings_frame(h, ui));
  // Four warnings in the order of the calls, two of them from columns, one for each side.
  EXPECT_THAT(log.messages("warning"),
              ElementsAre(HasSubstr("plugin ui.horizontal callback error: "), HasSubstr("plugin ui.columns callback error: "),
                          HasSubstr("plugin ui.columns callback error: "),
                          HasSubstr("plugin ui.scroll_area callback error: ")));
  EXPECT_THAT(log.messages("warning")[0], HasSubstr("boom"));
  // Each container has to take its region off the stack even when its callback ends in an error.
  EXPECT_EQ(vk::ui::ui_stack_depth(), 0u);

  // An error of the page itself goes back to the caller, with the stack as it was.
  plugin_host::plugin_store_set_bool(*h.context("t").store, "fail", true);
  // The same page again, now with the flag set. The container errors are swallowed as before, and
  // only the last error reaches the caller.
  auto error = settings_frame(h, ui);
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, HasSubstr("outer"));
  EXPECT_EQ(vk::ui::ui_stack_depth(), 0u);
}

// First the arithmetic alone, then the same numbers in a real layout, so that the two cannot drift
// apart.
TEST(UiContainers, ColumnWidths) {
  struct Case {
    float available;
    std::optional<double> requested;
    float first;
    float second;
  };
  // With a spacing of 8, the separator takes 2 * 8 + 2 = 18. From 1000 that leaves 982, and a
  // second column of 280 gives the first 702. A request of 50 is raised to 120 and one of 900 is
  // cut to 600. At 150 the columns stay at 80 and 120 although they no longer fit. NaN and
  // infinity count as no request.
  for (const Case& c : {Case{1000, std::nullopt, 702, 280}, Case{300, std::nullopt, 102, 180},
                        Case{150, std::nullopt, 80, 120}, Case{1000, 50, 702 + 160, 120}, Case{1000, 900, 382, 600},
                        Case{1000, NAN, 702, 280}, Case{1000, INFINITY, 702, 280}}) {
    vk::ui::ColumnWidths w = vk::ui::column_widths(c.available, 8, c.requested);
    EXPECT_FLOAT_EQ(w.first, c.first) << c.available;
    EXPECT_FLOAT_EQ(w.second, c.second) << c.available;
  }
  // Laid out: the second column starts after the first and the separator.
  HeadlessUi ui(1016, 300);  // 1000 points inside the page's padding
  float first_x = 0, second_x = 0, second_wrap = 0;
  ui.frame([&] {
    vk::ui::UiRegion page;
    // Makes the page the current region. The columns take their width from it, and the callbacks
    // read current_ui_region.
    vk::ui::UiRegionScope scope(page);
    vk::ui::ui_columns(
        std::nullopt, [&] { first_x = ImGui::GetCursorPosX(); },
        [&] {
          second_x = ImGui::GetCursorPosX();
          // Text in the second column must wrap at that column's right edge, not at the page's.
          // The edge minus the start gives the width, 280.
          second_wrap = vk::ui::current_ui_region()->wrap_x;
        });
  });
  // The start of the second column is the first width plus one spacing on each side of the
  // separator, which is 2 wide.
  EXPECT_FLOAT_EQ(second_x - first_x, 702 + 2 * ImGui::GetStyle().ItemSpacing.x + 2);
  EXPECT_FLOAT_EQ(second_wrap - second_x, 280);
}

TEST(UiWidgets, HeightsOfTextBoxesScrollAreasAndSpace) {
  std::string tall;
  // A hundred lines are higher than any height asked for below, so the box shows its limit and not
  // the size of its text.
  for (int i = 0; i < 100; ++i) tall += "line\n";
  struct Case {
    std::optional<double> given;
    float textbox;
    float scroll_area;
  };
  HeadlessUi ui;
  // A text box without a height is 260 high and never below 48; a scroll area does not go below
  // 20, so both 5 and 10 give 20. NaN counts as no height. A 0 in the last column marks an area
  // without a limit.
  for (const Case& c : {Case{std::nullopt, 260, 0}, Case{10, 48, 20}, Case{5, 48, 20}, Case{300, 300, 300},
                        Case{NAN, 260, 0}}) {
    float textbox = 0, area = 0;
    // Dear ImGui sizes a window that fits its content from what it measured in the frame before.
    // The second frame overwrites the first one's sizes, and only those are compared.
    for (int frame = 0; frame < 2; ++frame) {
      ui.frame([&] {
        vk::ui::UiRegion page;
        vk::ui::UiRegionScope scope(page);
        vk::ui::ui_readonly_textbox(tall, c.given);
        // GetItemRectSize speaks of the last item drawn, so it has to be read before the scroll
        // area starts.
        textbox = ImGui::GetItemRectSize().y;
        vk::ui::ui_scroll_area(c.given, [&] {
          for (int i = 0; i < 40; ++i) ImGui::TextUnformatted("row");
        });
        area = ImGui::GetItemRectSize().y;
      });
    }
    EXPECT_FLOAT_EQ(textbox, c.textbox);
    // No limit: as high as the content.
    if (c.scroll_area > 0) EXPECT_FLOAT_EQ(area, c.scroll_area);
    else EXPECT_GT(area, 300);
  }
  // Without an amount, or with NaN, the cursor moves by 8. An amount of 3 moves it by exactly 3,
  // so no item spacing is added on top.
  for (auto [amount, advance] : {std::pair<std::optional<double>, float>{std::nullopt, 8}, {3, 3}, {NAN, 8}}) {
    float moved = 0;
    ui.frame([&] {
      vk::ui::UiRegion page;
      vk::ui::UiRegionScope scope(page);
      float y = ImGui::GetCursorPosY();
      vk::ui::ui_space(amount);
      moved = ImGui::GetCursorPosY() - y;
    });
    EXPECT_FLOAT_EQ(moved, advance);
  }
}

// The first frame goes through the plugin and checks which names are refused. The second calls
// ui_image directly, where the size of each image can be read after it is drawn.
TEST(UiWidgets, ImagesComeFromTheAssetsFolderOnly) {
  PluginHarness h;
  // Twice as wide as high, so that a height worked out from the width differs from the width.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 128, 64, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 255, 0, 0, 255));
  fs::create_directories(h.plugins_dir() / "t" / "assets");
  ASSERT_EQ(IMG_SavePNG(s, (h.plugins_dir() / "t" / "assets" / "wide.png").c_str()), 0);
  SDL_FreeSurface(s);
  h.add_plugin("t", R"(return { on_settings = function(ui)
    R = { ui.image("https://example.invalid/x.png"), ui.image("../main.lua"), ui.image("../main.lua") }
    ui.image("wide.png", { width = 64 })
    ui.image("wide.png", { width = 64, height = 10, x = 0, y = 0 })
    ui.image("wide.png", { width = 0/0, height = 10 })
  end })");
  h.load({"t"});
  HeadlessUi ui;
  std::vector<ImVec2> sizes;
  float y_before_overlay = 0, y_after_overlay = 0;
  ui.frame([&] {
    vk::ui::UiRegion page;
    vk::ui::UiRegionScope scope(page);
    // No error comes back although the page asks for a web address, a path outside the folder and
    // a NaN width. Bad image arguments do not stop the page.
    EXPECT_FALSE(plugins::call_on_settings(h.manager, "t", page));
  });
  // Written once although the name was asked for twice.
  EXPECT_THAT(h.lines(), ElementsAre("[t] ../main.lua points outside the assets folder"));

  // Placed as the plugin asked: shrunk to the width, the overlaid one takes no room.
  ui.frame([&] {
    vk::ui::UiRegion page;
    vk::ui::UiRegionScope scope(page);
    // With only a width, the height follows the picture: 64 * 64 / 128 = 32.
    vk::ui::ImageOptions fit{.width = 64};
    std::string bytes = test::read_file(h.plugins_dir() / "t" / "assets" / "wide.png");
    vk::ui::ui_image("bytes://plugin/t/wide.png", bytes, fit);
    sizes.push_back(ImGui::GetItemRectSize());
    y_before_overlay = ImGui::GetCursorPosY();
    // Giving x and y makes this an overlay. The cursor is read before and after it, and must not
    // move.
    vk::ui::ui_image("bytes://plugin/t/wide.png", bytes, {.width = 64, .height = 10, .x = 0, .y = 0});
    y_after_overlay = ImGui::GetCursorPosY();
    // With both sides given the picture is stretched: 30 by 10 does not keep its 2 to 1 shape.
    vk::ui::ui_image("bytes://plugin/t/wide.png", bytes, {.width = 30, .height = 10});
    sizes.push_back(ImGui::GetItemRectSize());
  });
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_FLOAT_EQ(sizes[0].x, 64);
  EXPECT_FLOAT_EQ(sizes[0].y, 32);
  EXPECT_FLOAT_EQ(y_after_overlay, y_before_overlay);
  EXPECT_FLOAT_EQ(sizes[1].x, 30);
  EXPECT_FLOAT_EQ(sizes[1].y, 10);
}

}  // namespace
}  // namespace vk::lua_api

namespace vk::lua_api {
namespace {

TEST(VostelToast, ImagesComeFromTheAssetsFolder) {
  PluginHarness h;
  // The content is no real picture. That is enough here, because the toast event carries only the
  // path.
  test::write_file(h.plugins_dir() / "t" / "assets" / "icons" / "bell.png", "png");
  h.add_plugin("t", R"(return { on_load = function()
    vostel.toast("one", { image = "/icons/bell.png" })
    vostel.toast("two", { image = "../main.lua" })
  end })", "T");
  h.load({"t"});
  std::vector<std::optional<std::string>> images;
  std::vector<std::string> lines;
  // Toasts and log lines come out of the same list of events, so both are sorted out in one pass.
  for (auto& e : h.events()) {
    if (auto* t = std::get_if<ev::Toast>(&e)) images.push_back(t->style.image);
    if (auto* l = std::get_if<ev::Log>(&e)) lines.push_back(l->text);
  }
  // The leading slash in the plugin's name starts at the assets folder, not at the root of the
  // disk. The expected path is canonical, with links resolved. The second toast is still sent,
  // only without its image.
  EXPECT_THAT(images, ElementsAre(fs::canonical(h.plugins_dir() / "t" / "assets" / "icons" / "bell.png").string(),
                                  std::nullopt));
  EXPECT_THAT(lines, ElementsAre("[T] toast image: ../main.lua points outside the assets folder"));
}

}  // namespace
}  // namespace vk::lua_api

namespace vk::lua_api {
namespace {

TEST(UiWidgets, BindIconsDrawOnlyForPadButtonsWithAnIcon) {
  PluginHarness h;
  input::publish_controller_snapshot({});  // no pad: the generic set
  h.add_plugin("t", R"(return { on_settings = function(ui)
    vostel.log(tostring(ui.bind_icon("space")) .. " " .. tostring(ui.bind_icon("l2")) .. " " ..
      tostring(ui.bind_icon("dinput_raw_4")) .. " " .. tostring(ui.bind_icon("din_17")) .. " " ..
      tostring(ui.bind_icon("controller_lb", { width = 32, height = 32 })))
  end })", "T");
  h.load({"t"});
  HeadlessUi ui;
  ui.frame([&] {
    vk::ui::UiRegion page;
    vk::ui::UiRegionScope scope(page);
    EXPECT_FALSE(plugins::call_on_settings(h.manager, "t", page));
  });
  // Only "l2" and "controller_lb" draw something. The key "space" and the names "dinput_raw_4" and
  // "din_17" give false, which lets a plugin show text in place of the icon.
  EXPECT_THAT(h.lines(), ElementsAre("[T] false true false false true"));
}

TEST(UiWidgets, EveryBindIconDecodes) {
  int decoded = 0;
  for (std::string_view prefix : {"xinput_", "ps4_", "ps5_", "din_"}) {
    for (std::string_view button : {"south", "east", "north", "west", "lb", "rb", "ls", "rs", "l1", "r1", "l2", "r2",
                                    "l3", "r3", "start", "select", "mode", "dpad_up", "dpad_down", "dpad_left",
                                    "dpad_right"}) {
      // Not every prefix has every button, so an empty result is skipped and not counted as an
      // error.
      auto svg = input::gamepad_icon_svg(std::string(prefix) + std::string(button));
      if (!svg) continue;
      // SDL reads straight from the bytes of svg without copying them, so svg must stay alive
      // until the surface is made.
      SDL_Surface* s = IMG_LoadSVG_RW(SDL_RWFromConstMem(svg->data(), static_cast<int>(svg->size())));
      ASSERT_TRUE(s) << prefix << button << ": " << IMG_GetError();
      EXPECT_EQ(s->w, 64);
      EXPECT_EQ(s->h, 64);
      SDL_FreeSurface(s);
      ++decoded;
    }
  }
  // Four prefixes with 21 buttons make 84 names, of which 63 have an icon. Without this count, an
  // icon that went missing would just be skipped above.
  EXPECT_EQ(decoded, 63);
}

}  // namespace
}  // namespace vk::lua_api
