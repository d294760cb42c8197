/*
 * Checks how parsed TOML is read into structs through a list of field descriptions. A small sample
 * struct sits under the key x of an outer record, so that errors carry a path such as `x.b`, and a
 * helper turns each outcome into one string for the case table. The other tests cover the text of
 * syntax errors and the order of keys in a parsed table.
 */
#include "utils/toml_record.h"

#include <gtest/gtest.h>

namespace vk::toml {
namespace {

struct Pair {
  std::string a;
  uint8_t b = 7;
  size_t choice = 0;
};

// Matched with their case, so 'Rail' is refused, and listed in the error message in this order.
constexpr std::string_view kChoices[] = {"classic", "topbar", "sidebar", "rail"};

// The order of the fields counts, because an array is matched by position: ['q', 1, 'rail'] gives
// a, b and choice. It is also the order in which an unknown field's message lists them.
RecordSpec<Pair> spec(RecordOptions opts) {
  return RecordSpec<Pair>{"struct Pair",
                          {
                              field("a", &Pair::a, string_reader({.accept_datetime = true})),
                              field("b", &Pair::b, u8_reader()),
                              field("choice", &Pair::choice,
                                    Reader<size_t>([](const Value& v) {
                                      // With one_entry_table the name may also be the only key of
                                      // a table whose value is empty, as in { rail = {} }. No key,
                                      // two keys or a value with content are errors.
                                      return read_enum(v, kChoices, {.expected = "enum Shell", .one_entry_table = true});
                                    })),
                          },
                          opts};
}

std::string read_error(std::string_view text, RecordOptions opts = {}) {
  auto doc = parse(text);
  EXPECT_TRUE(doc) << text;
  struct Root {
    Pair x;
  } root;
  // A named variable because record_field takes its address; it must live until read_record
  // returns.
  auto s = spec(opts);
  RecordSpec<Root> root_spec{"struct Root", {record_field("x", &Root::x, &s)}};
  auto err = read_record(root_spec, *doc, root);
  // No error becomes "ok", so a single comparison covers success and failure.
  return err ? err->describe() : "ok";
}

TEST(TomlRecord, OptionsAndMessages) {
  struct Case {
    std::string_view text;
    // The struct has 3 fields. By default an array of 1 and one of 4 are both accepted; these
    // options turn each into an error.
    RecordOptions opts;
    // The last line of a message is the path. A bad named field is reported as `x.b`, but a bad
    // array element only as `x`.
    std::string_view want;
  } cases[] = {
      {"x = { a = 'q', zz = 1 }", {}, "ok"},
      {"x = { a = 'q', zz = 1 }", {.refuse_unknown = true},
       "unknown field `zz`, expected one of `a`, `b`, `choice`\nin `x`\n"},
      {"x = { b = 256 }", {}, "invalid value: integer `256`, expected u8\nin `x.b`\n"},
      {"x = { b = 6.0 }", {}, "invalid type: floating point `6.0`, expected u8\nin `x.b`\n"},
      {"x = { a = 1979-05-27 }", {}, "ok"},
      {"x = ['q']", {}, "ok"},
      {"x = ['q']", {.refuse_short_array = true}, "invalid length 1, expected struct Pair with 3 elements\nin `x`\n"},
      {"x = ['q', 1, 'rail', 4]", {}, "ok"},
      {"x = ['q', 1, 'rail', 4]", {.refuse_long_array = true},
       "invalid length 4, expected fewer elements in array\nin `x`\n"},
      {"x = ['q', 'no']", {}, "invalid type: string \"no\", expected u8\nin `x`\n"},
      {"x = 'str'", {}, "invalid type: string \"str\", expected struct Pair\nin `x`\n"},
      {"x = { choice = 'Rail' }", {},
       "unknown variant `Rail`, expected one of `classic`, `topbar`, `sidebar`, `rail`\nin `x.choice`\n"},
      {"x = { choice = { rail = {} } }", {}, "ok"},
      {"x = { choice = { rail = [] } }", {}, "ok"},
      {"x = { choice = {} }", {}, "wanted exactly 1 element, found 0 elements\nin `x.choice`\n"},
      {"x = { choice = { rail = {}, topbar = {} } }", {},
       "wanted exactly 1 element, more than 1 element\nin `x.choice`\n"},
      {"x = { choice = { rail = 1 } }", {}, "expected table, found integer\nin `x.choice`\n"},
      {"x = { choice = { rail = { a = 1 } } }", {}, "expected empty table\nin `x.choice`\n"},
      {"x = { choice = { rail = [1] } }", {}, "expected empty array\nin `x.choice`\n"},
      {"x = { choice = 3 }", {}, "invalid type: unit variant, expected string only\nin `x.choice`\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text, c.opts), c.want) << c.text;
}

TEST(TomlRecord, SyntaxErrorDescription) {
  auto doc = parse("a = 1\nb = = 2\n");
  ASSERT_FALSE(doc);
  std::string d = doc.error().describe();
  // Finding the text at position 0 means it is a prefix; the column after it is left open.
  EXPECT_EQ(d.rfind("TOML parse error at line 2, column ", 0), 0u) << d;
  EXPECT_NE(d.find("2 | b = = 2\n"), std::string::npos) << d;
  EXPECT_NE(d.find("^\n"), std::string::npos) << d;
}

TEST(TomlRecord, TablesKeepKeysInByteOrder) {
  auto doc = parse("b = 1\nB = 2\na = 3\n");
  ASSERT_TRUE(doc);
  // Uppercase letters have lower byte values than lowercase ones, so "B" precedes "a", and the
  // order in the document is not kept.
  EXPECT_EQ(doc->keys, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(doc->find("a")->integer, 3);
  // A missing key gives a null pointer, so the result needs a check before use unless the key is
  // known to exist.
  EXPECT_EQ(doc->find("c"), nullptr);
}

}  // namespace
}  // namespace vk::toml
