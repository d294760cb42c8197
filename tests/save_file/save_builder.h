// Builds save bytes for the tests: save strings, property records, payloads
// with an object table, and whole encrypted containers under a test key.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save_file/file_io.h"
#include "save_file/save_value.h"
#include "save_file/summary.h"

namespace vk::test::save {

// A key for test saves only (the FIPS-197 AES-256 example key).
inline constexpr std::string_view kTestKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

inline save_file::SaveKey test_key() { return *save_file::parse_save_key_hex(kTestKeyHex); }

inline std::string u32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
inline std::string i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
inline std::string u64(uint64_t v) { return u32(static_cast<uint32_t>(v)) + u32(static_cast<uint32_t>(v >> 32)); }
inline std::string f32(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  return u32(bits);
}

// A narrow save string: length with the terminator, the bytes, a zero byte.
inline std::string fstr(std::string_view text) {
  return i32(static_cast<int32_t>(text.size() + 1)) + std::string(text) + std::string(1, '\0');
}
// A UTF-16 save string of exactly these units (add the terminating 0 yourself).
inline std::string wstr(std::initializer_list<uint16_t> units) {
  std::string out = i32(-static_cast<int32_t>(units.size()));
  for (uint16_t u : units) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

inline std::string none() { return fstr("None"); }

// A property record header: name, type, size and index.
inline std::string head(std::string_view name, std::string_view type, int32_t size, int32_t index) {
  return fstr(name) + fstr(type) + i32(size) + i32(index);
}

inline std::string int_prop(std::string_view name, int32_t v, int32_t index = 0) {
  return head(name, "IntProperty", 4, index) + i32(v);
}
inline std::string str_prop(std::string_view name, std::string_view v, int32_t index = 0) {
  return head(name, "StrProperty", static_cast<int32_t>(v.size() + 5), index) + fstr(v);
}
inline std::string bool_prop(std::string_view name, bool v) { return head(name, "BoolProperty", 0, 0) + std::string(1, v ? '\1' : '\0'); }
inline std::string float_prop(std::string_view name, float v) { return head(name, "FloatProperty", 4, 0) + f32(v); }
inline std::string qword_prop(std::string_view name, uint64_t v) { return head(name, "QWordProperty", 8, 0) + u64(v); }

// A struct whose body is a property list, with the 0xFFFFFFFF marker.
inline std::string struct_prop(std::string_view name, std::string_view struct_name, std::string_view list_bytes) {
  return head(name, "StructProperty", static_cast<int32_t>(list_bytes.size()), 0) + fstr(struct_name) + u32(0xFFFFFFFFu) +
         std::string(list_bytes);
}

// An array of the given count whose size field gives the element width.
inline std::string array_prop(std::string_view name, int32_t count, int32_t size, std::string_view elements) {
  return head(name, "ArrayProperty", size, 0) + i32(count) + std::string(elements);
}

// Property records followed by "None".
inline std::string list(std::initializer_list<std::string> props) {
  std::string out;
  for (const auto& p : props) out += p;
  return out + none();
}

struct Header {
  uint32_t word0 = 0x12345678;
  uint32_t word1 = 0x9ABCDEF0;
  int32_t engine_version = 868;
  int32_t license_version = 32;
  int32_t word4 = -7;
};

// A decrypted payload: the header, the property block (an unread word, the
// root list, then each object's list after an unread word) and the object
// table naming each object's class and position.
inline std::string payload(std::string_view root_list, const std::vector<std::pair<std::string, std::string>>& objects,
                           Header h = {}) {
  std::string block = u32(0) + std::string(root_list);
  std::vector<uint32_t> offsets;
  for (const auto& [cls, bytes] : objects) {
    block += u32(0);
    offsets.push_back(static_cast<uint32_t>(block.size()));
    block += bytes;
  }
  std::string d = u32(h.word0) + u32(h.word1) + i32(h.engine_version) + i32(h.license_version) + i32(h.word4) +
                  i32(static_cast<int32_t>(block.size() + 4)) + block + i32(static_cast<int32_t>(objects.size()));
  for (size_t k = 0; k < objects.size(); ++k) d += fstr(objects[k].first) + u32(offsets[k]) + u32(1000 + static_cast<uint32_t>(k));
  return d;
}

// The encrypted container around a payload; the stored checksum can be forced.
inline std::string container(std::string_view plain, std::optional<uint32_t> stored_crc = std::nullopt) {
  std::string cipher = save_file::encrypt_save_payload(plain, test_key());
  return u32(static_cast<uint32_t>(cipher.size())) + u32(stored_crc.value_or(save_file::save_crc32(cipher))) + cipher;
}

// A map value from key/value pairs, in order.
inline save_file::SaveValue map(std::initializer_list<std::pair<std::string, save_file::SaveValue>> entries) {
  save_file::SaveMap m;
  for (const auto& [k, v] : entries) m.insert(k, v);
  return save_file::SaveValue(std::move(m));
}

inline save_file::SaveValue array(std::initializer_list<save_file::SaveValue> items) {
  return save_file::SaveValue(save_file::SaveArray(items));
}

// An object of the given class: the members, then "__type".
inline save_file::SaveValue object(std::string_view cls,
                                   std::initializer_list<std::pair<std::string, save_file::SaveValue>> members) {
  save_file::SaveValue v = map(members);
  v.as_map()->insert("__type", save_file::SaveValue(std::string(cls)));
  return v;
}

// A summary over these objects, for the typed readers.
inline save_file::SaveSummary summary_of(std::vector<save_file::SaveValue> objects,
                                         save_file::SaveValue root = map({})) {
  save_file::SaveSummary s;
  s.objects = std::move(objects);
  s.root = std::move(root);
  return s;
}

}  // namespace vk::test::save
