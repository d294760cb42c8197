/*
 * Turns a loaded save into a summary and picks typed records out of it. read_save_summary loads
 * the file and passes the result to summarize_loaded_save, which moves the objects and the root
 * into the summary; the other functions only read. Objects refer to each other by their position
 * in the objects vector, so they are reached by type text through find_save_object or by index
 * through object_at, and both give a null pointer when nothing fits. Those pointers lead into the
 * summary, so it must outlive them and its vector must not change meanwhile. The as_ functions
 * absorb missing and mistyped values, which is why the record readers have no error path.
 */
#include "save_file/summary.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "utils/text.h"

namespace vk::save_file {

namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

const SaveValue* member(const SaveValue& object, std::string_view key) { return object.member(key); }

// An integer that fits i64, for object references and indexes.
std::optional<int64_t> fitting_i64(const SaveValue* v) {
  if (!v) return std::nullopt;
  if (auto i = v->as_i64()) return *i;
  // Unsigned values pass only up to the i64 maximum: 2^63 gives no value instead of wrapping to a
  // negative index.
  if (auto u = v->as_u64(); u && *u <= static_cast<uint64_t>(kI64Max)) return static_cast<int64_t>(*u);
  return std::nullopt;
}

const SaveValue* object_at(const SaveSummary& summary, std::optional<int64_t> index) {
  // Indexes start at zero: with three objects, 0 to 2 are valid, while -1, 3 and an absent index
  // give null. The sign is tested before the cast to unsigned.
  if (!index || *index < 0 || static_cast<uint64_t>(*index) >= summary.objects.size()) return nullptr;
  return &summary.objects[static_cast<size_t>(*index)];
}

// One static map serves all callers, so the reference stays valid after the return and
// map_member's result can be read without a null test.
const SaveValue& empty_map() {
  static const SaveValue kEmpty{SaveMap{}};
  return kEmpty;
}

// A member that must be a map; a missing or other member reads as an empty map.
const SaveValue& map_member(const SaveValue& object, std::string_view key) {
  const SaveValue* v = member(object, key);
  return v && v->as_map() ? *v : empty_map();
}

std::vector<SavePlayerEntry> persona_players(const SaveSummary& summary, std::string_view list_name) {
  std::vector<SavePlayerEntry> out;
  const SaveValue* persona = find_save_object(summary, "TAGame.PersonaSave_TA");
  if (!persona) return out;
  const SaveValue* list = member(*persona, list_name);
  const SaveArray* items = list ? list->as_array() : nullptr;
  if (!items) return out;
  for (const auto& item : *items) {
    // Elements that are not maps are left out, so a position in the result may differ from the
    // position in the stored list.
    if (item.as_map()) out.push_back(read_save_player_entry(item));
  }
  return out;
}

}  // namespace

SdkResult<SaveSummary> read_save_summary(const std::filesystem::path& path, bool warn_on_crc_mismatch) {
  auto loaded = load_save_file(path, warn_on_crc_mismatch);
  // Loading is the only step that can fail; building the summary has no error result.
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return summarize_loaded_save(std::move(*loaded), path);
}

// Consumes the loaded save: its objects and root are moved out, so the caller must not rely on
// them afterwards.
SaveSummary summarize_loaded_save(LoadedSave&& save, std::filesystem::path path) {
  SaveSummary s;
  s.path = std::move(path);
  // Padded with zeros to eight digits: 255 becomes "0x000000FF".
  s.header_word0_hex = fmt::format("0x{:08X}", save.header_word0);
  s.header_word1_hex = fmt::format("0x{:08X}", save.header_word1);
  s.engine_version = save.engine_version;
  s.license_version = save.license_version;
  s.header_word4 = save.header_word4;
  s.objects.reserve(save.objects.size());
  // The order must stay as loaded, because references stored in the save are indexes into this
  // vector.
  for (auto& o : save.objects) s.objects.emplace_back(std::move(o));
  s.root = SaveValue(std::move(save.root));
  return s;
}

const SaveValue* find_save_object(const SaveSummary& summary, std::string_view class_name) {
  for (const auto& object : summary.objects) {
    const SaveValue* type = object.member("__type");
    // An object whose type is missing or is not text is passed over.
    const std::string* name = type ? type->as_string() : nullptr;
    if (name && *name == class_name) return &object;
  }
  return nullptr;
}

