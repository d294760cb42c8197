/*
 * Drives the save loader in its parts and end to end. A typical test assembles plain bytes with
 * the builder helpers, container() encrypts them under test_key() and puts a length word and a
 * checksum word in front, and load_save_bytes() takes them apart again. Failing input is judged by
 * exact message and byte position, so a change of layout in the builder shifts the numbers
 * expected here. The LoadSaveFile tests add the disk and the key lookup, through two environment
 * variables that the fixture sets.
 */
#include "save_file/file_io.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "save_file/save_builder.h"
#include "support/test_support.h"

namespace vk::save_file {
namespace {
using namespace vk::test::save;
namespace fs = std::filesystem;

std::string hex_of(std::string_view bytes) {
  std::string out;
  // The cast matters where char is signed: byte 0x8e would otherwise be formatted as a negative
  // number instead of "8e".
  for (char c : bytes) out += fmt::format("{:02x}", static_cast<uint8_t>(c));
  return out;
}

std::string unhex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

TEST(SaveCrc32, KnownValues) {
  // The checksum of nothing is not zero. The "empty payload" case below stores this same value, so
  // a mismatch plays no part there.
  EXPECT_EQ(save_crc32(""), 0xEFCBF201u);
  EXPECT_EQ(save_crc32("abc"), 0x7479044Cu);
}

TEST(SavePayloadCipher, IsAes256EcbWithZeroPadding) {
  // The published AES-256 example block.
  std::string plain = unhex("00112233445566778899aabbccddeeff");
  EXPECT_EQ(hex_of(encrypt_save_payload(plain, test_key())), "8ea2b7ca516745bfeafc49904b496089");
  // ECB: equal blocks encrypt alike.
  std::string two = encrypt_save_payload(plain + plain, test_key());
  EXPECT_EQ(two.substr(0, 16), two.substr(16));

  // Sizes round up to whole blocks of 16: 20 bytes become 32, 16 stay 16 and none stay none. No
  // length is stored with them, so decryption cannot tell padding from data and the 12 added zeros
  // come back after the text.
  EXPECT_EQ(encrypt_save_payload(std::string(20, 'x'), test_key()).size(), 32u);
  EXPECT_EQ(encrypt_save_payload(std::string(16, 'x'), test_key()).size(), 16u);
  EXPECT_EQ(encrypt_save_payload("", test_key()).size(), 0u);
  std::string twenty = "twenty bytes of text";
  EXPECT_EQ(decrypt_save_payload(encrypt_save_payload(twenty, test_key()), test_key()), twenty + std::string(12, '\0'));

  // A trailing partial block passes through as stored.
  std::string stored = encrypt_save_payload(plain, test_key()) + "tail";
  EXPECT_EQ(decrypt_save_payload(stored, test_key()), plain + "tail");
}

TEST(SaveKeySetting, HexDigitsOnly) {
  // A trailing newline and upper-case digits are accepted. 62 digits are too few for a 32-byte
  // key, and "0g" brings the count to 64 but holds a character that is not hex.
  EXPECT_TRUE(parse_save_key_hex(std::string(kTestKeyHex) + "\n"));
  EXPECT_TRUE(parse_save_key_hex(std::string(kTestKeyHex.substr(0, 62)) + "AF"));
  EXPECT_FALSE(parse_save_key_hex(kTestKeyHex.substr(0, 62)));
  EXPECT_FALSE(parse_save_key_hex(std::string(kTestKeyHex.substr(0, 62)) + "0g"));
}

// Five header words and then N at offset 20, 24 bytes in all. N counts itself as well as the
// property block, so the block is N - 4 bytes long and ends at 20 + N.
std::string header_only(int32_t n) { return u32(1) + u32(2) + i32(3) + i32(4) + i32(5) + i32(n); }

TEST(LoadSaveBytes, ContainerAndHeaderFailures) {
  struct Case {
    const char* what;
    std::string file;
    std::string message;
  };
  // Positions restart with each buffer: the file, then the decrypted payload, then the property
  // block. With N = 13 the data would end at 20 + 13 = 33 in a 32-byte payload. With N = 4 the
  // block is empty, and the root list's first read comes after the unread word, at 4. In the cut
  // table the block ends at 24 + 13 = 37, the count at 41 and the name at 47, which leaves one
  // byte for a four-byte offset.
  const Case cases[] = {
      {"3-byte file", "abc", "u32 out of range at 0"},
      {"6-byte file", "abcdef", "u32 out of range at 4"},
      {"empty payload", u32(0) + u32(0xEFCBF201u), "u32 out of range at 0"},
      {"payload one byte beyond the file", u32(16) + u32(0) + std::string(15, 'x'), "encrypted payload out of range"},
      {"payload of one block", container(std::string(16, '\0')), "i32 out of range at 16"},
      {"N = 3", container(header_only(3) + std::string(8, '\0')), "savedata out of range"},
      {"20 + N one past the payload", container(header_only(13) + std::string(8, '\0')), "savedata out of range"},
      {"N = 4: empty property block", container(header_only(4) + i32(0)), "i32 out of range at 4"},
      // 48 bytes, so the cut is not hidden by the cipher's zero padding.
      {"object table cut off", container(header_only(4 + 13) + u32(0) + none() + i32(1) + fstr("A") + std::string(1, '\0')),
       "u32 out of range at 47"},
      {"root list without None", container(header_only(4 + 8) + u32(0) + i32(99) + i32(0)), "narrow string out of range at 8"},
  };
  for (const auto& c : cases) {
    auto r = load_save_bytes(c.file, test_key(), false);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, SdkError::Kind::Parse) << c.what;
    EXPECT_EQ(sdk_error_display(r.error()), "parse error: " + c.message) << c.what;
  }
}

TEST(LoadSaveBytes, PropertyStreamMessagesReachTheLoad) {
  // Each root list is cut where the named reader fails; the property block
  // starts with an unread word, so positions in it are 4 past the list's.
  struct Case {
    std::string before;  // the bytes before the cut
    std::string after;   // what is left of the failing field
    std::string message; // "{}" stands for the cut's position in the block
  };
  // This header takes 6 + 16 + 4 + 4 = 30 bytes, so the cut int is reported at 4 + 30 = 34. The
  // object count that follows the block could supply the absent bytes, so the case also shows that
  // reads stop at the block's end.
  const std::string int_head = head("A", "IntProperty", 4, 0);
  // String and array readers report the position after their length or count word, which is why
  // that word belongs to the part before the cut. Length 2 with "ab" fits but does not end in a
  // zero byte; length -5 asks for ten bytes of UTF-16.
  const Case cases[] = {
      {int_head, "\x01", "i32 out of range at {}"},
      {head("Q", "QWordProperty", 8, 0), "\x01\x02", "u64 out of range at {}"},
      {head("F", "FloatProperty", 4, 0), "\x01", "f32 out of range at {}"},
      {head("B", "BoolProperty", 0, 0), "", "bool out of range at {}"},
      {head("E", "ByteProperty", 0, 0) + fstr("None"), "", "byte out of range at {}"},
      {head("L", "ArrayProperty", 7, 0) + i32(3) + "ab", "", "byte array out of range at {}"},
      {head("S", "StructProperty", 0, 0) + fstr("Pos"), "\x01", "u32 out of range at {}"},
      {i32(50), "ab", "narrow string out of range at {}"},
      {i32(2), "ab", "unterminated narrow string at {}"},
      {i32(-5), "ab", "utf16 string out of range at {}"},
      {"", wstr({0xD800, 0}), "utf16 decode: invalid utf-16: lone surrogate found"},
  };
  for (const auto& c : cases) {
    auto r = load_save_bytes(container(payload(c.before + c.after, {})), test_key(), false);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error().message, fmt::format(fmt::runtime(c.message), 4 + c.before.size()));
  }
}

