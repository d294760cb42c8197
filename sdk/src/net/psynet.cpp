/*
 * Gives playlist ids their titles, from a fixed table and from a JSON configuration document
 * fetched over HTTP. psynet_fetch_config looks in a process-wide cache, or else downloads and
 * parses the document and stores the outcome, an empty object on failure.
 * playlist_settings_from_config starts from the table and adds what such a document holds, the
 * table's name winning where both know an id. The cache's mutex is held for lookups and inserts,
 * not during the download.
 */
#include "net/psynet.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "net/http_client.h"
#include "utils/service_settings.h"
#include "utils/text.h"
#include "utils/version.h"

namespace vk::psynet {

// Defined here to keep the JSON library out of the header. ordered_json keeps members in the order
// of the text, which dump and the title loop then follow.
struct ConfigDocument::Value {
  nlohmann::ordered_json json;
};

namespace {

struct PlaylistRow {
  std::int64_t id;
  std::string_view name;
};

// The stated size has to follow each row added or removed: too many rows fail to compile, too few
// leave zeroed rows at the end.
constexpr std::array<PlaylistRow, 73> kPlaylists{{
    {-2, "Intermission"},
    {0, "Casual"},
    {1, "Duel"},
    {2, "Doubles"},
    {3, "Standard"},
    {4, "Chaos"},
    {6, "Private Match"},
    {7, "Season"},
    {8, "Exhibition"},
    {9, "Training"},
    {10, "Duel (Ranked)"},
    {11, "Doubles (Ranked)"},
    {12, "Solo Standard"},
    {13, "Standard (Ranked)"},
    {15, "Snow Day"},
    {16, "Rocket Labs"},
    {17, "Hoops"},
    {18, "Rumble"},
    {19, "Workshop"},
    {20, "Custom Training Editor"},
    {21, "Custom Training"},
    {22, "Custom Tournament"},
    {23, "Dropshot"},
    {24, "Local Match"},
    {25, "Rumble"},
    {26, "External Match (Ranked)"},
    {27, "Hoops (Ranked)"},
    {28, "Rumble (Ranked)"},
    {29, "Dropshot (Ranked)"},
    {30, "Snow Day (Ranked)"},
    {31, "Ghost Hunt"},
    {32, "Beach Ball"},
    {33, "Spike Rush"},
    {34, "Tournament Match"},
    {35, "Rocket Labs"},
    {37, "Dropshot Rumble"},
    {38, "Heatseeker"},
    {41, "Boomer Ball"},
    {43, "Heatseeker Doubles"},
    {44, "Winter Breakaway"},
    {46, "Gridiron"},
    {47, "Super Cube"},
    {48, "Tactical Rumble"},
    {49, "Spring Loaded"},
    {50, "Speed Demon"},
    {52, "Gotham City Rumble"},
    {54, "Knockout"},
    {55, "Confidential Third Wheel Test"},
    {61, "Quads (Ranked)"},
    {62, "Nike FC Showdown"},
    {63, "Heatseeker"},
    {64, "Haunted Heatseeker"},
    {65, "Haunted Heatseeker"},
    {66, "Heatseeker Ricochet"},
    {67, "Spooky Cube"},
    {68, "G-Force Frenzy"},
    {70, "Dropshot Rumble Doubles"},
    {72, "Split Shot"},
    {73, "Online Free Play"},
    {74, "Split Shot Doubles"},
    {75, "Split Shot Heatseeker"},
    {76, "Split Shot Heatseeker Doubles"},
    {77, "Non-Standard Soccar"},
    {79, "Split Shot Snow Day"},
    {80, "Run It Back"},
    {81, "Car Wars"},
    {82, "Pizza Party"},
    {83, "Push the Puck"},
    {84, "Possession Rumble"},
    {86, "Soccar Strike"},
    {87, "Sacrifice"},
    {88, "Jump Jam"},
    {92, "Bullet Ball Casual"},
}};

std::shared_ptr<const ConfigDocument::Value> make_value(nlohmann::ordered_json json) {
  return std::make_shared<const ConfigDocument::Value>(ConfigDocument::Value{std::move(json)});
}

// Documents already fetched this run, failed ones included.
struct ConfigCache {
  std::mutex mutex;
  std::unordered_map<std::string, ConfigDocument> entries;
};

// Built on first use; the language makes that safe when several threads arrive at once.
ConfigCache& config_cache() {
  static ConfigCache cache;
  return cache;
}

// "PlaylistSnowDayNight" -> "Playlist Snow Day Night".
std::string title_from_key(std::string_view key) {
  // A space goes in only between a lower-case and an upper-case letter, so runs of capitals stay
  // together: "NewNFLMode" gives "New NFLMode".
  std::string out;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c >= 'A' && c <= 'Z' && i > 0 && key[i - 1] >= 'a' && key[i - 1] <= 'z') out.push_back(' ');
    out.push_back(c);
  }
  return std::string(text::trim(out));
}

