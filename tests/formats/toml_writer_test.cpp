/*
 * Checks the TOML writer by round trip: text is parsed into a Value tree, written back, parsed
 * again, and the two trees are compared with same(). One test pins the exact layout of a document,
 * and others check that a tree whose output could not be read again gives an error instead of
 * text. The last test covers Value itself, whose sorted key order shows up in the written text.
 */
#include "formats/toml_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vk::toml {
namespace {

// Compares two value trees, ignoring source positions.
bool same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::String:
    case Kind::DateTime: return a.text == b.text;
    case Kind::Integer: return a.integer == b.integer;
    // NaN is unequal to itself, so without the isnan pair the "nan = nan" source would count as
    // changed after a correct rewrite.
    case Kind::Float: return (std::isnan(a.floating) && std::isnan(b.floating)) || a.floating == b.floating;
    case Kind::Boolean: return a.boolean == b.boolean;
    case Kind::Array:
    case Kind::Table:
      // Comparing the sizes first keeps b.items[i] in range in the loop below. Keys are compared
      // in order, so two tables with the same entries in another order would differ.
      if (a.keys != b.keys || a.items.size() != b.items.size()) return false;
      for (size_t i = 0; i < a.items.size(); ++i) {
        if (!same(a.items[i], b.items[i])) return false;
      }
      return true;
  }
  return false;
}

TEST(TomlWriter, DocumentLayoutPutsPlainValuesBeforeSections) {
  Value root = make_table();
  // Keys go in as zeta, cvars, alpha, but the text has alpha first: plain values come out sorted,
  // and the table follows them although "cvars" sorts before "zeta".
  root.set("zeta", make_float(2));
  Value& cvars = root.set("cvars", make_table());
  cvars.set("fov", make_integer(90));
  cvars.set("a b", make_string("x\"y"));
  root.set("alpha", make_boolean(true));
  auto text = write_document(root);
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text,
            "alpha = true\n"
            "zeta = 2.0\n"
            "\n"
            "[cvars]\n"
            "\"a b\" = \"x\\\"y\"\n"
            "fov = 90\n");
}

TEST(TomlWriter, DocumentsReadBackToTheSameValues) {
  // Hand-written content of every kind must survive a rewrite.
  const char* sources[] = {
      "i = -7\nf = 0.1\nbig = 1e300\nneg_inf = -inf\nnan = nan\ns = 'tab\\there'\n",
      "when = 1979-05-27T07:32:00Z\nday = 1979-05-27\nlocal = 1979-05-27T07:32:00.5\nt = 07:32:00\n"
      "offset = 1979-05-27T00:32:00-07:00\n",
      "list = [1, 2, 3]\nnested = [[1], ['a', 'b']]\nmixed = [{ a = 1 }, { b = { c = 2 } }]\none = [true]\nnone = []\n",
      "[[points]]\nx = 1\n[[points]]\ny = [1, 2]\n",
      "[a.b.c]\nx = 1\n[a]\ny = 2\n[empty]\n[outer.inner]\n",
      "\"\" = 1\n'é' = 'ü'\n\"dot.ted\" = { \"k ey\" = 'v' }\n",
  };
  for (const char* src : sources) {
    auto parsed = parse(src);
    ASSERT_TRUE(parsed) << src << parsed.error().describe();
    auto text = write_document(*parsed);
    ASSERT_TRUE(text) << src;
    auto again = parse(*text);
    ASSERT_TRUE(again) << *text << again.error().describe();
    EXPECT_TRUE(same(*parsed, *again)) << src << "\n---\n" << *text;
  }
}

TEST(TomlWriter, NeverWritesWhatWouldNotReadBack) {
  // A dotted key of 255 parts in an array of tables reads, but written back
  // it becomes inline tables nested past the reader's limit.
  std::string deep = "a";
  // Starts from one part and appends 254 more, which makes 255.
  for (int i = 1; i < 255; ++i) deep += ".a";
  auto parsed = parse("[[x]]\n" + deep + " = 1\n");
  ASSERT_TRUE(parsed) << parsed.error().describe();
  auto text = write_document(*parsed);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().message.find("would not read back"), std::string::npos) << text.error().message;
}

TEST(TomlWriter, RefusesTextThatIsNotUtf8) {
  Value root = make_table();
  // The byte 0xff occurs nowhere in valid UTF-8. Below, 0xc3 opens a two-byte sequence that never
  // gets its second byte, this time in a key.
  root.set("k", make_string("\xff"));
  EXPECT_FALSE(write_document(root));
  Value keyed = make_table();
  keyed.set("\xc3", make_integer(1));
  EXPECT_FALSE(write_document(keyed));
}

TEST(TomlValue, SetKeepsKeysInByteOrderAndReplaces) {
  Value t = make_table();
  t.set("b", make_integer(1));
  t.set("B", make_integer(2));
  t.set("a", make_integer(3));
  t.set("b", make_string("now text"));
  // Byte order puts "B" (0x42) before "a" (0x61). The second set of "b" changed its value and kind
  // without adding a second key.
  EXPECT_EQ(t.keys, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(t.find("b")->kind, Kind::String);
  EXPECT_TRUE(t.erase("a"));
  EXPECT_FALSE(t.erase("a"));
  EXPECT_EQ(t.keys, (std::vector<std::string>{"B", "b"}));
}

}  // namespace
}  // namespace vk::toml
