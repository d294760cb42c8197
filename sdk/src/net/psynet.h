// Playlist titles: the built-in table of playlist names, the configuration
// document that the game's publisher serves for each build (fetched once per
// build and environment for the life of the process), and the playlist titles
// read out of such a document.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vk::psynet {

// Playlist id to title.
using PlaylistTitles = std::map<std::int64_t, std::string>;

// A parsed configuration document; copies share the one read-only value.
class ConfigDocument {
 public:
  // The empty JSON object, which is what a failed fetch gives.
  ConfigDocument();
  // None when the text is not one whole JSON value.
  static std::optional<ConfigDocument> parse(std::string_view json_text);
  // The document as compact JSON text.
  std::string dump() const;

  struct Value;
  const Value& value() const { return *value_; }

 private:
  std::shared_ptr<const Value> value_;
};

// The built-in name of a playlist id; none for ids the table lacks.
std::optional<std::string_view> playlist_name(std::int64_t id);

// The publisher's configuration for a build ("INT" is the environment every
// caller passes). Never fails: a failed fetch gives the empty object, which is
// kept like a good answer, so a build is asked for at most once per run
// (overlapping first calls may each ask). Blocks for at most 15 seconds.
ConfigDocument psynet_fetch_config(std::string_view build_id, std::string_view environment);

// The built-in names, plus the titles the document gives for playlist ids the
// table lacks. Members that do not fit are skipped; never fails.
PlaylistTitles playlist_settings_from_config(const ConfigDocument& document);

}  // namespace vk::psynet
