// The read-only form of a loaded save (header words, objects, root) and the
// typed readers over it: XP, profile stats, playlist skills, profile name and
// title, the equipped loadout, online products, recent and observed players.
// Readers never fail: missing objects or members give defaults, empty lists
// or an absent record. Objects are found by the exact text of their "__type",
// first match in table order only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "save_file/file_io.h"
#include "save_file/save_value.h"
#include "utils/sdk_error.h"

namespace vk::save_file {

struct SaveSummary {
  std::filesystem::path path;
  std::string header_word0_hex;  // "0x" and eight upper-case hex digits
  std::string header_word1_hex;
  int32_t engine_version = 0;
  int32_t license_version = 0;
  int32_t header_word4 = 0;
  std::vector<SaveValue> objects;
  SaveValue root;
};

SdkResult<SaveSummary> read_save_summary(const std::filesystem::path& path, bool warn_on_crc_mismatch);
SaveSummary summarize_loaded_save(LoadedSave&& save, std::filesystem::path path);

// The first object whose "__type" is exactly the class name; none otherwise.
const SaveValue* find_save_object(const SaveSummary& summary, std::string_view class_name);

// The reading rules; a null pointer is a missing member (see SaveValue::member).
// Saturating: integers as i64 (unsigned above the maximum clamp), floats
// truncated and clamped (NaN is 0), anything else the default.
int64_t as_saturating_int(const SaveValue* v, int64_t fallback);
// Strict: integers that fit i64; anything else 0.
int64_t as_strict_int(const SaveValue* v);
// Integer bits: any integer's 64 bits as unsigned; anything else 0.
uint64_t as_integer_bits(const SaveValue* v);
// Number: integers and floats as f64; anything else the default.
double as_number(const SaveValue* v, double fallback);
// Text: a copy of a text; anything else empty.
std::string as_text(const SaveValue* v);
// Flag: booleans, and integers that fit i64 (non-zero is true); anything else
// (floats included) the default.
bool as_flag(const SaveValue* v, bool fallback);

struct SaveXpInfo {
  int64_t level = 1;
  int64_t xp = 0;
  int64_t total_xp = 0;
  int64_t current_level_threshold = 0;
  int64_t next_threshold = 0;
};

struct SaveProfileStats {
  std::map<std::string, std::vector<int64_t>> stat_values;  // byte order of the ids
  std::vector<std::pair<int64_t, int64_t>> product_stats;   // (product id, value)
  SaveValue raw;
};

struct SavePlaylistSkill {
  int64_t playlist = 0;
  int64_t matches_played = 0;
  int64_t tier = 0;
};

struct SaveProfile {
  std::string profile_name;
  std::string player_title;
  SaveValue raw;
};

struct SaveLoadout {
  std::vector<int64_t> products;          // position = slot index
  std::vector<uint64_t> online_products;  // LowerBits of each element
  int64_t team_color_id = 0;
  int64_t custom_color_id = 0;
  int64_t team_finish_id = 0;
  int64_t custom_finish_id = 0;
  SaveValue raw;
};

struct SaveLoadoutSet {
  std::string name;
  SaveLoadout first;
  SaveLoadout second;
};

struct SaveOnlineProduct {
  int64_t product_id = 0;
  std::optional<std::string> instance_id;  // unsigned decimal; absent when 0
  int64_t series_id = 0;
  int64_t added_timestamp = 0;
  SaveValue attributes;
  SaveValue raw;
};

struct SavePlayerEntry {
  std::string epic_account_id;
  std::string epic_puid;
  std::string platform;
  int64_t banner_product_id = 0;
  int64_t avatar_border_product_id = 0;
  SaveValue raw;
};

std::optional<SaveXpInfo> save_client_xp(const SaveSummary& summary);
std::optional<SaveProfileStats> save_profile_stats(const SaveSummary& summary);
std::map<int64_t, SavePlaylistSkill> save_playlist_skills(const SaveSummary& summary);
std::optional<SaveProfile> save_profile(const SaveSummary& summary);
// The first loadout of the equipped loadout set.
std::optional<SaveLoadout> save_loadouts(const SaveSummary& summary);
std::vector<SaveOnlineProduct> save_online_products(const SaveSummary& summary);
std::vector<SavePlayerEntry> save_recent_players(const SaveSummary& summary);
std::vector<SavePlayerEntry> save_observed_loadouts(const SaveSummary& summary);

SaveXpInfo read_client_xp(const SaveValue& object);
SaveProfileStats read_profile_stats(const SaveValue& object);
std::map<int64_t, SavePlaylistSkill> read_playlist_skills(const SaveValue& object);
SaveLoadout read_loadout(const SaveValue& object);
SaveLoadoutSet read_loadout_set(const SaveSummary& summary, const SaveValue& set_object);
std::optional<SaveLoadoutSet> equipped_loadout_set(const SaveSummary& summary);
SaveOnlineProduct read_online_product(const SaveValue& object);
SavePlayerEntry read_save_player_entry(const SaveValue& entry);

}  // namespace vk::save_file