int64_t as_saturating_int(const SaveValue* v, int64_t fallback) {
  if (!v) return fallback;
  if (auto i = v->as_i64()) return *i;
  // The comparison is made unsigned, before the cast, so 2^63 becomes the i64 maximum and not a
  // negative number.
  if (auto u = v->as_u64()) return *u > static_cast<uint64_t>(kI64Max) ? kI64Max : static_cast<int64_t>(*u);
  if (auto d = v->as_f64()) {
    // NaN must be caught first: it fails both range tests below, and casting it to an integer is
    // undefined.
    if (std::isnan(*d)) return 0;
    // 2^63 is exact as a double; anything at or past it clamps.
    if (*d >= 9223372036854775808.0) return kI64Max;
    if (*d <= -9223372036854775808.0) return kI64Min;
    // Only values inside the i64 range get here, so the cast is defined. The fraction is dropped
    // towards zero: -2.7 gives -2.
    return static_cast<int64_t>(std::trunc(*d));
  }
  return fallback;
}

// Differs from as_saturating_int for integers that are too large: 2^63 gives 0 here, not the
// maximum.
int64_t as_strict_int(const SaveValue* v) { return fitting_i64(v).value_or(0); }

uint64_t as_integer_bits(const SaveValue* v) {
  if (!v) return 0;
  // Negative numbers keep their bit pattern: -1 becomes 18446744073709551615.
  if (auto i = v->as_i64()) return static_cast<uint64_t>(*i);
  if (auto u = v->as_u64()) return *u;
  return 0;
}

double as_number(const SaveValue* v, double fallback) {
  if (!v) return fallback;
  // A double holds integers exactly only up to 2^53; beyond that they may round, as
  // 9007199254740993 does to 9007199254740992.
  if (auto i = v->as_i64()) return static_cast<double>(*i);
  if (auto u = v->as_u64()) return static_cast<double>(*u);
  if (auto d = v->as_f64()) return *d;
  return fallback;
}

std::string as_text(const SaveValue* v) {
  const std::string* s = v ? v->as_string() : nullptr;
  // A missing member and a stored empty text look the same to the caller.
  return s ? *s : std::string();
}

bool as_flag(const SaveValue* v, bool fallback) {
  if (!v) return fallback;
  if (auto b = v->as_bool()) return *b;
  // An unsigned value above the i64 maximum has no fitting integer, so it gives the fallback
  // although it is not zero.
  if (auto i = fitting_i64(v)) return *i != 0;
  return fallback;
}

SaveXpInfo read_client_xp(const SaveValue& o) {
  SaveXpInfo xp;
  // A missing level reads as 1, the same as the default in SaveXpInfo; the other numbers fall back
  // to 0.
  xp.level = as_saturating_int(member(o, "Level"), 1);
  xp.total_xp = as_saturating_int(member(o, "TotalXP"), 0);
  xp.current_level_threshold = as_saturating_int(member(o, "CurrentLevelXPThreshold"), 0);
  xp.next_threshold = as_saturating_int(member(o, "NextLevelXPThreshold"), 0);
  // The two saturated values may be far apart: the difference saturates too.
  int64_t diff = 0;
  // Overflow needs operands of opposite sign, such as the maximum minus -1. diff then holds a
  // wrapped value, so it is replaced by the limit on the side of the larger operand.
  if (__builtin_sub_overflow(xp.total_xp, xp.current_level_threshold, &diff)) {
    diff = xp.total_xp > xp.current_level_threshold ? kI64Max : kI64Min;
  }
  // Progress within the current level, never negative: a total of 1500 with a threshold of 1000
  // gives 500, and a total of 900 gives 0.
  xp.xp = diff >= 1 ? diff : 0;
  return xp;
}

SaveProfileStats read_profile_stats(const SaveValue& o) {
  SaveProfileStats stats;
  if (const SaveValue* sv = member(o, "StatValues"); sv && sv->as_array()) {
    for (const auto& el : *sv->as_array()) {
      std::string id = as_text(el.member("Id"));
      // Without an id there is no usable key; such entries would all collect under the empty text.
      if (id.empty()) continue;
      std::vector<int64_t> values;
      if (const SaveValue* vs = el.member("Values"); vs && vs->as_array()) {
        // A value that cannot be read becomes 0 instead of being skipped, so the later values keep
        // their positions.
        for (const auto& v : *vs->as_array()) values.push_back(as_saturating_int(&v, 0));
      }
      // When an id is repeated, the last entry wins.
      stats.stat_values.insert_or_assign(std::move(id), std::move(values));
    }
  }
  if (const SaveValue* ps = member(o, "ProductStats"); ps && ps->as_array()) {
    for (const auto& el : *ps->as_array()) {
      if (!el.as_map()) continue;
      // These stay a list in stored order, so a repeated product id keeps all its pairs, unlike
      // the map above.
      stats.product_stats.emplace_back(as_saturating_int(el.member("ProductID"), 0),
                                       as_saturating_int(el.member("Value"), 0));
    }
  }
  stats.raw = o;
  return stats;
}