TEST(LoadSaveBytes, ReadsHeaderRootAndObjects) {
  std::string plain = payload(list({int_prop("Root", 7)}),
                              {{"TAGame.A_TA", list({str_prop("Name", "x")})}, {"TAGame.B_TA", list({int_prop("N", 2)})}},
                              Header{0x0000ABCD, 0xFFFFFFFF, -1, 32, 9});
  std::string file = container(plain);
  // The length word, not the end of the file, bounds the payload, so the appended text changes
  // neither the checksum nor the result.
  auto r = load_save_bytes(file + "ignored trailing bytes", test_key(), true, "76561198000000000.save");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->file_name, "76561198000000000.save");
  EXPECT_EQ(r->payload_len, (plain.size() + 15) / 16 * 16);
  EXPECT_TRUE(r->crc_ok);
  EXPECT_EQ(r->stored_crc, r->computed_crc);
  EXPECT_EQ(r->header_word0, 0x0000ABCDu);
  EXPECT_EQ(r->header_word1, 0xFFFFFFFFu);
  EXPECT_EQ(r->engine_version, -1);
  EXPECT_EQ(r->license_version, 32);
  EXPECT_EQ(r->header_word4, 9);
  EXPECT_EQ(SaveValue(r->root), map({{"Root", 7}}));
  ASSERT_EQ(r->object_table.size(), 2u);
  EXPECT_EQ(r->object_table[1].class_name, "TAGame.B_TA");
  EXPECT_EQ(r->object_table[1].extra, 1001u);
  ASSERT_EQ(r->objects.size(), 2u);
  EXPECT_EQ(SaveValue(r->objects[0]), map({{"Name", "x"}, {"__type", "TAGame.A_TA"}}));
  EXPECT_EQ(SaveValue(r->objects[1]), map({{"N", 2}, {"__type", "TAGame.B_TA"}}));
}

