/*
 * Feeds hand-built bytes to the save parser and checks the values, the offset where each read ends
 * and the exact error messages. The tests climb from length-prefixed strings through single
 * property values and whole property lists to the object table and the objects it points at. Byte
 * builders such as fstr, head and list make the input, and each read returns either a result or a
 * message naming the offset where the data failed. Those offsets count from the start of the
 * buffer passed in, so many expected numbers are sums of the sizes before them.
 */
#include "save_file/binary_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "save_file/save_builder.h"

namespace vk::save_file {
namespace {
using namespace vk::test::save;

// The value a read gives, or its message in a string value marked "ERR: ".
SaveValue value_or_message(const ReadResult<SaveValue>& r) {
  return r ? r->value : SaveValue("ERR: " + r.error());
}

// Drops the end offset, so tests that care where a list stops call read_property_list themselves.
SaveValue list_value(std::string_view bytes, size_t start = 0) {
  auto r = read_property_list(bytes, start);
  return r ? SaveValue(r->value) : SaveValue("ERR: " + r.error());
}

struct StringCase {
  std::string bytes;
  size_t offset;
  std::string expected;  // the text, or the message
  size_t next;           // 0 when the read fails
};

// A positive length counts bytes including the terminator, a negative one counts UTF-16 units, and
// 0 is an empty string with nothing after it. A narrow string must end in a zero byte, but a wide
// one need not: "hi!" reads whole and ends at 4 + 3 * 2 = 10.
TEST(ReadFstring, NarrowAndWideStringsAndTheirFailures) {
  // Literals with zero bytes are given an explicit length, as std::string would otherwise stop at
  // the first one. A zero inside the text is kept and only the last is removed. The byte E9 alone
  // is not valid UTF-8, so it is read as Latin-1 and comes out as two bytes. The smallest int32
  // has no positive counterpart in 32 bits, so its row guards the negation of the length.
  const StringCase cases[] = {
      {i32(0), 0, "", 4},
      {i32(1) + std::string(1, '\0'), 0, "", 5},
      {i32(1) + "A", 0, "unterminated narrow string at 4", 0},
      {i32(2) + std::string("\xE9\0", 2), 0, "\xC3\xA9", 6},  // Latin-1 fallback
      {i32(3) + std::string("\xC3\xA9\0", 3), 0, "\xC3\xA9", 7},
      {i32(4) + std::string("a\0b\0", 4), 0, std::string("a\0b", 3), 8},
      {i32(5) + std::string("ab\0", 3), 0, "narrow string out of range at 4", 0},
      {i32(std::numeric_limits<int32_t>::max()), 0, "narrow string out of range at 4", 0},
      {"xyz" + fstr("abc"), 3, "abc", 11},
      {"xyz" + i32(9) + "ab", 3, "narrow string out of range at 7", 0},
      {std::string("\x01\x00", 2), 0, "i32 out of range at 0", 0},
      {wstr({'h', 'i', 0}), 0, "hi", 10},
      {wstr({'h', 'i', '!'}), 0, "hi!", 10},
      {wstr({0xD83D, 0xDE00, 0}), 0, "\xF0\x9F\x98\x80", 10},
      {wstr({'a', 0xD800, 0}), 0, "utf16 decode: invalid utf-16: lone surrogate found", 0},
      {wstr({0xDC00}), 0, "utf16 decode: invalid utf-16: lone surrogate found", 0},
      {i32(-3) + "ab", 0, "utf16 string out of range at 4", 0},
      {i32(std::numeric_limits<int32_t>::min()), 0, "utf16 string out of range at 4", 0},
  };
  for (const auto& c : cases) {
    auto r = read_fstring(c.bytes, c.offset);
    // A successful read always moves past the 4 length bytes, so 0 is free to mean failure.
    if (c.next == 0) {
      ASSERT_FALSE(r) << c.expected;
      EXPECT_EQ(r.error(), c.expected);
    } else {
      ASSERT_TRUE(r) << c.expected << ": " << r.error();
      EXPECT_EQ(r->value, c.expected);
      EXPECT_EQ(r->next, c.next) << c.expected;
    }
  }
}

TEST(ReadPropertyList, EmptyListEndsAfterNone) {
  std::string bytes = "ab" + none() + "trailing";
  auto r = read_property_list(bytes, 2);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->value.empty());
  // The list starts at 2 and its end marker takes 9 bytes, 4 of length and 5 of "None" with its
  // terminator. The bytes after it are left alone.
  EXPECT_EQ(r->next, 11u);
}

// A name becomes an array when it repeats or when its index is not 0, even if it occurs once. Gaps
// are closed, so indexes 1 and 3 give two elements, and negative indexes sort first. Two values at
// index 0 keep the first, while two at index 3 keep the last.
TEST(ReadPropertyList, RepeatedNamesBecomeArraysSortedByIndex) {
  struct Case {
    std::string bytes;
    SaveValue expected;
  };
  // In the long row the second Foo turns the first into a group. The plain entries are then A,
  // Foo, B, C; removing Foo moves C into its place, giving A, C, B, and the group follows.
  const Case cases[] = {
      {list({int_prop("Foo", 1), int_prop("Foo", 3, 2)}), map({{"Foo", array({1, 3})}})},
      {list({int_prop("Foo", 1), int_prop("Foo", 2)}), map({{"Foo", array({1})}})},
      {list({int_prop("Bar", 1, 1), int_prop("Bar", 3, 3)}), map({{"Bar", array({1, 3})}})},
      {list({int_prop("Foo", 0), int_prop("Foo", -1, -1)}), map({{"Foo", array({-1, 0})}})},
      {list({int_prop("Foo", 3, 3), int_prop("Foo", 4, 3)}), map({{"Foo", array({4})}})},
      {list({int_prop("Foo", 2, 2), int_prop("Foo", 0)}), map({{"Foo", array({0, 2})}})},
      // Grouped names go last, in the order their groups began; removing a
      // plain entry moves the then-last entry into its place.
      {list({int_prop("A", 1), int_prop("Foo", 2), int_prop("B", 3), int_prop("C", 4), int_prop("Foo", 5, 2)}),
       map({{"A", 1}, {"C", 4}, {"B", 3}, {"Foo", array({2, 5})}})},
      {list({int_prop("X", 0), int_prop("Bar", 2, 2), int_prop("Foo", 1, 1), int_prop("Y", 9)}),
       map({{"X", 0}, {"Y", 9}, {"Bar", array({2})}, {"Foo", array({1})}})},
  };
  for (const auto& c : cases) {
    SaveValue got = list_value(c.bytes);
    EXPECT_EQ(got, c.expected) << to_debug_string(got);
  }
}

TEST(ReadPropertyList, ReadsEveryValueKind) {
  // A byte property names its enum first: with None a raw byte follows, otherwise the value's name
  // does. P2 declares size 0 and still reads fully, as a struct's list ends at its own marker. For
  // Obj, the slot where a type belongs holds "A", the first name of the nested list, and that is
  // how the nested object is noticed.
  std::string bytes = list({
      int_prop("I", -5),
      head("O", "ObjectProperty", 4, 0) + i32(12),
      str_prop("S", "h\xC3\xA9"),
      head("N", "NameProperty", 11, 0) + fstr("Name_1"),
      bool_prop("B", true),
      head("B2", "BoolProperty", 0, 0) + "\x02",
      head("E", "ByteProperty", 1, 0) + fstr("None") + "\x07",
      head("F", "ByteProperty", 20, 0) + fstr("EFoo") + fstr("EFoo_Bar"),
      qword_prop("Q", 0x8000000000000005ull),
      float_prop("R", 0.1f),
      head("V", "StructProperty", 12, 0) + fstr("Vector") + f32(1.5f) + f32(-2.0f) + f32(0.25f),
      head("Rot", "StructProperty", 12, 0) + fstr("Rotator") + f32(1) + f32(2) + f32(3),
      head("G", "StructProperty", 16, 0) + fstr("Guid") + u32(1) + u32(2) + u32(3) + u32(0xDEADBEEF),
      struct_prop("P", "Pos", list({int_prop("A", 1)})),
      head("P2", "StructProperty", 0, 0) + fstr("Pos") + list({int_prop("A", 2)}),
      // A name whose "type" is no property type starts a nested object.
      fstr("Obj") + list({int_prop("A", 3)}),
  });
  // Structs and nested objects carry their type name in __type, after their own fields. A Guid is
  // the exception and becomes plain text of four 8-digit hex groups. Q does not fit a signed
  // 64-bit integer and must stay unsigned.
  SaveValue expected = map({
      {"I", -5},
      {"O", 12},
      {"S", "h\xC3\xA9"},
      {"N", "Name_1"},
      {"B", true},
      {"B2", true},
      {"E", uint8_t{7}},
      {"F", "EFoo_Bar"},
      {"Q", uint64_t{0x8000000000000005ull}},
      {"R", 0.1},
      {"V", map({{"x", 1.5}, {"y", -2.0}, {"z", 0.25}, {"__type", "Vector"}})},
      {"Rot", map({{"pitch", 1.0}, {"yaw", 2.0}, {"roll", 3.0}, {"__type", "Rotator"}})},
      {"G", "00000001-00000002-00000003-DEADBEEF"},
      {"P", map({{"A", 1}, {"__type", "Pos"}})},
      {"P2", map({{"A", 2}, {"__type", "Pos"}})},
      {"Obj", map({{"A", 3}, {"__type", "Obj"}})},
  });
  SaveValue got = list_value(bytes);
  EXPECT_EQ(got, expected) << to_debug_string(got);
}

TEST(ReadPropertyValue, FloatsRoundToSixDecimals) {
  struct Case {
    float in;
    SaveValue expected;
  };
  // Rounding hides the noise of widening a float to a double: 0.1f is really 0.10000000149 and
  // becomes 0.1. The nearest float to 123.456789 is about 123.4567871, so the sixth decimal is 7
  // and not 9. Infinity and NaN become null.
  const Case cases[] = {
      {0.1f, 0.1},
      {1.2345678f, 1.234568},
      {123.456789f, 123.456787},
      {-0.5f, -0.5},
      {std::numeric_limits<float>::infinity(), nullptr},
      {std::numeric_limits<float>::quiet_NaN(), nullptr},
  };
  for (const auto& c : cases) {
    auto r = read_property_value(f32(c.in), 0, "FloatProperty", 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->value, c.expected) << c.in << " gave " << to_debug_string(r->value);
    EXPECT_EQ(r->next, 4u);
  }
}

TEST(ReadPropertyValue, CutOffValuesNameTheirOffset) {
  struct Case {
    std::string bytes;
    std::string type;
    int32_t size;
    std::string message;
  };
  // The offset is that of the value that could not be read. In the cut-off Vector the name takes
  // 11 bytes and two floats 8, so the third float fails at 19. In the Pos row with a marker, 8 + 4
  // + 34 bytes are read well, and the search for the next name fails at 46.
  const Case cases[] = {
      {"\x01\x02", "IntProperty", 4, "i32 out of range at 0"},
      {std::string(7, '\0'), "QWordProperty", 8, "u64 out of range at 0"},
      {"abc", "FloatProperty", 4, "f32 out of range at 0"},
      {"", "BoolProperty", 0, "bool out of range at 0"},
      {fstr("None"), "ByteProperty", 1, "byte out of range at 9"},
      {fstr("Vector") + f32(1) + f32(2), "StructProperty", 12, "f32 out of range at 19"},
      {fstr("Guid") + u32(1) + u32(2) + u32(3), "StructProperty", 16, "u32 out of range at 21"},
      {fstr("Pos"), "StructProperty", 0, "u32 out of range at 8"},
      {fstr("Pos") + u32(0xFFFFFFFFu) + int_prop("A", 1), "StructProperty", 0, "i32 out of range at 46"},
      {i32(3) + "ab", "ArrayProperty", 7, "byte array out of range at 6"},
      {i32(3) + i32(1) + i32(2), "ArrayProperty", 16, "i32 out of range at 12"},
      {i32(2) + u64(1), "ArrayProperty", 20, "u64 out of range at 12"},
      // Counts far beyond the data fail at the data's end, not on allocation.
      {i32(0x1FFFFFFE) + i32(1) + i32(2), "ArrayProperty", 0x7FFFFFFC, "i32 out of range at 12"},
      {i32(std::numeric_limits<int32_t>::max()), "ArrayProperty", 0, "i32 out of range at 4"},
      {fstr("x"), "TextProperty", 0, "Unknown tag \"TextProperty\" at offset 0"},
      {"", "a\"b\\\n\x01", 0, "Unknown tag \"a\\\"b\\\\\\n\\u{1}\" at offset 0"},
  };
  for (const auto& c : cases) {
    auto r = read_property_value(c.bytes, 0, c.type, c.size);
    // The message reads r->value only when the assertion fails, which is just when a value exists.
    ASSERT_FALSE(r) << c.message << " read as " << to_debug_string(r->value);
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(ReadPropertyList, ListWithoutNoneFailsAtTheMissingName) {
  // A bare property without the end marker. After it the reader expects another name, so the error
  // falls exactly at the end of the data.
  std::string bytes = int_prop("A", 1);
  auto r = read_property_list(bytes, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "i32 out of range at " + std::to_string(bytes.size()));
}

// The declared size less the 4 count bytes, divided by the count, gives the element width: (16 -
// 4) / 3 = 4 means int32, and widths 1 and 8 are also plain numbers. Otherwise, as with the sizes
// of 0 and 4 here, each element's kind is guessed from its own bytes.
TEST(ReadPropertyValue, ArraysByWidthAndByGuess) {
  struct Case {
    const char* what;
    std::string elements;  // after the count
    int32_t count;
    int32_t size;
    SaveValue expected;
  };
  const std::string a1 = list({int_prop("A", 1)});
  const std::string a2 = list({int_prop("A", 2)});
  // A guess prefers the richer reading. The bytes 2, "a" and a zero are the string "a" and not the
  // number 2, while a 7 with nothing behind it can only be a number. A name followed by a list
  // becomes an object only if the name has a dot, and a struct whose list does not parse falls
  // back to its name as text.
  const Case cases[] = {
      {"width 4", i32(1) + i32(-2) + i32(3), 3, 16, array({1, -2, 3})},
      {"width 1", "\x01\x02\xFF", 3, 7, array({uint8_t{1}, uint8_t{2}, uint8_t{255}})},
      {"width 8", u64(1ull << 40), 1, 12, array({uint64_t{1ull << 40}})},
      {"count 0", "", 0, 4, array({})},
      {"negative count", "", -1, 4, array({})},
      {"strings", fstr("abc") + fstr("de"), 2, 4, array({"abc", "de"})},
      {"a number followed by string bytes reads as the string", i32(2) + std::string("a\0", 2), 1, 0, array({"a"})},
      {"a number that is no string", i32(7), 1, 0, array({7})},
      {"None then a byte", fstr("None") + "\x05", 1, 0, array({uint8_t{5}})},
      {"None then a string is an empty map", fstr("None") + fstr("x"), 2, 0, array({map({}), "x"})},
      {"empty string", i32(0), 1, 0, array({""})},
      {"marked list", fstr("Cls") + u32(0xFFFFFFFFu) + a1, 1, 0, array({map({{"A", 1}, {"__type", "Cls"}})})},
      {"struct element", fstr("Item") + fstr("StructProperty") + u64(0) + a1, 1, 0,
       array({map({{"A", 1}, {"__type", "Item"}})})},
      {"struct element with marker", fstr("Item") + fstr("StructProperty") + u64(0) + u32(0xFFFFFFFFu) + a1, 1, 0,
       array({map({{"A", 1}, {"__type", "Item"}})})},
      {"property lists", a1 + a2, 2, 0, array({map({{"A", 1}}), map({{"A", 2}})})},
      {"class-named objects", fstr("TAGame.Foo_TA") + a1, 1, 0, array({map({{"A", 1}, {"__type", "TAGame.Foo_TA"}})})},
      {"a name without a dot stays text", fstr("Foo") + a1, 1, 0, array({"Foo"})},
      {"a struct that does not parse stays text", fstr("Item") + fstr("StructProperty") + u64(0) + "zz", 1, 0,
       array({"Item"})},
  };
  for (const auto& c : cases) {
    // The count is put in front here, so the rows hold element bytes only and can state a count
    // that is negative.
    std::string bytes = i32(c.count) + c.elements;
    SaveValue got = value_or_message(read_property_value(bytes, 0, "ArrayProperty", c.size));
    EXPECT_EQ(got, c.expected) << c.what << ": " << to_debug_string(got);
  }
}

TEST(ReadPropertyValue, ArrayGuessesEndWhereTheElementEnded) {
  // After a guessed text element the next element starts right after that text,
  // so the property after the array is still found.
  std::string bytes = list({array_prop("L", 2, 0, fstr("abc") + fstr("de")), int_prop("After", 1)});
  EXPECT_EQ(list_value(bytes), map({{"L", array({"abc", "de"})}, {"After", 1}}));
  // A "None" element followed by a string does not consume that string.
  bytes = list({array_prop("L", 1, 0, fstr("None")), int_prop("After", 2)});
  // Taking a byte after None, as the lone byte row does, would eat into the length of the name
  // After and derail the rest of the list.
  EXPECT_EQ(list_value(bytes), map({{"L", array({map({})})}, {"After", 2}}));
}

// Each round wraps the list in one more struct, so the result holds depth + 1 lists, counting the
// innermost.
std::string nested_structs(int depth) {
  std::string inner = list({int_prop("A", 1)});
  for (int i = 0; i < depth; ++i) inner = list({struct_prop("S", "Sx", inner)});
  return inner;
}

// The declared size of 0 rules out a fixed width, which forces the reader to guess that the
// element is a list.
std::string nested_array_objects(int depth) {
  std::string inner = list({int_prop("A", 1)});
  for (int i = 0; i < depth; ++i) inner = list({array_prop("L", 1, 0, inner)});
  return inner;
}

TEST(ReadPropertyList, NestingIsBounded) {
  // Exactly kMaxNesting wraps still pass, because the outermost list is not itself nested.
  EXPECT_TRUE(read_property_list(nested_structs(kMaxNesting), 0));
  auto deep = read_property_list(nested_structs(200), 0);
  ASSERT_FALSE(deep);
  // Only the start is compared, since the offset at the end depends on the byte layout of the
  // nested input.
  EXPECT_TRUE(deep.error().starts_with("property lists nested deeper than 64 at ")) << deep.error();

  // Guessed lists inside arrays count too: a guess stopped by the limit fails
  // the read instead of quietly turning the element into text.
  EXPECT_TRUE(read_property_list(nested_array_objects(kMaxNesting), 0));
  auto guessed = read_property_list(nested_array_objects(200), 0);
  ASSERT_FALSE(guessed);
  EXPECT_TRUE(guessed.error().starts_with("property lists nested deeper than 64 at ")) << guessed.error();
}

TEST(ReadObjectTable, EntriesAndCounts) {
  // The table is a count followed by entries of a class name, an offset and an extra number.
  // Reading starts at 3, past the padding.
  std::string d = "pad" + i32(2) + fstr("A.B") + u32(8) + u32(9) + fstr("C") + u32(10) + u32(11);
  auto t = read_object_table(d, 3);
  ASSERT_TRUE(t) << t.error();
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ((*t)[0].class_name, "A.B");
  EXPECT_EQ((*t)[0].offset, 8u);
  EXPECT_EQ((*t)[0].extra, 9u);
  EXPECT_EQ((*t)[1].class_name, "C");
  EXPECT_EQ((*t)[1].extra, 11u);

  // A negative count is taken as an empty table, not as an error.
  auto negative = read_object_table(i32(-5), 0);
  ASSERT_TRUE(negative);
  EXPECT_TRUE(negative->empty());

  EXPECT_EQ(read_object_table("ab", 0).error(), "i32 out of range at 0");
  // The count takes 4 bytes, the name 6 and the offset 4, so the missing extra number is reported
  // at 14.
  EXPECT_EQ(read_object_table(i32(1) + fstr("C") + u32(1), 0).error(), "u32 out of range at 14");
  // A huge count is no reason to reserve memory: it fails where the data ends.
  EXPECT_EQ(read_object_table(i32(std::numeric_limits<int32_t>::max()), 0).error(), "i32 out of range at 4");
}

TEST(ReadObjects, SlicesBadOffsetsAndDamagedObjects) {
  const std::string l1 = list({str_prop("__type", "old"), int_prop("A", 1)});
  const std::string l2 = list({int_prop("B", 2)});
  // Each list has a 4-byte number in front, and a table offset points past it to the list itself:
  // 4 for the first and 4 + l1.size() + 4 for the second.
  const std::string block = u32(0) + l1 + u32(0) + l2;
  const uint32_t o2 = static_cast<uint32_t>(4 + l1.size() + 4);
  const uint32_t p_len = static_cast<uint32_t>(block.size());

  struct Case {
    const char* what;
    std::vector<SaveObjectEntry> table;
    std::vector<SaveValue> expected;
  };
  // An object's bytes run from its own offset to that of the next table entry, or to the block's
  // end for the last. With the entries swapped, C2 would end at 4, before it begins, so it gets
  // nothing, while C1 still reads well. An offset of 2 lies before the first possible list and is
  // refused. The class name in the table replaces a __type the object already had.
  const Case cases[] = {
      {"in order; an existing __type keeps its place",
       {{"C1", 4, 0}, {"C2", o2, 0}},
       {map({{"__type", "C1"}, {"A", 1}}), map({{"B", 2}, {"__type", "C2"}})}},
      {"offsets out of range",
       {{"X", 2, 0}, {"Y", p_len + 4, 0}},
       {map({{"__type", "X"}, {"__error", "out of range"}}), map({{"__type", "Y"}, {"__error", "out of range"}})}},
      {"offset at the block's end reads an empty slice",
       {{"Z", p_len, 0}},
       {map({{"__type", "Z"}, {"__parse_error", "i32 out of range at 0"}, {"__raw_hex", ""}})}},
      {"entries out of order clamp the first slice to nothing",
       {{"C2", o2, 0}, {"C1", 4, 0}},
       {map({{"__type", "C2"}, {"__parse_error", "i32 out of range at 0"}, {"__raw_hex", ""}}),
        map({{"__type", "C1"}, {"A", 1}})}},
  };
  for (const auto& c : cases) {
    // One bad entry does not fail the call. It yields an object that describes its own error, and
    // the others are read as usual.
    auto objects = read_objects(c.table, block);
    ASSERT_TRUE(objects) << c.what;
    ASSERT_EQ(objects->size(), c.expected.size()) << c.what;
    for (size_t k = 0; k < c.expected.size(); ++k) {
      // Wrapped as a SaveValue so that it can be compared with the expected map and printed.
      SaveValue got((*objects)[k]);
      EXPECT_EQ(got, c.expected[k]) << c.what << " #" << k << ": " << to_debug_string(got);
    }
  }

  // Three bytes are too few for the 4-byte length of a name. The offset in the message counts from
  // the object's own start, not the block's, and the unread bytes are kept as lowercase hex.
  auto damaged = read_objects({{"Bad", 4, 0}}, u32(0) + "\x01\x02\xAB");
  ASSERT_TRUE(damaged);
  EXPECT_EQ(SaveValue((*damaged)[0]),
            map({{"__type", "Bad"}, {"__parse_error", "i32 out of range at 0"}, {"__raw_hex", "0102ab"}}));
}

}  // namespace
}  // namespace vk::save_file
