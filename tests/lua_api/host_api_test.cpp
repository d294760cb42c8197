// The core vostel functions as a plugin sees them: each test runs Lua in a
// real plugin and reads back what it logged, stored or sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/manager.h"
#include "support/plugin_harness.h"

namespace vk::lua_api {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::PluginHarness;

// Whole strings are appended, so a character of several bytes such as é can be repeated, which the
// fill constructor of std::string cannot do.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Runs the body as the plugin's on_load and returns the lines it posted.
std::vector<std::string> run_in_plugin(PluginHarness& h, std::string_view body, std::string_view slug = "t",
                                       std::string_view name = "T") {
  h.add_plugin(slug, "{ on_load = function()\n" + std::string(body) + "\nend }", name);
  h.load({slug});
  // gtest's ASSERT macros need a function that returns void, so this is an EXPECT and the lines
  // are returned even when it fails. The message then explains why the caller's own comparison
  // fails too.
  EXPECT_TRUE(plugins::find_plugin(h.manager, slug)->enabled) << "plugin did not start";
  return h.lines();
}

TEST(VostelLog, RendersEveryValueKind) {
  PluginHarness h;
  // One call gives one line, with the arguments joined by single spaces. The raw string hands \xe9
  // to Lua unchanged, and Lua turns it into a single byte that is not valid UTF-8.
  auto lines = run_in_plugin(h, R"(
    vostel.log("a", 1, 2.5, true, nil)
    vostel.log()
    vostel.log(3.0, -0.0, 1e300, false, "caf\xe9")
    vostel.log({}, print))");
  ASSERT_EQ(lines.size(), 4u);
  // Strings appear bare, while other values carry their type. Lua keeps integers and floats apart,
  // so 1 is an Integer and 2.5 a Number.
  EXPECT_EQ(lines[0], "[T] a Integer(1) Number(2.5) Boolean(true) Nil");
  EXPECT_EQ(lines[1], "[T] ");
  // A float keeps its .0 and negative zero keeps its sign. The invalid byte comes out as U+FFFD,
  // which is EF BF BD in UTF-8.
  EXPECT_EQ(lines[2], "[T] Number(3.0) Number(-0.0) Number(1e+300) Boolean(false) caf\xef\xbf\xbd");
  // Addresses differ from run to run, so a pattern is used. MatchesRegex has to match the whole
  // line, prefix included.
  EXPECT_THAT(lines[3], ::testing::MatchesRegex(R"(\[T\] Table\(0x[0-9a-f]+\) Function\(0x[0-9a-f]+\))"));
}

TEST(VostelSettings, TypesReadAndWritten) {
  PluginHarness h;
  // The settings are on disk before the plugin loads, as if edited by hand, and hand_int is a TOML
  // integer rather than a float.
  test::write_file(h.plugins_dir() / "config" / "t" / "settings.toml",
                   "hand_int = 7\ntext = 'hello'\nflag = false\nlist = [1]\n");
  // A stored value of the wrong type counts as missing: get_number on text gives the default 9,
  // and get_string on the number five gives dflt, or an empty string without a default. Defaults
  // follow Lua's conversions, so "0x10" becomes 16.0 and 0 is true as a boolean. A stored false
  // still wins over a default of true.
  auto lines = run_in_plugin(h, R"(
    vostel.set("five", 5)
    local n = vostel.get_number("five")
    vostel.log(n, math.type(n), vostel.get_string("five", "dflt"), vostel.get_string("five"))
    vostel.log(vostel.get_number("hand_int"), vostel.get_number("text", 9), vostel.get_number("missing"),
               vostel.get_number("missing", "0x10"))
    vostel.log(vostel.get_bool("missing"), vostel.get_bool("missing", 0), vostel.get_bool("flag", true),
               vostel.get_bool("text", true))
    vostel.set("on", true) vostel.set("name", "x") vostel.set(12, 1.5) vostel.set("bad", "\xff")
    vostel.log(vostel.get_bool("on"), vostel.get_string("name"), vostel.get_number(12), vostel.get_string("bad"))
    vostel.log(pcall(vostel.set, "k", nil))
    vostel.log(pcall(vostel.set, "k", {}))
    vostel.log(pcall(vostel.set, "k"))
    vostel.log(pcall(vostel.get_number, "k", {}))
    vostel.log(pcall(vostel.get_string, {}))
    vostel.log(pcall(vostel.get_string))
  )");
  // The first line ends in a blank because its last value is an empty string. A missing second
  // argument to set is reported exactly like nil. The conversion errors name the argument's
  // position and are raised before any setting is read.
  EXPECT_THAT(lines, ElementsAre("[T] Number(5.0) float dflt ",
                                 "[T] Number(7.0) Number(9.0) Number(0.0) Number(16.0)",
                                 "[T] Boolean(false) Boolean(true) Boolean(false) Boolean(true)",
                                 "[T] Boolean(true) x Number(1.5) \xef\xbf\xbd",
                                 "[T] Boolean(false) vostel.set: unsupported value type nil",
                                 "[T] Boolean(false) vostel.set: unsupported value type table",
                                 "[T] Boolean(false) vostel.set: unsupported value type nil",
                                 "[T] Boolean(false) bad argument #2: error converting Lua table to number (expected "
                                 "number or string coercible to number)",
                                 "[T] Boolean(false) bad argument #1: error converting Lua table to string (expected "
                                 "string or number)",
                                 "[T] Boolean(false) bad argument #1: error converting Lua nil to string (expected "
                                 "string or number)"));
  std::string file = test::read_file(h.plugins_dir() / "config" / "t" / "settings.toml");
  // Numbers are stored as floats, so the integer 5 is written as 5.0. The key 12 became text, and
  // the untouched hand_int keeps its integer form.
  EXPECT_THAT(file, HasSubstr("five = 5.0\n"));
  EXPECT_THAT(file, HasSubstr("12 = 1.5\n"));
  EXPECT_THAT(file, HasSubstr("hand_int = 7\n"));
}

TEST(VostelCvar, RefusalsAndValues) {
  PluginHarness h;
  // Lua evaluates arguments before the call, so the errors from register or set are logged ahead
  // of the line with their results. get returns a value and a reason, and the extra parentheses
  // round it keep just the value for math.type.
  auto lines = run_in_plugin(h, R"(
    local c = vostel.cvar
    vostel.log(c.register(""), c.register(" lead"), c.register("in side"), c.register("fov"), c.register("fov"))
    vostel.log(c.get("fov"))
    vostel.log(c.get("nobody"))
    vostel.log(c.set("fov", 2), math.type((c.get("fov"))), c.set("fov", 2.0), math.type((c.get("fov"))))
    vostel.log(c.set("fov", true), c.set("fov", nil), c.set("fov", {}), c.set("fov", 0/0), c.set("fov", math.huge))
    vostel.log(c.set("fov", ""), c.get("fov"))
    vostel.log(c.set("nobody", 1), c.delete("nobody"), pcall(c.get))
    vostel.log(c.register(12), c.get(12))
  )");
  // A registered name without a value reads as "unset", an unknown one as "not_registered". Unlike
  // settings, a cvar keeps integer and float apart: 2 stays an integer and 2.0 a float. NaN and
  // infinity are refused, while an empty string is a real value and shows as two blanks in a row.
  EXPECT_THAT(lines,
              ElementsAre("[T] Error: cvar name cannot be empty.",
                          "[T] Error: cvar names cannot start or end with whitespace.",
                          "[T] Error: cvar names cannot contain whitespace.",
                          "[T] Error: cvar 'fov' is already registered by plugin 't'.",
                          "[T] Boolean(false) Boolean(false) Boolean(false) Boolean(true) Boolean(false)",
                          "[T] Nil unset", "[T] Nil not_registered",
                          "[T] Boolean(true) integer Boolean(true) float",
                          "[T] Error: cvar 'fov' only accepts strings and finite numbers.",
                          "[T] Error: cvar 'fov' only accepts strings and finite numbers.",
                          "[T] Error: cvar 'fov' only accepts strings and finite numbers.",
                          "[T] Error: cvar 'fov' only accepts strings and finite numbers.",
                          "[T] Error: cvar 'fov' only accepts strings and finite numbers.",
                          "[T] Boolean(false) Boolean(false) Boolean(false) Boolean(false) Boolean(false)",
                          "[T] Boolean(true)  Nil",
                          "[T] Error: cvar 'nobody' has not been registered by a plugin.",
                          "[T] Error: cvar 'nobody' has not been registered by a plugin.",
                          "[T] Boolean(false) Boolean(false) Boolean(false) bad argument #1: error converting Lua "
                          "nil to string (expected string or number)",
                          "[T] Boolean(true) Nil unset"));
}

TEST(VostelCvar, OwnershipAcrossPlugins) {
  PluginHarness h;
  h.add_plugin("keeper", "{ on_load = function() vostel.cvar.register('speed') end }");
  // run_in_plugin names just the plugin it adds, so keeper is switched on through the config. It
  // has to have registered speed by the time user's on_load sets it.
  h.config.plugins["keeper"] = true;
  auto lines = run_in_plugin(h, R"(
    vostel.log(vostel.cvar.set("speed", 1.5), vostel.cvar.get("speed"))
    vostel.log(vostel.cvar.delete("speed"))
  )",
                             "user", "User");
  // Another plugin may set and read the cvar, but deleting it is kept for the owner. The refusal
  // is logged under the caller's name, and the call returns false rather than raising.
  EXPECT_THAT(lines, ElementsAre("[User] Boolean(true) Number(1.5) Nil",
                                 "[User] Error: cvar 'speed' is owned by plugin 'keeper' and cannot be deleted by "
                                 "'user'.",
                                 "[User] Boolean(false)"));
  // The value went into the owner's settings, not the caller's.
  EXPECT_THAT(test::read_file(h.plugins_dir() / "config" / "keeper" / "settings.toml"), HasSubstr("speed = 1.5"));
  EXPECT_FALSE(std::filesystem::exists(h.plugins_dir() / "config" / "user" / "settings.toml"));

