// Reading the Stats API: cutting complete JSON objects out of the byte stream
// the game sends, and decoding one object into a StatsEvent. A well-formed
// message is never refused: every field has a default, unknown event names
// become SimpleData. Only text that is not JSON fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "stats/event.h"
#include "utils/error.h"
#include "formats/json_value.h"

namespace vk::stats {

struct SplitObjects {
  std::vector<std::string> objects;  // each from a "{" to its matching "}"
  std::string rest;                  // an unfinished object, kept for the next read
};

// Bytes outside objects (response headers, separators, array brackets) are
// dropped. Strings are tracked so braces inside them do not count; the JSON
// itself is not checked. An object left open at the end of the buffer while
// a later {"Event" follows is dropped and cutting goes on from there.
SplitObjects split_json_objects(std::string_view buffer);

// The event of one message: {"Event": name, "Data": object or a string
// holding the object's JSON}. Fails only when the text is not one JSON value.
Result<StatsEvent> parse_stats_event(std::string_view message);

// The nested records; a value that is not an object gives the defaults.
PlayerRef parse_player_ref(const json::Value& value);
BallTouch parse_ball_touch(const json::Value& value);
Vector3 parse_vector3(const json::Value& value);

}  // namespace vk::stats
