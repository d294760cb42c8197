#include "stats/parser.h"

#include <cstdint>
#include <limits>

#include "formats/json_node.h"

namespace vk::stats {

namespace {

using json::Json;

// How every message of the stream begins; in JSON text it can only start an
// object whose first key is "Event".
constexpr std::string_view kMessageStart = R"({"Event")";

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

// A member of an object; none when the value is no object or lacks the key.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Integers only, within the signed 64-bit range; "3.0" and "1e2" are floats.
std::int64_t integer_or(const Json& object, const char* key, std::int64_t fallback) {
  const Json* v = member(object, key);
  if (!v) return fallback;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? fallback
                                                                                      : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return fallback;
}

double number(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_number() ? v->get<double>() : 0.0;
}

bool flag(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::string text(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// A nested record's object; anything else reads as {}.
const Json& nested(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_object() ? *v : empty_object();
}

// A nested record that is present only as an object with members.
const Json* optional_nested(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_object() && !v->empty() ? v : nullptr;
}

// One entry per array element; elements that are not objects give defaults.
template <class T, class Read>
std::vector<T> list(const Json& object, const char* key, Read read) {
  std::vector<T> out;
  const Json* v = member(object, key);
  if (!v || !v->is_array()) return out;
  out.reserve(v->size());
  for (const Json& element : *v) out.push_back(read(element));
  return out;
}

PlayerRef player_ref(const Json& o) { return {text(o, "Name"), integer_or(o, "Shortcut", 0), integer_or(o, "TeamNum", 0)}; }

Vector3 vector3(const Json& o) { return {number(o, "X"), number(o, "Y"), number(o, "Z")}; }

BallTouch ball_touch(const Json& o) { return {player_ref(nested(o, "Player")), number(o, "Speed")}; }

std::optional<PlayerRef> optional_player_ref(const Json& o, const char* key) {
  if (const Json* v = optional_nested(o, key)) return player_ref(*v);
  return std::nullopt;
}

TeamState team_state(const Json& o) {
  return {text(o, "Name"), integer_or(o, "TeamNum", 0), integer_or(o, "Score", 0), text(o, "ColorPrimary"),
          text(o, "ColorSecondary")};
}

PlayerState player_state(const Json& o) {
  PlayerState p;
  p.name = text(o, "Name");
  p.primary_id = text(o, "PrimaryId");
  p.shortcut = integer_or(o, "Shortcut", 0);
  p.team_num = integer_or(o, "TeamNum", 0);
  p.score = integer_or(o, "Score", 0);
  p.goals = integer_or(o, "Goals", 0);
  p.shots = integer_or(o, "Shots", 0);
  p.assists = integer_or(o, "Assists", 0);
  p.saves = integer_or(o, "Saves", 0);
  p.touches = integer_or(o, "Touches", 0);
  p.car_touches = integer_or(o, "CarTouches", 0);
  p.demos = integer_or(o, "Demos", 0);
  if (const Json* loadout = member(o, "Loadout"); loadout && loadout->is_array()) {
    for (const Json& item : *loadout) {
      if (item.is_string()) p.loadout.push_back(item.get<std::string>());
    }
  }
  p.has_car = flag(o, "bHasCar");
  p.speed = number(o, "Speed");
  p.boost = integer_or(o, "Boost", 0);
  p.boosting = flag(o, "bBoosting");
  p.on_ground = flag(o, "bOnGround");
  p.on_wall = flag(o, "bOnWall");
  p.powersliding = flag(o, "bPowersliding");
  p.demolished = flag(o, "bDemolished");
  p.supersonic = flag(o, "bSupersonic");
  p.attacker = optional_player_ref(o, "Attacker");
  p.pickup_class = text(o, "PickupClass");
  return p;
}

GameState game_state(const Json& o) {
  GameState g;
  g.teams = list<TeamState>(o, "Teams", team_state);
  g.time_seconds = integer_or(o, "TimeSeconds", 300);
  g.overtime = flag(o, "bOvertime");
  const Json& ball = nested(o, "Ball");
  g.ball = {number(ball, "Speed"), integer_or(ball, "TeamNum", 255)};
  g.replay = flag(o, "bReplay");
  g.has_winner = flag(o, "bHasWinner");
  g.winner = text(o, "Winner");
  g.arena = text(o, "Arena");
  g.has_target = flag(o, "bHasTarget");
  if (const Json* target = optional_nested(o, "Target")) {
    g.target = TargetState{text(*target, "Name"), integer_or(*target, "Shortcut", 0), integer_or(*target, "TeamNum", 0)};
  }
  g.frame = integer_or(o, "Frame", 0);
  g.elapsed = number(o, "Elapsed");
  return g;
}

StatsEventData event_data(const std::string& type, const Json& d) {
  if (type == "UpdateState") return UpdateStateData{list<PlayerState>(d, "Players", player_state), game_state(nested(d, "Game"))};
  if (type == "BallHit") {
    const Json& ball = nested(d, "Ball");
    return BallHitData{list<PlayerRef>(d, "Players", player_ref), number(ball, "PreHitSpeed"),
                       number(ball, "PostHitSpeed"), vector3(nested(ball, "Location"))};
  }
  if (type == "CrossbarHit") {
    return CrossbarHitData{number(d, "BallSpeed"), number(d, "ImpactForce"), vector3(nested(d, "BallLocation")),
                           ball_touch(nested(d, "BallLastTouch"))};
  }
  if (type == "ClockUpdatedSeconds") return ClockUpdatedSecondsData{integer_or(d, "TimeSeconds", 0), flag(d, "bOvertime")};
  if (type == "GoalScored") {
    return GoalScoredData{number(d, "GoalSpeed"),
                          number(d, "GoalTime"),
                          vector3(nested(d, "ImpactLocation")),
                          player_ref(nested(d, "Scorer")),
                          optional_player_ref(d, "Assister"),
                          ball_touch(nested(d, "BallLastTouch"))};
  }
  if (type == "StatfeedEvent") {
    return StatfeedData{text(d, "EventName"), text(d, "Type"), player_ref(nested(d, "MainTarget")),
                        optional_player_ref(d, "SecondaryTarget")};
  }
  if (type == "MatchEnded") return MatchEndedData{integer_or(d, "WinnerTeamNum", -1)};
  return SimpleData{};
}

}  // namespace

SplitObjects split_json_objects(std::string_view buffer) {
  SplitObjects out;
  size_t i = 0;
  const size_t n = buffer.size();
  while (i < n) {
    size_t start = buffer.find('{', i);
    if (start == std::string_view::npos) return out;
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    size_t j = start;
    for (; j < n; ++j) {
      char c = buffer[j];
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = !in_string;
      } else if (in_string) {
        continue;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        break;
      }
    }
    if (j == n) {
      // An object still open at the end may simply be unfinished, unless a
      // later message starts inside it: then what came before can never
      // close (a run of "{" from a broken peer), so cutting resumes there.
      size_t next = buffer.find(kMessageStart, start + 1);
      if (next != std::string_view::npos) {
        i = next;
        continue;
      }
      out.rest.assign(buffer.substr(start));
      return out;
    }
    out.objects.emplace_back(buffer.substr(start, j - start + 1));
    i = j + 1;
  }
  return out;
}

Result<StatsEvent> parse_stats_event(std::string_view message) {
  auto root = json::parse_json(message);
  if (!root) return std::unexpected(root.error());

  StatsEvent event;
  event.event_type = text(*root, "Event");

  Json data = Json::object();
  if (const Json* d = member(*root, "Data")) {
    if (d->is_string()) {
      // The data object may come as a string holding its JSON.
      auto inner = json::parse_json(d->get_ref<const std::string&>());
      if (inner) data = std::move(*inner);
    } else {
      data = std::move(root->at("Data"));
    }
  }
  if (const Json* guid = member(data, "MatchGuid"); guid && guid->is_string()) event.match_guid = guid->get<std::string>();
  event.data = event_data(event.event_type, data);
  event.raw_data = json::make_value(std::move(data));
  return event;
}

PlayerRef parse_player_ref(const json::Value& value) { return player_ref(json::get(value)); }
BallTouch parse_ball_touch(const json::Value& value) { return ball_touch(json::get(value)); }
Vector3 parse_vector3(const json::Value& value) { return vector3(json::get(value)); }

}  // namespace vk::stats