  // Unloading the owner frees the name; its value comes back with the next registration.
  EXPECT_TRUE(plugins::set_plugin_enabled(h.manager, "keeper", true, h.config));
  // keeper's on_load registers the name without giving a value, so 1.5 can only come from what was
  // stored for it.
  EXPECT_EQ(plugin_host::cvar_get(h.manager.shared->cvars, "speed").value, plugin_host::CvarValue(1.5));
}

TEST(VostelToast, TextCutAndStyleOptions) {
  PluginHarness h;
  // The limit sits between the first two calls: 2500 characters must be cut and 2000 must pass
  // whole. The last call passes a string where the options table belongs and raises, so four calls
  // give three toasts.
  h.add_plugin("t", R"({ on_load = function()
    vostel.toast(string.rep("é", 2500))
    vostel.toast(string.rep("a", 2000), { accent = "#ff8000", background = 12345, text = "00ff0080", duration = "2.5" })
    vostel.toast(42, { accent = 123456, duration = {} })
    vostel.log(pcall(vostel.toast, "x", "not a table"))
  end })",
               "T");
  h.load({"t"});
  std::vector<ev::Toast> toasts;
  std::vector<std::string> lines;
  // Toasts and log lines come out of the same event list, so they are sorted by type in one pass.
  for (auto& e : h.events()) {
    if (auto* t = std::get_if<ev::Toast>(&e)) toasts.push_back(*t);
    if (auto* l = std::get_if<ev::Log>(&e)) lines.push_back(l->text);
  }
  ASSERT_EQ(toasts.size(), 3u);
  EXPECT_EQ(toasts[0].slug, "t");
  EXPECT_EQ(toasts[0].name, "T");
  // é takes two bytes in UTF-8, so the kept text is 4000 bytes long. The limit counts characters,
  // and the cut cannot split one.
  EXPECT_EQ(toasts[0].text, repeat("é", 2000));
  EXPECT_EQ(toasts[0].style, events::ToastStyle{});
  EXPECT_EQ(toasts[1].text.size(), 2000u);
  // Six hex digits give red, green and blue, with alpha filled in as 255. The text colour below
  // has eight digits and no hash sign, and its last pair 80 becomes alpha 128.
  EXPECT_EQ(toasts[1].style.accent, (events::Rgba{255, 128, 0, 255}));
  // Five digits do not form a colour, so the option is left unset and the toast is still shown.
  EXPECT_FALSE(toasts[1].style.background);
  EXPECT_EQ(toasts[1].style.text, (events::Rgba{0, 255, 0, 128}));
  EXPECT_EQ(toasts[1].style.duration, 2.5f);
  EXPECT_EQ(toasts[2].text, "42");
  // A number is read by its decimal digits: 123456 becomes the text "123456" and then the pairs
  // 12, 34 and 56 in hex. Its numeric value, 0x1E240, plays no part.
  EXPECT_EQ(toasts[2].style.accent, (events::Rgba{0x12, 0x34, 0x56, 255}));
  // A table cannot serve as a duration, and the option is dropped without an error. Wrong option
  // values are milder than a wrong options argument.
  EXPECT_FALSE(toasts[2].style.duration);
  EXPECT_THAT(lines, ElementsAre("[T] Boolean(false) bad argument #2: error converting Lua string to table (expected "
                                 "table)"));
}

