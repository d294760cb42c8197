/*
 * Checks console variables from the typed line to the stored file. The first tests cover parsing a
 * command into a name with an optional value, and turning a value back into text. The registry
 * tests then follow names through registering, setting, unloading and deleting, with a store for
 * each plugin in a temporary folder. Stores are reopened along the way, so what is expected there
 * has to come from the file and not from memory.
 */
#include "plugin_host/cvar.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vk::plugin_host {
namespace {

CvarValue str(std::string s) { return CvarValue(std::move(s)); }
// Integers and doubles are separate kinds of value, so the tables name the kind they expect
// through these helpers.
CvarValue integer(int64_t i) { return CvarValue(i); }
CvarValue number(double d) { return CvarValue(d); }

TEST(CvarCommand, ParsesConsoleLines) {
  const std::string wrap = "string cvar values must be wrapped in double quotes";
  const std::string finite = "cvar numbers must be finite";
  const std::string usage = "usage: cvar <name> [number|\"string\"]";
  // An empty want means the line must fail with the given error. Whole numbers that fit 64 bits
  // stay integers; 99999999999999999999 does not fit and becomes the double 1e20. Too small is
  // accepted and too large is not: 1e-400 gives 0, but 1e400 counts as not finite. Inside quotes
  // an unknown escape such as \q loses only its backslash. Non-breaking and ideographic spaces
  // separate words as plain ones do.
  struct Case {
    std::string_view line;
    std::optional<CvarCommand> want;
    std::string error = {};
  } cases[] = {
      {"cvar fov 90", CvarCommand{"fov", integer(90)}},
      {"  cvar\tfov   90.5  ", CvarCommand{"fov", number(90.5)}},
      {"cvar fov -0", CvarCommand{"fov", integer(0)}},
      {"cvar fov +7", CvarCommand{"fov", integer(7)}},
      {"cvar fov -9223372036854775808", CvarCommand{"fov", integer(INT64_MIN)}},
      {"cvar fov 99999999999999999999", CvarCommand{"fov", number(1e20)}},
      {"cvar fov 1e3", CvarCommand{"fov", number(1000)}},
      {"cvar fov +1.5", CvarCommand{"fov", number(1.5)}},
      {"cvar fov -.5", CvarCommand{"fov", number(-0.5)}},
      {"cvar fov 1e-400", CvarCommand{"fov", number(0)}},
      {"CVAR fov", CvarCommand{"fov", std::nullopt}},
      {"cvar\u00a0fov\u3000", CvarCommand{"fov", std::nullopt}},
      {"cvar name \"hello world\"", CvarCommand{"name", str("hello world")}},
      {"cvar name \"a\\\"b\"", CvarCommand{"name", str("a\"b")}},
      {"cvar name \"\\n\\t\\r\\\\\\q\\é\"  ", CvarCommand{"name", str("\n\t\r\\qé")}},
      {"cvar name \"\"", CvarCommand{"name", str("")}},
      {"cvar name hello", std::nullopt, wrap},
      {"cvar fov 0x10", std::nullopt, wrap},
      {"cvar fov 1e", std::nullopt, wrap},
      {"cvar fov +-1", std::nullopt, wrap},
      {"cvar fov --1", std::nullopt, wrap},
      {"cvar fov nan(1)", std::nullopt, wrap},
      {"cvar fov 1_000", std::nullopt, wrap},
      {"cvar fov inf", std::nullopt, finite},
      {"cvar fov -Infinity", std::nullopt, finite},
      {"cvar fov NaN", std::nullopt, finite},
      {"cvar fov 1e400", std::nullopt, finite},
      {"cvar fov -1e400", std::nullopt, finite},
      {"cvar name \"x\" y", std::nullopt, "unexpected text after the closing quote"},
      {"cvar name \"open", std::nullopt, "unterminated quoted cvar value"},
      {"cvar name \"ends in \\", std::nullopt, "unterminated quoted cvar value"},
      {"cvars fov", std::nullopt, "expected the cvar command"},
      {"cva", std::nullopt, "expected the cvar command"},
      {"", std::nullopt, "expected the cvar command"},
      {"cvar", std::nullopt, usage},
      {"  cvar   ", std::nullopt, usage},
  };
  for (const auto& c : cases) {
    auto got = parse_cvar_command(c.line);
    if (c.want) {
      ASSERT_TRUE(got) << c.line << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want) << c.line;
    } else {
      ASSERT_FALSE(got) << c.line;
      EXPECT_EQ(got.error().message, c.error) << c.line;
    }
  }
}

