// Saves laid out as the game writes its settings objects, for the settings
// list, edit and restore tests: structs whose size counts their name, the
// byte and object properties, and a save placed in a TAGame folder tree.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save_file/save_builder.h"
#include "support/test_support.h"

namespace vk::test::save {

// A struct as the game stores it: the size covers the struct name and the
// body, and the body's property list follows the name directly.
inline std::string game_struct_prop(std::string_view name, std::string_view struct_name, std::string_view body) {
  return head(name, "StructProperty", static_cast<int32_t>(fstr(struct_name).size() + body.size()), 0) +
         fstr(struct_name) + std::string(body);
}
inline std::string vector_prop(std::string_view name, std::string_view struct_name, float a, float b, float c) {
  return game_struct_prop(name, struct_name, f32(a) + f32(b) + f32(c));
}
inline std::string byte_prop(std::string_view name, uint8_t v) {
  return head(name, "ByteProperty", 1, 0) + fstr("None") + std::string(1, static_cast<char>(v));
}
inline std::string enum_prop(std::string_view name, std::string_view enum_name, std::string_view v) {
  return head(name, "ByteProperty", static_cast<int32_t>(v.size() + 5), 0) + fstr(enum_name) + fstr(v);
}
inline std::string object_prop(std::string_view name, int32_t v) { return head(name, "ObjectProperty", 4, 0) + i32(v); }
inline std::string raw_bool_prop(std::string_view name, uint8_t byte) {
  return head(name, "BoolProperty", 0, 0) + std::string(1, static_cast<char>(byte));
}
// An array of records, each a property list (Action and Key of a binding).
inline std::string record_array_prop(std::string_view name, const std::vector<std::string>& records) {
  std::string elements;
  for (const auto& r : records) elements += r;
  return array_prop(name, static_cast<int32_t>(records.size()), static_cast<int32_t>(elements.size() + 4), elements);
}
inline std::string binding(std::string_view action, std::string_view key) {
  return list({str_prop("Action", action), str_prop("Key", key)});
}

using Objects = std::vector<std::pair<std::string, std::string>>;

// Where payload() puts each object's property list in the property data.
inline std::vector<uint32_t> object_offsets(std::string_view root_list, const Objects& objects) {
  std::vector<uint32_t> out;
  size_t at = 4 + root_list.size();
  for (const auto& [cls, bytes] : objects) {
    at += 4;
    out.push_back(static_cast<uint32_t>(at));
    at += bytes.size();
  }
  return out;
}

// <root>/TAGame/SaveData/DBE_Production/<name>, folders created.
inline std::filesystem::path save_path_in(const std::filesystem::path& root, std::string_view name) {
  auto dir = root / "TAGame" / "SaveData" / "DBE_Production";
  std::filesystem::create_directories(dir);
  return dir / name;
}

}  // namespace vk::test::save