TEST(LoadSaveBytes, WrongChecksumStillLoadsAndWarnsOnlyWhenAsked) {
  std::string file = container(payload(list({}), {}), 0x01020304u);
  {
    test::LogCapture log;
    auto r = load_save_bytes(file, test_key(), false);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->crc_ok);
    EXPECT_EQ(r->stored_crc, 0x01020304u);
    // The checksum covers the encrypted bytes after the two leading words, which is why 8 bytes
    // are skipped.
    EXPECT_EQ(r->computed_crc, save_crc32(std::string_view(file).substr(8)));
    EXPECT_TRUE(log.lines().empty());
  }
  test::LogCapture log;
  ASSERT_TRUE(load_save_bytes(file, test_key(), true));
  EXPECT_EQ(log.messages("warning"),
            std::vector<std::string>{fmt::format("CRC mismatch: expected 0x01020304, got 0x{:08X}",
                                                 save_crc32(std::string_view(file).substr(8)))});
}

TEST(LoadSaveBytes, PartialLastBlockReachesTheParserAsStored) {
  // A payload of 1000 bytes: 62 whole blocks and 8 bytes stored in the clear,
  // which here are the last object entry's offset and extra word.
  auto build = [](size_t filler) {
    return payload(list({str_prop("Pad", std::string(filler, 'p'))}), {{"C", list({int_prop("A", 1)})}});
  };
  std::string plain = build(0);
  // Each filler byte lengthens the payload by exactly one, since the length fields have a fixed
  // width, so one measured build is enough to hit 1000.
  plain = build(1000 - plain.size());
  ASSERT_EQ(plain.size(), 1000u);
  // container() would pad the last 8 bytes to a full block, so the file is put together by hand
  // and the checksum taken over both pieces.
  std::string stored = encrypt_save_payload(plain.substr(0, 992), test_key()) + plain.substr(992);
  std::string file = u32(1000) + u32(save_crc32(stored)) + stored;
  auto r = load_save_bytes(file, test_key(), false);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->crc_ok);
  ASSERT_EQ(r->object_table.size(), 1u);
  EXPECT_EQ(r->object_table[0].extra, 1000u);
  EXPECT_EQ(SaveValue(r->objects[0]), map({{"A", 1}, {"__type", "C"}}));
}