std::map<int64_t, SavePlaylistSkill> read_playlist_skills(const SaveValue& o) {
  std::map<int64_t, SavePlaylistSkill> skills;
  const SaveValue* data = member(o, "SkillData");
  if (!data || !data->as_array()) return skills;
  for (const auto& el : *data->as_array()) {
    if (!el.as_map()) continue;
    SavePlaylistSkill s;
    s.playlist = as_saturating_int(el.member("Playlist"), 0);
    s.matches_played = as_saturating_int(el.member("MatchesPlayed"), 0);
    s.tier = as_saturating_int(el.member("Tier"), 0);
    // The last entry for a playlist wins. Entries without a playlist number read as 0 and so share
    // one key.
    skills.insert_or_assign(s.playlist, s);
  }
  return skills;
}

SaveLoadout read_loadout(const SaveValue& o) {
  SaveLoadout l;
  if (const SaveValue* p = member(o, "Products"); p && p->as_array()) {
    // Unreadable elements are stored as 0, not dropped, because the position in this list is the
    // slot index.
    for (const auto& el : *p->as_array()) l.products.push_back(as_strict_int(&el));
  }
  if (const SaveValue* p = member(o, "OnlineProducts128"); p && p->as_array()) {
    for (const auto& el : *p->as_array()) l.online_products.push_back(as_integer_bits(el.member("LowerBits")));
  }
  // A missing or mistyped paint member acts as an empty map, so the four ids below simply become
  // 0.
  const SaveValue& paint = map_member(o, "TeamPaint");
  l.team_color_id = as_saturating_int(paint.member("TeamColorID"), 0);
  l.custom_color_id = as_saturating_int(paint.member("CustomColorID"), 0);
  l.team_finish_id = as_saturating_int(paint.member("TeamFinishID"), 0);
  l.custom_finish_id = as_saturating_int(paint.member("CustomFinishID"), 0);
  l.raw = o;
  return l;
}

SaveLoadoutSet read_loadout_set(const SaveSummary& summary, const SaveValue& set_object) {
  SaveLoadoutSet set;
  std::vector<int64_t> refs;
  if (const SaveValue* l = member(set_object, "Loadouts"); l && l->as_array()) {
    for (const auto& el : *l->as_array()) {
      // Elements that are not integers are dropped before first and second are chosen: a text
      // followed by 7 and 9 makes object 7 the first loadout and object 9 the second.
      if (auto r = fitting_i64(&el)) refs.push_back(*r);
    }
  }
  // The string is built in the same expression because the temporary from as_text ends with it.
  set.name = std::string(text::trim(as_text(member(set_object, "LoadoutSetName"))));
  if (!refs.empty()) {
    // An index outside the object table leaves this loadout at its defaults and does not move the
    // second one up. References after the second are not used.
    if (const SaveValue* o = object_at(summary, refs[0])) set.first = read_loadout(*o);
  }
  if (refs.size() > 1) {
    if (const SaveValue* o = object_at(summary, refs[1])) set.second = read_loadout(*o);
  }
  return set;
}

std::optional<SaveLoadoutSet> equipped_loadout_set(const SaveSummary& summary) {
  const SaveValue* holder = find_save_object(summary, "TAGame.ProfileLoadoutSave_TA");
  if (!holder) return std::nullopt;
  // The holder stores an index, not the set itself. A missing holder or a bad index gives no set,
  // but a set whose loadout references are bad is still returned, with default loadouts.
  const SaveValue* set = object_at(summary, fitting_i64(member(*holder, "EquippedLoadoutSet")));
  if (!set) return std::nullopt;
  return read_loadout_set(summary, *set);
}

