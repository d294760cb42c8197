/*
 * Checks how a table of field descriptions turns TOML text into structs and structs back into
 * text. Text first goes through parse, which fails on bad syntax or on nesting past a limit;
 * read_record then fills a struct from the parsed tree and describes the first problem with its
 * path. write_record goes the other way through a Writer, and one test sends its output back
 * through parse and read_record. The tests build their own specs and share no changing state.
 */
#include "formats/toml_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vk::toml {
namespace {

// A key or array element that is absent leaves its member as it was, so b stays 7 and choice stays
// 0 in the shorter cases.
struct Pair {
  std::string a;
  uint8_t b = 7;
  size_t choice = 0;
};

// A choice is stored as its index here, so "rail" is 3. The same order appears in the unknown
// variant message.
constexpr std::string_view kChoices[] = {"classic", "topbar", "sidebar", "rail"};

// Field order matters twice: an array fills the fields by position, so ['q', 1, 'rail'] sets a, b
// and choice, and the unknown field message lists them in this order. Field a also takes a bare
// date as text, which b refuses.
RecordSpec<Pair> spec(RecordOptions opts) {
  return RecordSpec<Pair>{"struct Pair",
                          {
                              field("a", &Pair::a, string_reader({.accept_datetime = true})),
                              field("b", &Pair::b, u8_reader()),
                              field("choice", &Pair::choice,
                                    Reader<size_t>([](const Value& v) {
                                      // The name may stand alone or as the only key of a table
                                      // whose value is an empty table or array. Two keys, no key
                                      // or a non-empty value are errors.
                                      return read_enum(v, kChoices, {.expected = "enum Shell", .one_entry_table = true});
                                    })),
                          },
                          opts};
}

// Reads the text into a Pair held under the key x, so that error paths such as `x.b` can be
// checked too. Returns the error's description, or "ok" when there is none.
std::string read_error(std::string_view text, RecordOptions opts = {}) {
  auto doc = parse(text);
  EXPECT_TRUE(doc) << text;
  struct Root {
    Pair x;
  } root;
  // The root spec holds the address of s, so s has to be a named variable that lives until
  // read_record is done.
  auto s = spec(opts);
  RecordSpec<Root> root_spec{"struct Root", {record_field("x", &Root::x, &s)}};
  auto err = read_record(root_spec, *doc, root);
  return err ? err->describe() : "ok";
}

TEST(TomlRecord, OptionsAndMessages) {
  struct Case {
    std::string_view text;
    RecordOptions opts;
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
      // A bad element is reported before the array's length.
      {"x = ['q', 'no']", {.refuse_short_array = true}, "invalid type: string \"no\", expected u8\nin `x`\n"},
      {"x = ['q', 'no', 'rail', 4]", {.refuse_long_array = true},
       "invalid type: string \"no\", expected u8\nin `x`\n"},
      {"x = { b = 1979-05-27T07:32:00Z }", {},
       "invalid type: string \"1979-05-27T07:32:00Z\", expected u8\nin `x.b`\n"},
      {"x = { b = \"a\\u0001\\u001f\\u007f\\u0000\" }", {},
       "invalid type: string \"a\\u{1}\\u{1f}\\u{7f}\\0\", expected u8\nin `x.b`\n"},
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
  // By default unknown keys and extra elements are ignored and short arrays accepted; each option
  // turns one of these into an error. An error in an array element names only `x`, while one in a
  // table names the key as well.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text, c.opts), c.want) << c.text;
}

// One spec writes what it reads: plain keys before sections at every level, an
// absent optional and an empty list of records still read back the same.
TEST(TomlRecord, SpecWritesWhatItReads) {
  struct Item {
    std::string tag;
    bool on = false;
  };
  struct Inner {
    std::optional<std::string> label;
    std::map<std::string, bool> flags;
    float scale = 1.5f;
  };
  // The member inner comes first here and in the spec but is written after the plain keys. In TOML
  // a key below the [inner] header would belong to that table, so id has to be written above it.
  struct Doc {
    Inner inner;
    uint64_t id = 0;
    std::vector<Item> items;
    std::vector<Item> none;
    std::vector<std::string> order;
  };
  static const RecordSpec<Item> item_spec{
      "struct Item", {field("tag", &Item::tag, string_codec()), field("on", &Item::on, bool_codec())}};
  // The specs for nested records are passed by address and must outlive every use of doc_spec.
  static const RecordSpec<Inner> inner_spec{
      "struct Inner",
      {optional_field("label", &Inner::label, string_codec()), map_field("flags", &Inner::flags, bool_codec()),
       field("scale", &Inner::scale, f32_codec())}};
  auto fresh = [] { return Item{}; };
  const RecordSpec<Doc> doc_spec{"struct Doc",
                                 {record_field("inner", &Doc::inner, &inner_spec), field("id", &Doc::id, u64_codec()),
                                  record_list_field<Doc, Item>("items", &Doc::items, &item_spec, fresh),
                                  record_list_field<Doc, Item>("none", &Doc::none, &item_spec, fresh),
                                  list_field("order", &Doc::order, string_codec())}};

  Doc doc;
  // The map sorts its keys, so "a" is written before "b c" although it is added second. The space
  // in "b c" forces quotes around that key.
  doc.inner.flags = {{"b c", true}, {"a", false}};
  // TOML integers are signed 64-bit numbers, so this is the largest id that fits although the
  // member is unsigned.
  doc.id = INT64_MAX;
  doc.items = {{"x\"y", true}, {"z", false}};
  doc.order = {"one", "two"};
  Writer w;
  ASSERT_TRUE(write_record(doc_spec, doc, w));
  // The unset label leaves no line at all. The empty list becomes the plain key `none = []`, since
  // a list of sections with no entries would leave nothing to read back.
  EXPECT_EQ(w.text(),
            "id = 9223372036854775807\n"
            "none = []\n"
            "order = [\n    \"one\",\n    \"two\",\n]\n"
            "\n[inner]\nscale = 1.5\n"
            "\n[inner.flags]\na = false\n\"b c\" = true\n"
            "\n[[items]]\ntag = \"x\\\"y\"\non = true\n"
            "\n[[items]]\ntag = \"z\"\non = false\n");

  auto parsed = parse(w.text());
  ASSERT_TRUE(parsed) << w.text();
  Doc back;
  // The list starts with an entry so that the later check for emptiness proves that reading
  // replaces old contents instead of adding to them.
  back.none = {{"dropped", true}};
  // read_record returns an error or nothing, so false means success here; write_record is the
  // other way round and returns true on success.
  ASSERT_FALSE(read_record(doc_spec, *parsed, back));
  EXPECT_EQ(back.inner.label, std::nullopt);
  EXPECT_EQ(back.inner.flags, doc.inner.flags);
  EXPECT_EQ(back.id, doc.id);
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.items[0].tag, "x\"y");
  EXPECT_TRUE(back.items[0].on);
  EXPECT_TRUE(back.none.empty());
  EXPECT_EQ(back.order, doc.order);

  doc.inner.label = "set";
  // The byte FF never occurs in UTF-8, which TOML text must be, so writing fails instead of
  // producing text that could not be read back.
  doc.order = {"bad \xff"};
  Writer refused;
  EXPECT_FALSE(write_record(doc_spec, doc, refused));
}

TEST(TomlRecord, SyntaxErrorDescription) {
  auto doc = parse("a = 1\nb = = 2\n");
  ASSERT_FALSE(doc);
  // The column is left open, but the description must start with the line number, quote that line
  // and mark a place in it with a caret.
  std::string d = doc.error().describe();
  EXPECT_EQ(d.rfind("TOML parse error at line 2, column ", 0), 0u) << d;
  EXPECT_NE(d.find("2 | b = = 2\n"), std::string::npos) << d;
  EXPECT_NE(d.find("^\n"), std::string::npos) << d;
}

// Non-ASCII characters where white space may stand are syntax errors, never
// undefined behaviour inside the TOML library.
TEST(TomlRecord, NonAsciiOutsideStringsIsASyntaxError) {
  // The characters stand at the start of the text, at the start of a later line, after the equals
  // sign, below a table header and inside an array.
  for (std::string_view text : {"\u00e9 = 1", "a = 1\n\u0416", "a =\u2e80 1", "[t]\n\ufb00 = 1", "a = [1,\u00a1 2]"}) {
    auto doc = parse(text);
    ASSERT_FALSE(doc) << text;
    EXPECT_EQ(doc.error().describe().rfind("TOML parse error at line ", 0), 0u) << text;
  }
  // Non-ASCII white space keeps its own message.
  for (std::string_view text : {"a =\u3000 1", "a =\u00a0 1", "a =\ufeff 1"}) {
    auto doc = parse(text);
    ASSERT_FALSE(doc) << text;
    EXPECT_NE(doc.error().reason.find("expected space or tab"), std::string::npos) << doc.error().reason;
  }
}

// Keys nested past the limit fail as a syntax error instead of overflowing the
// stack; dots and brackets inside strings, comments and numbers do not count.
TEST(TomlRecord, NestingIsBounded) {
  // Joins n copies with sep between them and none at the ends: "a", 3 and "." give "a.a.a".
  auto repeat = [](std::string_view part, size_t n, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += std::string(i ? sep : "") + std::string(part);
    return out;
  };
  // Levels add up across a header, the keys below it and the brackets around a value: 300 and 300
  // make 600. The last text has only 481 key parts, so its brackets must count as well. A [[...]]
  // header is already too deep at 300 parts, although a [...] header of 500 passes below, so its
  // parts weigh more.
  const std::string too_deep[] = {
      repeat("a", 100000, ".") + " = 1\n",
      "x = 1\n[" + repeat("a", 100000, ".") + "]\n",
      "[[" + repeat("a", 300, ".") + "]]\n",
      "[" + repeat("a", 300, ".") + "]\n" + repeat("b", 300, ".") + " = 1\n",
      "a = " + repeat("{ b.c.d = ", 200, "") + "1" + std::string(200, '}') + "\n",
      "a = [" + repeat("{ b.c.d.e = [", 120, "") + repeat("]}", 120, "") + "]\n",
  };
  for (const std::string& text : too_deep) {
    auto doc = parse(text);
    ASSERT_FALSE(doc) << text.substr(0, 60);
    EXPECT_EQ(doc.error().reason, "nested more than 512 levels deep");
  }
  auto doc = parse("ok = 1\n  " + repeat("a", 513, ".") + " = 1\n");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().pos.line, 2u);
  EXPECT_EQ(doc.error().pos.column, 3u);

