// Reading the Stats API: decoding one message (cut out of the stream by
// ObjectCutter, stats/cutter.h) into a StatsEvent in one pass. A well-formed
// message is never refused: every field has a default, unknown event names
// become SimpleData. Only text that is not JSON fails.
#pragma once

#include <string>
#include <string_view>

#include "stats/event.h"
#include "utils/error.h"
#include "formats/json_value.h"

namespace vk::stats {

// The event of one message: {"Event": name, "Data": object or a string
// holding the object's JSON}. Fails only when the text is not one JSON value.
Result<StatsEvent> parse_stats_event(std::string_view message);

// The nested records; a value that is not an object gives the defaults.
PlayerRef parse_player_ref(const json::Value& value);
BallTouch parse_ball_touch(const json::Value& value);
Vector3 parse_vector3(const json::Value& value);

}  // namespace vk::stats