SaveOnlineProduct read_online_product(const SaveValue& o) {
  SaveOnlineProduct p;
  p.product_id = as_saturating_int(member(o, "ProductID"), 0);
  const SaveValue* instance = member(o, "InstanceID");
  uint64_t bits = instance ? as_integer_bits(instance->member("LowerBits")) : 0;
  // Zero bits leave the id absent, which covers a missing InstanceID, missing LowerBits and a
  // stored zero alike.
  if (bits != 0) p.instance_id = fmt::format("{}", bits);
  p.series_id = as_saturating_int(member(o, "SeriesID"), 0);
  p.added_timestamp = as_saturating_int(member(o, "AddedTimestamp"), 0);
  const SaveValue* attributes = member(o, "Attributes");
  // Missing attributes become an empty array, so a reader finds a list in either case.
  p.attributes = attributes ? *attributes : SaveValue(SaveArray{});
  p.raw = o;
  return p;
}

SavePlayerEntry read_save_player_entry(const SaveValue& entry) {
  SavePlayerEntry p;
  const SaveValue* net_id = member(entry, "UniqueNetId");
  // Without this member the account id and platform stay empty, and the rest of the entry is still
  // read.
  if (net_id) {
    p.epic_account_id = as_text(net_id->member("EpicAccountId"));
    p.platform = as_text(net_id->member("Platform"));
  }
  p.epic_puid = as_text(member(entry, "EpicPUID"));
  p.banner_product_id = as_saturating_int(map_member(entry, "BannerData").member("ProductID"), 0);
  p.avatar_border_product_id = as_saturating_int(map_member(entry, "AvatarBorderData").member("ProductID"), 0);
  p.raw = entry;
  return p;
}

std::optional<SaveXpInfo> save_client_xp(const SaveSummary& summary) {
  const SaveValue* o = find_save_object(summary, "TAGame.ClientXPSave_TA");
  if (!o) return std::nullopt;
  return read_client_xp(*o);
}

std::optional<SaveProfileStats> save_profile_stats(const SaveSummary& summary) {
  const SaveValue* o = find_save_object(summary, "TAGame.ProfileStatsSave_TA");
  if (!o) return std::nullopt;
  return read_profile_stats(*o);
}

std::map<int64_t, SavePlaylistSkill> save_playlist_skills(const SaveSummary& summary) {
  const SaveValue* o = find_save_object(summary, "TAGame.PlaylistSkillDataSave_TA");
  // An empty map can mean that the object is missing or that it holds no skills; the caller cannot
  // tell which.
  if (!o) return {};
  return read_playlist_skills(*o);
}

std::optional<SaveProfile> save_profile(const SaveSummary& summary) {
  const SaveValue* o = find_save_object(summary, "TAGame.Profile_TA");
  if (!o) return std::nullopt;
  SaveProfile p;
  p.profile_name = as_text(member(*o, "ProfileName"));
  // The title is kept in a different object from the name. If that object is missing, the profile
  // is still returned with an empty title.
  if (const SaveValue* l = find_save_object(summary, "TAGame.ProfileLoadoutSave_TA")) {
    p.player_title = as_text(member(*l, "PlayerTitle"));
  }
  p.raw = *o;
  return p;
}

std::optional<SaveLoadout> save_loadouts(const SaveSummary& summary) {
  auto set = equipped_loadout_set(summary);
  if (!set) return std::nullopt;
  // The set is local to this call, so its first loadout can be moved out; the second is discarded.
  return std::move(set->first);
}

std::vector<SaveOnlineProduct> save_online_products(const SaveSummary& summary) {
  std::vector<SaveOnlineProduct> out;
  // When the root has this array, it alone decides the products and their order, even if it is
  // empty. The scan of all objects further down is used only without it.
  if (const SaveValue* refs = summary.root.member("OnlineProducts"); refs && refs->as_array()) {
    for (const auto& el : *refs->as_array()) {
      const SaveValue* o = object_at(summary, fitting_i64(&el));
      if (!o) continue;
      const SaveValue* type = o->member("__type");
      // A reference is just an index and may lead to an object of another type, so the type is
      // tested before reading.
      if (type && type->as_string() && *type->as_string() == "TAGame.OnlineProduct_TA") {
        out.push_back(read_online_product(*o));
      }
    }
    return out;
  }
  // Without the root list, the products come in object table order.
  for (const auto& o : summary.objects) {
    const SaveValue* type = o.member("__type");
    if (type && type->as_string() && *type->as_string() == "TAGame.OnlineProduct_TA") {
      out.push_back(read_online_product(o));
    }
  }
  return out;
}

std::vector<SavePlayerEntry> save_recent_players(const SaveSummary& summary) {
  return persona_players(summary, "RecentPlayers");
}

std::vector<SavePlayerEntry> save_observed_loadouts(const SaveSummary& summary) {
  return persona_players(summary, "ObservedPlayerLoadouts");
}

}  // namespace vk::save_file