  // The first two texts reach exactly 512, the second as 500 + 12. The rest hold thousands of dots
  // or brackets that open no level; the quoted key full of dots counts as a single part.
  const std::string fine[] = {
      repeat("a", 512, ".") + " = 1\n",
      "[" + repeat("a", 500, ".") + "]\n" + repeat("b", 12, ".") + " = 1\n",
      "a = [" + repeat("1.5", 5000, ", ") + "]\n" +                  //
          "s = \"" + std::string(5000, '.') + "\"\n" +               //
          "m = '''\n" + std::string(5000, '[') + "'''\n" +           //
          "# " + std::string(5000, '.') + "\n" +                     //
          "t = [\"" + repeat("a.b", 2000, "\", \"") + "\"]\n" +      //
          "q.\"" + std::string(5000, '.') + "\".r = 1\n",
  };
  for (const std::string& text : fine) EXPECT_TRUE(parse(text)) << text.substr(0, 60);
}

TEST(TomlRecord, TablesKeepKeysInByteOrder) {
  auto doc = parse("b = 1\nB = 2\na = 3\n");
  ASSERT_TRUE(doc);
  // Keys are sorted by byte value, not by their place in the text or by alphabet, so the capital B
  // (0x42) precedes a (0x61). A missing key gives a null pointer, which callers have to check
  // before reading the value.
  EXPECT_EQ(doc->keys, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(doc->find("a")->integer, 3);
  EXPECT_EQ(doc->find("c"), nullptr);
}

}  // namespace
}  // namespace vk::toml