TEST(VostelFacts, SharedFlagsVersionsAndClocks) {
  PluginHarness h;
  // These are set before the plugin loads, because on_load reads them during the load. The
  // connection flag is left alone and reads false.
  h.manager.shared->in_match = true;
  h.manager.shared->detected_platform = "steam";
  auto lines = run_in_plugin(h, R"(
    vostel.log(vostel.is_gui_open(1, 2), vostel.in_match(), vostel.rl_connected(), vostel.app_version(),
               vostel.slug(), vostel.detected_platform())
    vostel.log(ui == nil, draw == nil, type(vostel.cvar))
    local a = vostel.monotonic_seconds()
    local b = vostel.monotonic_seconds()
    vostel.log(math.type(a), b >= a, math.type(vostel.unix_millis()))
    vostel.log(vostel.unix_millis())
    vostel.log(vostel.is_bot(""), vostel.is_bot("Steam|123|0"), vostel.platform_tag("Steam|1|0"),
               vostel.platform_tag("psn|1|0"), vostel.window_mode())
    vostel.log(vostel.process_running(""), pcall(vostel.is_bot))
  )");
  ASSERT_EQ(lines.size(), 6u);
  // is_gui_open ignores its extra arguments. The app version is spelled out here, so this line has
  // to change along with it.
  EXPECT_EQ(lines[0], "[T] Boolean(true) Boolean(true) Boolean(false) 2.2.7 t steam");
  EXPECT_EQ(lines[1], "[T] Boolean(true) Boolean(true) table");
  // Both clocks give floats. The second reading is tested with >= because two quick calls may
  // return the same time.
  EXPECT_EQ(lines[2], "[T] float Boolean(true) float");
  // The number starts after the bracket of "Number(", and stod stops by itself at the closing
  // bracket.
  double millis = std::stod(lines[3].substr(lines[3].find('(') + 1));
  double now = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The allowed gap is 60,000 ms, one minute, since the plugin read its clock a little earlier
  // than the test did.
  EXPECT_NEAR(millis, now, 60'000);
  // An empty id counts as a bot, while one with a platform and number does not. The unmatched
  // platform "psn" gets the tag [?] instead of an error.
  EXPECT_EQ(lines[4], "[T] Boolean(true) Boolean(false) [Steam] [?] Nil");
  EXPECT_EQ(lines[5], "[T] Boolean(true) Boolean(false) bad argument #1: error converting Lua nil to string (expected "
                      "string or number)");
}

TEST(VostelLog, DroppedWhileAllPluginsReload) {
  PluginHarness h;
  // This first run shows that logging works, so the silence checked below comes from the reload
  // flag.
  EXPECT_THAT(run_in_plugin(h, "vostel.log('up')"), ElementsAre("[T] up"));
  h.manager.shared->reloading = true;
  EXPECT_FALSE(plugins::call_plugin_callback(*plugins::find_plugin(h.manager, "t"), "on_load"));
  h.manager.shared->reloading = false;
  // lines() hands out each line once; otherwise the earlier "up" would still be here.
  EXPECT_TRUE(h.lines().empty());
}

}  // namespace
}  // namespace vk::lua_api