TEST(CvarValue, DisplayForms) {
  // Text is quoted and escaped so that it stays on one line: control and invisible characters show
  // as code points, a byte that is not valid UTF-8 as \xff, and printable letters and symbols as
  // they are. Doubles are written without an exponent, and 2.0 shows as 2. The string with a zero
  // byte needs its length of 5, or it would end after nul.
  struct Case {
    CvarValue value;
    std::string_view want;
  } cases[] = {
      {str("line\nnext"), "\"line\\nnext\""},
      {str("q\"b\\s\tt\rr"), "\"q\\\"b\\\\s\\tt\\rr\""},
      {str(std::string("nul\0!", 5)), "\"nul\\0!\""},
      {str("bell\x07 del\x7f zw\u200b"), "\"bell\\u{7} del\\u{7f} zw\\u{200b}\""},
      {str("ünï ✔ 🗑"), "\"ünï ✔ 🗑\""},
      {str("bad\xff"), "\"bad\\xff\""},
      {integer(-42), "-42"},
      {integer(INT64_MIN), "-9223372036854775808"},
      {number(2.0), "2"},
      {number(0.5), "0.5"},
      {number(-90.25), "-90.25"},
      {number(0.1), "0.1"},
      {number(1e21), "1000000000000000000000"},
      {number(1e-7), "0.0000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(cvar_value_display(c.value), c.want);
}

TEST(CvarRegistry, NameRules) {
  // An empty error marks a name that is accepted; dots, slashes, quotes and letters beyond ASCII
  // are all allowed.
  struct Case {
    std::string_view name;
    std::string_view error;
  } cases[] = {
      {"", "cvar name cannot be empty"},
      {" fov", "cvar names cannot start or end with whitespace"},
      {"fov\u00a0", "cvar names cannot start or end with whitespace"},
      {"field of view", "cvar names cannot contain whitespace"},
      {"a\u2003b", "cvar names cannot contain whitespace"},
      {"cam.fov/\"x\"/ключ", ""},
  };
  for (const auto& c : cases) {
    auto r = validate_cvar_name(c.name);
    EXPECT_EQ(r ? "" : r.error().message, c.error) << c.name;
  }
  CvarRegistry reg;
  auto r = cvar_register(reg, " x", "a", nullptr);
  ASSERT_FALSE(r);
  // A refused name leaves no entry behind.
  EXPECT_TRUE(reg.entries.empty());
}

TEST(CvarRegistry, OwnershipAndPersistence) {
  test::TempDir tmp;
  auto store_a = plugin_store_open(tmp.path(), "a");
  auto store_b = plugin_store_open(tmp.path(), "b");
  // Stored before anyone registers the name, to show below that a value in b's file does not reach
  // a variable owned by a.
  plugin_store_set_cvar(*store_b, "fov", str("b's old value"));
  CvarRegistry reg;

  ASSERT_TRUE(cvar_register(reg, "fov", "a", store_a));
  // Registered without a stored value reads as Unset, which is distinct from NotRegistered on the
  // next line. Names are case-sensitive, so Fov is unknown.
  EXPECT_EQ(cvar_get(reg, "fov"), (CvarReading{CvarState::Unset, std::nullopt}));
  EXPECT_EQ(cvar_get(reg, "Fov"), (CvarReading{CvarState::NotRegistered, std::nullopt}));
  // Even the owner cannot register its name twice.
  for (const char* who : {"a", "b"}) {
    auto again = cvar_register(reg, "fov", who, store_b);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "cvar 'fov' is already registered by plugin 'a'");
  }

  // Anyone may set, and the owner's file is the one written, whatever the variant.
  ASSERT_TRUE(cvar_set(reg, "fov", integer(2)));
  // Equal in number to the integer just set, yet it must still replace it: the file has to say
  // 2.0, not 2.
  ASSERT_TRUE(cvar_set(reg, "fov", number(2.0)));
  EXPECT_EQ(cvar_get(reg, "fov"), (CvarReading{CvarState::Set, number(2.0)}));
  EXPECT_EQ(test::read_file(store_a->path), "[cvars]\nfov = 2.0\n");
  EXPECT_EQ(plugin_store_get_cvar(*store_b, "fov"), str("b's old value"));
  auto unknown = cvar_set(reg, "zoom", integer(1));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "cvar 'zoom' has not been registered by a plugin");
  auto infinite = cvar_set(reg, "fov", number(std::numeric_limits<double>::infinity()));
  ASSERT_FALSE(infinite);
  // The refused infinity left the earlier value in place.
  EXPECT_EQ(cvar_get(reg, "fov").value, number(2.0));

  // Unloading a forgets its names but keeps its values for next time.
  cvar_remove_owner(reg, "a");
  EXPECT_EQ(cvar_get(reg, "fov").state, CvarState::NotRegistered);
  ASSERT_TRUE(cvar_register(reg, "fov", "b", store_b));
  // The value now comes from b's own file, untouched by what was set while a owned the name.
  EXPECT_EQ(cvar_get(reg, "fov"), (CvarReading{CvarState::Set, str("b's old value")}));
  cvar_remove_owner(reg, "b");
  // A fresh store reads the file again, so the 2.0 found below survived on disk.
  auto reopened = plugin_store_open(tmp.path(), "a");
  ASSERT_TRUE(cvar_register(reg, "fov", "a", reopened));
  EXPECT_EQ(cvar_get(reg, "fov").value, number(2.0));
  // std::get throws if the value came back as an integer, so this checks that the kind survived
  // the file too.
  EXPECT_EQ(std::get<double>(*cvar_get(reg, "fov").value), 2.0);

  // Only the owner deletes; a deleted name comes back unset.
  auto refused = cvar_delete(reg, "fov", "b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "cvar 'fov' is owned by plugin 'a' and cannot be deleted by 'b'");
  EXPECT_EQ(cvar_get(reg, "fov").state, CvarState::Set);
  ASSERT_TRUE(cvar_delete(reg, "fov", "a"));
  // Deleting removes the key from the file as well and leaves the empty table header.
  EXPECT_EQ(test::read_file(reopened->path), "[cvars]\n");
  EXPECT_EQ(cvar_delete(reg, "fov", "a").error().message, "cvar 'fov' has not been registered by a plugin");
  // Opened anew once more, so Unset shows that the deletion reached the disk.
  ASSERT_TRUE(cvar_register(reg, "fov", "a", plugin_store_open(tmp.path(), "a")));
  EXPECT_EQ(cvar_get(reg, "fov").state, CvarState::Unset);
}

}  // namespace
}  // namespace vk::plugin_host