// The library counts unsigned numbers as integers too, so they are split off for a range check: -2
// and 10 pass, while 3.0 and anything above the int64 maximum give none.
std::optional<std::int64_t> json_int64(const nlohmann::ordered_json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace

// value_ starts out pointing at an object, so value() and dump() need no null check on a fresh
// document.
ConfigDocument::ConfigDocument() : value_(make_value(nlohmann::ordered_json::object())) {}

std::optional<ConfigDocument> ConfigDocument::parse(std::string_view json_text) {
  // The last argument turns exceptions off; bad text comes back as a discarded value.
  nlohmann::ordered_json json = nlohmann::ordered_json::parse(json_text, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  ConfigDocument doc;
  doc.value_ = make_value(std::move(json));
  return doc;
}

std::string ConfigDocument::dump() const { return value_->json.dump(); }

// The view points into the constant table, so it stays valid for the whole run.
std::optional<std::string_view> playlist_name(std::int64_t id) {
  for (const auto& row : kPlaylists) {
    if (row.id == id) return row.name;
  }
  return std::nullopt;
}

ConfigDocument psynet_fetch_config(std::string_view build_id, std::string_view environment) {
  std::string key = fmt::format("{}:{}", build_id, environment);
  auto& cache = config_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
  }

  // The network work runs without the lock.
  http::GetRequest request;
  request.url = fmt::format("{}/v2/Config/BattleCars/{}/Prod/Steam/{}/", service_settings::publisher_base(), build_id,
                            environment);
  request.headers = {{"User-Agent", fmt::format("vostel/{}", kVersion)}};
  request.timeout = std::chrono::seconds(15);
  // Stays the empty object on a transport error, a status of 400 or more, a body cut short or text
  // that is not JSON.
  ConfigDocument document;
  if (auto response = http::http_get(request); response && response->status < 400 && !response->body_error) {
    if (auto parsed = ConfigDocument::parse(response->body)) document = std::move(*parsed);
  }

  std::lock_guard lock(cache.mutex);
  // When two first calls overlap, the one that finishes last stays in the cache; each caller still
  // gets its own result.
  cache.entries.insert_or_assign(key, document);
  return document;
}

PlaylistTitles playlist_settings_from_config(const ConfigDocument& document) {
  PlaylistTitles titles;
  for (const auto& row : kPlaylists) titles.emplace(row.id, std::string(row.name));
  const nlohmann::ordered_json& json = document.value().json;
  // parse accepts any JSON value, an array for instance; only an object has named members to read.
  if (!json.is_object()) return titles;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_object()) continue;
    auto cls = value.find("Class");
    // get_ref throws on another type, so is_string has to be tested first.
    if (cls == value.end() || !cls->is_string() || cls->get_ref<const std::string&>() != "PlaylistSettings_TA") continue;
    auto id_member = value.find("PlaylistID");
    if (id_member == value.end()) continue;
    auto id = json_int64(*id_member);
    if (!id) continue;
    std::string title;
    // The table's name comes first, then a non-empty Title, then the member's key: id 10 stays
    // "Duel (Ranked)" whatever its Title, while id 99 without one under "PlaylistFooBar" becomes
    // "Playlist Foo Bar".
    if (auto builtin = playlist_name(*id)) {
      title = *builtin;
    } else if (auto t = value.find("Title"); t != value.end() && t->is_string() && !t->get_ref<const std::string&>().empty()) {
      title = t->get<std::string>();
    } else {
      title = title_from_key(key);
    }
    // If two members give the same id, the later one's title stays.
    titles.insert_or_assign(*id, std::move(title));
  }
  return titles;
}

}  // namespace vk::psynet