TEST(LoadSaveBytes, ObjectEntriesThatRereadTheSameBytesFailInsteadOfExhaustingMemory) {
  std::string root;
  for (int i = 0; i < 2000; ++i) root += int_prop("P" + std::to_string(i), i);
  root += none();
  // Every second entry points at the start of the root list, so each of them
  // would parse (or hex-dump) nearly the whole block again.
  // The same bytes read once each are well within bounds.
  ASSERT_TRUE(load_save_bytes(container(payload(root, {{"C", root}, {"D", root}})), test_key(), false));

  std::string plain = payload(root, {});
  // Drops the zero object count that payload() wrote last, to make room for a count of 4000 and a
  // table written by hand.
  plain.resize(plain.size() - 4);
  // The block is the unread word plus the root list, so this offset is four bytes before its end.
  // The root list is about 75 KB; 2000 entries that each reread it would go through about 150 MB.
  const uint32_t far = static_cast<uint32_t>(root.size());
  const int entries = 4000;
  plain += i32(entries);
  for (int k = 0; k < entries; ++k) plain += fstr("C") + u32(k % 2 == 0 ? 4 : far) + u32(0);
  auto r = load_save_bytes(container(plain), test_key(), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(sdk_error_display(r.error()), "parse error: save data too complex to read");
}

class LoadSaveFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  // dir has to be declared first, because members are initialised in declaration order and this
  // one uses it.
  test::ScopedEnv base{"VOSTEL_BASE_DIR", (dir / "data").string()};
  test::ScopedEnv key{"VOSTEL_SAVE_KEY", std::string(kTestKeyHex)};
};

TEST_F(LoadSaveFile, ReadsTheFileWithTheConfiguredKey) {
  fs::path path = dir / "0123456789abcdef0123456789ABCDEF.save";
  test::write_file(path, container(payload(list({int_prop("A", 1)}), {})));
  auto r = load_save_file(path, false);
  ASSERT_TRUE(r) << sdk_error_display(r.error());
  EXPECT_EQ(r->file_name, "0123456789abcdef0123456789ABCDEF.save");
  EXPECT_EQ(SaveValue(r->root), map({{"A", 1}}));
}

TEST_F(LoadSaveFile, UnreadableFilesAreIoErrors) {
  auto missing = load_save_file(dir / "missing.save", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SdkError::Kind::Io);
  EXPECT_EQ(sdk_error_display(missing.error()), "io error: No such file or directory");
  fs::create_directory(dir / "folder.save");
  EXPECT_EQ(sdk_error_display(load_save_file(dir / "folder.save", false).error()), "io error: Is a directory");
}

TEST_F(LoadSaveFile, MissingOrMalformedKeyIsAParseError) {
  fs::path path = dir / "a.save";
  test::write_file(path, container(payload(list({}), {})));
  // An unset key and one that is too short give the same message. The file itself is well formed,
  // so the key is the sole cause.
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("abc")}) {
    test::ScopedEnv no_key("VOSTEL_SAVE_KEY", value);
    auto r = load_save_file(path, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(sdk_error_display(r.error()), "parse error: save key is not configured");
  }
  // The key file in the data directory stands in for the variable.
  test::ScopedEnv no_key("VOSTEL_SAVE_KEY", std::nullopt);
  fs::create_directories(dir / "data");
  test::write_file(dir / "data" / "save.key", std::string(kTestKeyHex) + "\n");
  EXPECT_TRUE(load_save_file(path, false));
}

}  // namespace
}  // namespace vk::save_file
