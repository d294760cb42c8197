/*
 * Checks the list of settings read from a save file. list_save_settings() decrypts the file, reads
 * the object table and gathers rows from a walk over the raw property bytes, which knows the
 * offset of each value it lists, from a pass over the parsed values, which adds read-only rows for
 * names the walk did not list, and from the controller bindings in the save and the ini file. The
 * walk and the pass are also tested alone. Row offsets count from the property block, so the tests
 * add 24 to reach the same byte in the payload.
 */
#include "save_file/settings_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "save_file/binary_parser.h"
#include "save_file/setting_names.h"
#include "save_file/settings_save.h"

namespace vk::save_file {
namespace {
using namespace vk::test::save;
namespace fs = std::filesystem;
using Kind = SaveEditorKind;

// dir comes first because the initialiser of base uses it. The key variable holds the key that
// container() encrypts with, so the saves written here can be decrypted.
class SettingsListTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedEnv base{"VOSTEL_BASE_DIR", (dir / "data").string()};
  test::ScopedEnv key{"VOSTEL_SAVE_KEY", std::string(kTestKeyHex)};
  int saves_written = 0;

  fs::path write_save(std::string_view plain) {
    // The counter goes up before use, so the first file is 76561198000000001.save and a test can
    // write several saves without overwriting one.
    fs::path path = save_path_in(dir.path(), std::to_string(76561198000000000 + ++saves_written) + ".save");
    test::write_file(path, container(plain));
    return path;
  }
  std::string list_error(const fs::path& path) {
    auto rows = list_save_settings(path);
    // Success becomes the word "listed", so a case that should fail shows up as an ordinary text
    // mismatch.
    return rows ? "listed" : sdk_error_display(rows.error());
  }
};

struct Want {
  // Index in the object table, the first half of the row id. It is not compared for controller
  // bindings, which carry 0 here.
  size_t object;
  std::string category, name, value;
  Kind kind;
  bool in_place;  // listed by the walk at the value's own offset, not by the parsed-value pass
};

// The bytes at a row's offset hold the value the row shows.
void expect_offset_holds_value(std::string_view payload, const SaveSetting& row) {
  // The block follows five header words and the length word, 6 * 4 = 24 bytes. A row at offset 4
  // is thus checked at payload byte 28.
  const size_t at = row.byte_offset + 24;
  ASSERT_LT(at, payload.size()) << row.name;
  int32_t i = 0;
  float f = 0;
  // A boolean or byte can sit within the last three bytes, so the copy takes what is left and the
  // rest of i stays zero. The float is then made from the same four bytes.
  std::memcpy(&i, payload.data() + at, std::min<size_t>(4, payload.size() - at));
  std::memcpy(&f, &i, 4);
  switch (row.editor_kind) {
    case Kind::Integer: EXPECT_EQ(std::to_string(i), row.value) << row.name; break;
    case Kind::Float: EXPECT_EQ(save_float_text(f), row.value) << row.name; break;
    case Kind::Boolean: EXPECT_EQ(payload[at] != 0 ? "true" : "false", row.value) << row.name; break;
    case Kind::Byte: EXPECT_EQ(std::to_string(static_cast<uint8_t>(payload[at])), row.value) << row.name; break;
    case Kind::ReadOnly: break;
  }
}

TEST_F(SettingsListTest, RowsOfTheSettingsObjects) {
  // Object 0 gives no rows, so the ids begin with 1. The two video objects share both property
  // names: the walk lists MaxFPS for each, while Modes, an array that the walk skips, comes from
  // the pass and is listed once per category and name. GamepadBindingsVersion yields no row, as
  // the plain rows leave out names containing GamepadBinding.
  const Objects objects = {
      {"TAGame.ProfileSave_TA", list({int_prop("Level", 3)})},  // not a settings class
      {"TAGame.ProfileCameraSave_TA",
       list({raw_bool_prop("bEnableCameraShake", 2), float_prop("FOV", 110), float_prop("Stiffness", 1e-7f),
             float_prop("Distance", 123.456789f), int_prop("SwivelSpeed", 5, 2), str_prop("Preset", "Custom"),
             game_struct_prop("Camera", "ProfileCameraSettings", list({float_prop("Height", 100.5f), int_prop("Angle", -3)})),
             vector_prop("Offset", "Vector", 1, 2, 3), vector_prop("Tilt", "Rotator", 0.5f, -0.0f, 90),
             qword_prop("Stamp", 1ull << 40), object_prop("Owner", -1), byte_prop("Quality", 7),
             enum_prop("Mode", "ECameraMode", "ECameraMode_Fast"), array_prop("Tags", 2, 12, i32(1) + i32(2))})},
      {"TAGame.ProfileGamepadSave_TA",
       list({float_prop("DeadZone", 0.5f), int_prop("GamepadBindingsVersion", 3),
             record_array_prop("GamepadBindings", {binding("Jump", "XboxTypeS_A"), binding("Boost", "XboxTypeS_B")})})},
      {"TAGame.VideoSettingsSave_TA", list({int_prop("MaxFPS", 60), array_prop("Modes", 2, 12, i32(1) + i32(2))})},
      {"TAGame.VideoSettingsSavePC_TA", list({int_prop("MaxFPS", 144), array_prop("Modes", 1, 8, i32(7))})},
  };
  const std::string plain = payload(list({int_prop("RootValue", 1)}), objects);
  fs::path path = write_save(plain);
  test::write_file(dir / "TAGame/Config/TAInput.ini",
                   "[ProjectX.ControlPreset_X]\n"
                   "GamepadBindings=(Action=\"Jump\",Key=\"XboxTypeS_X\")\n"
                   "GamepadBindings=(Action=\"Handbrake\",Key=\"XboxTypeS_LeftShoulder\")\n");

  // Sorted by category, then by name in byte order, which puts "Offset / Z" before "Offset / x".
  // SwivelSpeed appears twice because the walk adds its index and the parsed name has none, so the
  // pass sees "Swivel Speed" as not yet listed. The walk writes 1 where the pass writes 1.0.
  const std::vector<Want> want = {
      {1, "Camera", "Camera / Angle", "-3", Kind::Integer, true},
      {1, "Camera", "Camera / Height", "100.5", Kind::Float, true},
      {1, "Camera", "Distance", "123.45679", Kind::Float, true},
      {1, "Camera", "Enable Camera Shake", "true", Kind::Boolean, true},
      {1, "Camera", "FOV", "110", Kind::Float, true},
      {1, "Camera", "Mode", "ECameraMode_Fast", Kind::ReadOnly, true},
      {1, "Camera", "Offset / X", "1", Kind::Float, true},
      {1, "Camera", "Offset / Y", "2", Kind::Float, true},
      {1, "Camera", "Offset / Z", "3", Kind::Float, true},
      // The parsed tree names vector members in lower case: the pass adds them.
      {1, "Camera", "Offset / x", "1.0", Kind::ReadOnly, false},
      {1, "Camera", "Offset / y", "2.0", Kind::ReadOnly, false},
      {1, "Camera", "Offset / z", "3.0", Kind::ReadOnly, false},
      {1, "Camera", "Owner", "-1", Kind::ReadOnly, true},
      {1, "Camera", "Preset", "Custom", Kind::ReadOnly, true},
      {1, "Camera", "Quality", "7", Kind::Byte, true},
      {1, "Camera", "Stamp", "1099511627776", Kind::ReadOnly, true},
      {1, "Camera", "Stiffness", "0.0000001", Kind::Float, true},
      {1, "Camera", "Swivel Speed", "5", Kind::ReadOnly, false},
      {1, "Camera", "Swivel Speed [2]", "5", Kind::Integer, true},
      {1, "Camera", "Tags", "1, 2", Kind::ReadOnly, false},
      {1, "Camera", "Tilt / Pitch", "0.5", Kind::Float, true},
      {1, "Camera", "Tilt / Roll", "90", Kind::Float, true},
      {1, "Camera", "Tilt / Yaw", "-0", Kind::Float, true},
      {1, "Camera", "Tilt / pitch", "0.5", Kind::ReadOnly, false},
      {1, "Camera", "Tilt / roll", "90.0", Kind::ReadOnly, false},
      {1, "Camera", "Tilt / yaw", "-0.0", Kind::ReadOnly, false},
      {2, "Controller", "Dead Zone", "0.5", Kind::Float, true},
      {0, "Controller Bindings", "Boost", "B", Kind::ReadOnly, false},
      {0, "Controller Bindings", "Jump", "A", Kind::ReadOnly, false},  // the save wins over the ini file
      {0, "Controller Bindings", "Powerslide", "Left Bumper", Kind::ReadOnly, false},
      {3, "Video", "Max FPS", "60", Kind::Integer, true},
      {4, "Video", "Max FPS", "144", Kind::Integer, true},
      {3, "Video", "Modes", "1, 2", Kind::ReadOnly, false},  // the second video object's Modes is not listed again
  };

  auto rows = list_save_settings(path);
  ASSERT_TRUE(rows) << sdk_error_display(rows.error());
  ASSERT_EQ(rows->size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const SaveSetting& row = (*rows)[i];
    const Want& w = want[i];
    SCOPED_TRACE(w.name);
    EXPECT_EQ(row.category, w.category);
    EXPECT_EQ(row.name, w.name);
    EXPECT_EQ(row.value, w.value);
    EXPECT_EQ(row.editor_kind, w.kind);
    if (w.category == "Controller Bindings") {
      EXPECT_EQ(row.id, "binding:" + w.name);
      EXPECT_EQ(row.byte_offset, 0u);
      // Binding rows are identified by label and have no offset in the payload, so the object and
      // offset checks below do not apply.
      continue;
    }
    // Zero can stand for no offset because the block opens with an unread word and no value begins
    // there.
    EXPECT_EQ(row.byte_offset != 0, w.in_place);
    EXPECT_EQ(row.id, std::to_string(w.object) + ":" + std::to_string(row.byte_offset));
    expect_offset_holds_value(plain, row);
  }
  // A string row's offset is where its save string starts.
  const SaveSetting& preset = (*rows)[13];
  EXPECT_EQ(plain.substr(preset.byte_offset + 24, fstr("Custom").size()), fstr("Custom"));
}

TEST_F(SettingsListTest, ContainerAndHeaderFailures) {
  int raw_files = 0;
  // raw() writes the bytes as they are, for faults in the outer container; write_save() encrypts
  // them first, for faults inside the payload.
  auto raw = [&](std::string bytes) {
    fs::path path = dir / ("raw" + std::to_string(++raw_files) + ".save");
    test::write_file(path, bytes);
    return path;
  };
  auto header = [](int32_t n) { return std::string(20, '\0') + i32(n); };
  // Exactly one block: the class name then ends where the payload ends.
  std::string name_at_end = header(4) + i32(1) + fstr(std::string(15, 'C'));
  // Header, count, name length and name take 24 + 4 + 4 + 16 = 48 bytes. Padding would supply
  // zeros for the offset, and the read at 48 would not fail.
  ASSERT_EQ(name_at_end.size() % 16, 0u);

  // Payload positions count from the start of the decrypted payload. This reader goes straight to
  // N at 20, so a 16-byte payload fails at 20 where load_save_bytes() fails at 16, and it refuses
  // a partial block that the loader accepts. The object count is at 20 + N: N = 12 puts it at 32,
  // the payload's end. A count above 100,000 is refused for itself, before the absent entries can
  // cause a range error.
  struct Case {
    std::string what;
    fs::path path;
    std::string want;
  } cases[] = {
      {"missing file", dir / "missing.save", "io error: No such file or directory"},
      {"3-byte file", raw(std::string("\x10\0\0", 3)), "parse error: u32 out of range at 0"},
      {"payload past the end", raw(u32(32) + u32(0) + std::string(31, 'x')), "parse error: unexpected end of save file"},
      {"empty payload", raw(u32(0) + u32(0)), "parse error: invalid encrypted payload"},
      {"partial block", raw(u32(20) + u32(0) + std::string(32, 'x')), "parse error: invalid encrypted payload"},
      {"16-byte payload", write_save(std::string(16, '\0')), "parse error: i32 out of range at 20"},
      {"N = 3", write_save(header(3) + std::string(8, '\0')), "parse error: invalid save data length"},
      {"N past the payload", write_save(header(100)), "parse error: unexpected end of save file"},
      {"no object count", write_save(header(12) + std::string(8, '\0')), "parse error: i32 out of range at 32"},
      {"100,001 objects", write_save(header(4) + u32(100'001)), "parse error: invalid object table"},
      {"count with its top bit set", write_save(header(4) + u32(0x80000001u)), "parse error: invalid object table"},
      {"class name past the end", write_save(header(4) + i32(1) + i32(200)),
       "parse error: narrow string out of range at 32"},
      {"offset past the end", write_save(name_at_end), "parse error: u32 out of range at 48"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_error(c.path), c.want) << c.what;
}

TEST_F(SettingsListTest, ObjectCountLimitAndEmptyData) {
  std::string table;
  // 100,000 is the highest count accepted. The entries name class X, which is no settings class,
  // so they give no rows.
  for (int k = 0; k < 100'000; ++k) table += fstr("X") + u32(0) + u32(0);
  auto rows = list_save_settings(write_save(std::string(20, '\0') + i32(4) + u32(100'000) + table));
  ASSERT_TRUE(rows) << sdk_error_display(rows.error());
  EXPECT_TRUE(rows->empty());

  // N = 4: no property data, so nothing to walk, and still no failure.
  rows = list_save_settings(write_save(std::string(20, '\0') + i32(4) + i32(1) + fstr("TAGame.ProfileCameraSave_TA") +
                                       u32(4) + u32(0)));
  ASSERT_TRUE(rows) << sdk_error_display(rows.error());
  EXPECT_TRUE(rows->empty());
}

TEST_F(SettingsListTest, WrongChecksumStillLists) {
  fs::path path = save_path_in(dir.path(), "76561198000000002.save");
  test::write_file(path, container(payload(list({}), {{"TAGame.SoundSettingsSave_TA", list({float_prop("Volume", 0.25f)})}}),
                                   0xDEADBEEF));
  auto rows = list_save_settings(path);
  ASSERT_TRUE(rows) << sdk_error_display(rows.error());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].category, "Audio");
  EXPECT_EQ((*rows)[0].value, "0.25");
}

TEST_F(SettingsListTest, FailedWalkKeepsItsRowsAndRangesFollowTheNextOffset) {
  // Object 0's walk stops at its third property; object 1's range is empty
  // because the next entry's offset is below 4; object 2 runs to the end.
  std::string bad = list({int_prop("A", 1), int_prop("B", 2), fstr("C") + fstr("Weird") + none()});
  // The root's unread word, an empty root list and the first object's own word come to 4 + 9 + 4 =
  // 17, the offset where bad begins.
  std::string block = u32(0) + none() + u32(0);
  uint32_t bad_at = static_cast<uint32_t>(block.size());
  block += bad + u32(0);
  uint32_t last_at = static_cast<uint32_t>(block.size());
  block += list({int_prop("Volume", 9)});
  // Object 1 starts at last_at, but the next entry's offset is 2, so it has no bytes to walk and
  // no rows. Object 3 starts at the same place and has no entry after it, so its range goes to the
  // end of the block and gives Volume=9.
  std::string d = std::string(20, '\0') + i32(static_cast<int32_t>(block.size() + 4)) + block + i32(4) +
                  fstr("TAGame.SoundSettingsSave_TA") + u32(bad_at) + u32(0) +
                  fstr("TAGame.MatchmakingSettingsSave_TA") + u32(last_at) + u32(0) + fstr("Other") + u32(2) + u32(0) +
                  fstr("TAGame.GameplaySettingsSave_TA") + u32(last_at) + u32(0);
  auto rows = list_save_settings(write_save(d));
  ASSERT_TRUE(rows) << sdk_error_display(rows.error());
  std::vector<std::string> got;
  for (const auto& r : *rows) got.push_back(r.id.substr(0, r.id.find(':')) + " " + r.category + " " + r.name + "=" + r.value);
  EXPECT_EQ(got, (std::vector<std::string>{"0 Audio A=1", "0 Audio B=2", "3 Gameplay / Interface Volume=9"}));
}

TEST(WalkSettingProperties, MessagesAndPartialRows) {
  const std::string int_head = fstr("A") + fstr("IntProperty");
  // Positions count from the start of data. Name and type take 6 + 16 = 22 bytes, so the size is
  // read at 22, the index at 26 and the value at 30; QWordProperty is two letters longer, hence
  // 32. The unknown-type message carries the property name Foo, not its type Bar. An index other
  // than 0 is added to the name in brackets.
  struct Case {
    std::string what;
    std::string data;
    std::string want;  // "" for success
    std::vector<std::string> names;
  } cases[] = {
      {"a list", list({int_prop("A", 1), bool_prop("bOn", true)}), "", {"A", "On"}},
      {"unknown type", int_prop("A", 1) + fstr("Foo") + fstr("Bar") + none(), "unsupported nested property Foo", {"A"}},
      {"negative size", head("A", "IntProperty", -1, 0) + i32(1), "negative property length", {}},
      {"size cut off", int_head + "\1\0", "i32 out of range at 22", {}},
      {"index cut off", int_head + i32(4) + "\1", "i32 out of range at 26", {}},
      {"int cut off", head("A", "IntProperty", 4, 0) + "\1\0", "i32 out of range at 30", {}},
      {"bool missing", head("A", "BoolProperty", 0, 0), "unexpected end of save file", {}},
      {"float cut off", head("A", "FloatProperty", 4, 0) + "\0\0\0", "unexpected end of save file", {}},
      {"qword cut off", head("A", "QWordProperty", 8, 0) + u32(1), "u64 out of range at 32", {}},
      {"byte missing", head("A", "ByteProperty", 1, 0) + fstr("None"), "unexpected end of save file", {}},
      {"name cut off", i32(50) + "abc", "narrow string out of range at 4", {}},
      {"vector cut off", head("V", "StructProperty", 22, 0) + fstr("Vector") + f32(1) + "\0\0",
       "unexpected end of save file", {"V / X"}},
      {"index in the name", int_prop("Slot", 7, 2) + int_prop("Slot", 8, -1) + none(), "", {"Slot [2]", "Slot [-1]"}},
      {"struct longer than the walk", game_struct_prop("S", "Big", list({int_prop("In", 1)})), "", {}},
      {"an array is skipped", list({array_prop("L", 1, 8, i32(5)), int_prop("After", 1)}), "", {"After"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SaveSetting> rows;
    // The struct case is picked out by its text, so renaming it changes what is tested. Its body
    // ends one byte past the given end, and the walk then stops with success and no rows.
    size_t end = c.what == "struct longer than the walk" ? c.data.size() - 1 : c.data.size();
    auto r = walk_setting_properties(c.data, 0, end, 7, "Camera", "", rows);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.want);
    }
    // Rows found before a failure stay in the output: the second case fails at Foo and still lists
    // A.
    std::vector<std::string> names;
    for (const auto& row : rows) names.push_back(row.name);
    EXPECT_EQ(names, c.names);
    for (const auto& row : rows) EXPECT_TRUE(row.id.starts_with("7:"));
  }
}

TEST(WalkSettingProperties, NestingSharesThePropertyStreamLimit) {
  auto nested = [](int depth) {
    std::string body = list({int_prop("Leaf", 1)});
    // Each turn wraps the list so far in one more struct, so depth is the number of structs around
    // Leaf.
    for (int i = 0; i < depth; ++i) body = list({game_struct_prop("S", "Inner", body)});
    return body;
  };
  std::vector<SaveSetting> rows;
  std::string deepest = nested(kMaxNesting);
  ASSERT_TRUE(walk_setting_properties(deepest, 0, deepest.size(), 0, "Camera", "", rows));
  ASSERT_EQ(rows.size(), 1u);
  std::string want;
  for (int i = 0; i < kMaxNesting; ++i) want += "S / ";
  EXPECT_EQ(rows[0].name, want + "Leaf");

  rows.clear();
  // One level more fails before Leaf is reached, so there is no row. The 64 in the message is
  // kMaxNesting written out and has to follow the constant.
  std::string too_deep = nested(kMaxNesting + 1);
  auto r = walk_setting_properties(too_deep, 0, too_deep.size(), 0, "Camera", "", rows);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("property lists nested deeper than 64 at ")) << r.error().message;
  EXPECT_TRUE(rows.empty());
}

TEST(ReadOnlySettings, ParsedValuesFillWhatTheWalkMissed) {
  std::vector<SaveSetting> rows;
  SettingKeys known = {{"Video", "Taken"}};
  // Taken is known already, __type and the binding list are left out by name, and a null member
  // gives no row, though a null inside an array is written. An array of plain values becomes one
  // text with its strings quoted and escaped. If it holds a map or another array, its elements are
  // listed apart, numbered from 1.
  SaveValue value = map({
      {"Taken", 1},
      {"__type", "X"},
      {"_", "single underscore"},
      {"MyGamepadBindingList", array({1})},
      {"Nothing", SaveValue()},
      {"Ratio", 2.0},
      {"Big", 1e21},
      {"Tiny", 1e-7},
      {"Huge", SaveValue(uint64_t{18446744073709551615ull})},
      {"bFlag", false},
      {"Names", array({"a\"b", SaveValue(), 3, "\x01"})},
      {"Empty", array({})},
      {"Records", array({map({{"Id", 1}}), 5, array({"x"})})},
  });
  add_read_only_settings(rows, known, 2, "Video", "", value);
  // known is updated by the first call and keyed by category and name, not by object, so this
  // second Ratio counts as a duplicate.
  add_read_only_settings(rows, known, 3, "Video", "", map({{"Ratio", 9}}));  // already listed for object 2
  std::vector<std::string> got;
  for (const auto& r : rows) {
    EXPECT_EQ(r.editor_kind, Kind::ReadOnly);
    got.push_back(r.id + " " + r.name + "=" + r.value);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "2:0 _=single underscore",
                     "2:0 Ratio=2.0",
                     "2:0 Big=1e21",
                     "2:0 Tiny=1e-7",
                     "2:0 Huge=18446744073709551615",
                     "2:0 Flag=false",
                     R"(2:0 Names="a\"b", null, 3, "\u0001")",
                     "2:0 Empty=",
                     "2:0 Records [1] / Id=1",
                     "2:0 Records [2]=5",
                     "2:0 Records [3]=\"x\"",
                 }));
}

}  // namespace
}  // namespace vk::save_file
