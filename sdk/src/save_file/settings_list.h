// The settings list of a save file: every value of the game's settings objects
// (camera, audio, video, controller, gameplay, matchmaking) as a flat, sorted
// list of rows. Scalars that can be edited in place carry their byte offset;
// other values are listed read-only; controller bindings come as readable rows.
// Listing never writes; it runs on the caller's thread and keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save_file/save_setting.h"
#include "save_file/save_value.h"
#include "utils/sdk_error.h"

namespace vk::save_file {

class ReadBudget;

// The objects a save may hold before the settings list refuses it.
inline constexpr std::uint32_t kMaxSettingsObjects = 100'000;

// Every row of the save, sorted by category, then name (byte order, stable).
SdkResult<std::vector<SaveSetting>> list_save_settings(const std::filesystem::path& save_path);

struct SaveBlock {
  std::string file;     // the file's bytes, unchanged
  std::string payload;  // the decrypted payload
};

// The container read strictly (a payload of whole cipher blocks that lies
// inside the file) and decrypted; the stored checksum is not looked at.
SdkResult<SaveBlock> read_save_block(const std::filesystem::path& save_path);

// Walks one object's property stream in the property data from start to end
// and appends a row per value; rows appended before a failure stay. Offsets in
// rows and messages are offsets into the property data. Nested structs count
// toward the property stream's nesting limit; a budget shared by the walks of
// one save bounds the work a hostile file can cause.
SdkResult<void> walk_setting_properties(std::string_view property_data, size_t start, size_t end,
                                        size_t object_index, std::string_view category, std::string_view prefix,
                                        std::vector<SaveSetting>& rows, ReadBudget* budget = nullptr);

// (category, name) pairs already listed.
using SettingKeys = std::set<std::pair<std::string, std::string>>;

SettingKeys collect_setting_keys(const std::vector<SaveSetting>& rows);

// Lists a parsed value read-only (offset 0) under the name, skipping every
// (category, name) already known; maps and arrays of records are walked down.
void add_read_only_settings(std::vector<SaveSetting>& rows, SettingKeys& known, size_t object_index,
                            std::string_view category, std::string_view name, const SaveValue& value);

// Appends a row whose id is "<object index>:<byte offset>".
void push_save_setting(std::vector<SaveSetting>& rows, size_t object_index, std::string_view category,
                       std::string name, std::string value, SaveEditorKind kind, std::uint64_t byte_offset);

// Removes the controller object's raw binding list ("Controller" rows named
// "Gamepad Bindings..."), which the readable binding rows replace.
void drop_gamepad_binding_rows(std::vector<SaveSetting>& rows);

}  // namespace vk::save_file
