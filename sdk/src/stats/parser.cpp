/*
 * Decodes one JSON message into a StatsEvent. parse_stats_event picks the event name and the data
 * out of the root, and event_data chooses a builder by that name. The builders walk their object
 * through each_member, store plain values with the read overloads and call one another for nested
 * records. The typed record is built while the data tree is still whole; only then does the tree
 * move into the event as raw_data. Nothing is kept between calls.
 */
#include "stats/parser.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "formats/json_node.h"

namespace vk::stats {

namespace {

using json::Json;

// The records are filled in one walk over each object's members (a key
// appears once in the tree), each member going to its field when it has the
// field's type; absent or mistyped members leave the field's default.
template <class Field>
void each_member(const Json& object, Field&& field) {
  // Lets callers pass a value of any type: a number or null where an object is expected visits
  // nothing, so the record keeps its defaults.
  if (!object.is_object()) return;
  for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) field(std::string_view(key), value);
}

// A member's key against a name: equal sizes, then a comparison of a known
// length, which the compiler does in a few loads.
template <size_t N>
bool is(std::string_view key, const char (&name)[N]) {
  // N counts the closing zero, so "Name" has N = 5 and compares 4 bytes. The size test must come
  // first, or memcmp could read past the end of a shorter key.
  return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// Integers only, within the signed 64-bit range; "3.0" and "1e2" are floats.
void read(const Json& v, std::int64_t& out) {
  // Tested first because an unsigned number also counts as an integer in the check below. A value
  // above 9223372036854775807 leaves out untouched instead of turning negative.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) out = static_cast<std::int64_t>(u);
  } else if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
  }
}

// Takes integers as well as floats, so a speed sent as 87 is read as 87.0.
void read(const Json& v, double& out) {
  if (v.is_number()) out = v.get<double>();
}

void read(const Json& v, bool& out) {
  if (v.is_boolean()) out = v.get<bool>();
}

// Copies the text and leaves the tree intact, since the same tree later becomes raw_data.
void read(const Json& v, std::string& out) {
  if (v.is_string()) out = v.get_ref<const std::string&>();
}

// One entry per array element; elements that are not objects give defaults.
template <class T, class Read>
void read_list(const Json& v, std::vector<T>& out, Read read_one) {
  // Anything but an array leaves the list as it was. An array of three gives three entries,
  // whatever they hold, so positions match the message.
  if (!v.is_array()) return;
  const auto& elements = v.get_ref<const Json::array_t&>();
  out.reserve(elements.size());
  for (const Json& element : elements) out.push_back(read_one(element));
}

PlayerRef player_ref(const Json& o) {
  PlayerRef r;
  each_member(o, [&](std::string_view k, const Json& v) {
    if (is(k, "Name")) read(v, r.name);
    else if (is(k, "Shortcut")) read(v, r.shortcut);
    else if (is(k, "TeamNum")) read(v, r.team_num);
  });
  return r;
}

Vector3 vector3(const Json& o) {
  Vector3 r;
  each_member(o, [&](std::string_view k, const Json& v) {
    if (is(k, "X")) read(v, r.x);
    else if (is(k, "Y")) read(v, r.y);
    else if (is(k, "Z")) read(v, r.z);
  });
  return r;
}

// "Player" is passed on without a type check: player_ref returns defaults for anything that is not
// an object.
BallTouch ball_touch(const Json& o) {
  BallTouch r;
  each_member(o, [&](std::string_view k, const Json& v) {
    if (is(k, "Player")) r.player = player_ref(v);
    else if (is(k, "Speed")) read(v, r.speed);
  });
  return r;
}

// A nested record that is present only as an object with members.
void read_optional(const Json& v, std::optional<PlayerRef>& out) {
  // Both null and {} leave the optional empty, so "nobody" stays distinct from a player whose
  // fields are all defaults.
  if (v.is_object() && !v.empty()) out = player_ref(v);
}

TeamState team_state(const Json& o) {
  TeamState t;
  each_member(o, [&](std::string_view k, const Json& v) {
    if (is(k, "Name")) read(v, t.name);
    else if (is(k, "TeamNum")) read(v, t.team_num);
    else if (is(k, "Score")) read(v, t.score);
    else if (is(k, "ColorPrimary")) read(v, t.color_primary);
    else if (is(k, "ColorSecondary")) read(v, t.color_secondary);
  });
  return t;
}

PlayerState player_state(const Json& o) {
  PlayerState p;
  each_member(o, [&](std::string_view k, const Json& v) {
    if (is(k, "Name")) read(v, p.name);
    else if (is(k, "PrimaryId")) read(v, p.primary_id);
    else if (is(k, "Shortcut")) read(v, p.shortcut);
    else if (is(k, "TeamNum")) read(v, p.team_num);
    else if (is(k, "Score")) read(v, p.score);
    else if (is(k, "Goals")) read(v, p.goals);
    else if (is(k, "Shots")) read(v, p.shots);
    else if (is(k, "Assists")) read(v, p.assists);
    else if (is(k, "Saves")) read(v, p.saves);
    else if (is(k, "Touches")) read(v, p.touches);
    else if (is(k, "CarTouches")) read(v, p.car_touches);
    else if (is(k, "Demos")) read(v, p.demos);
    else if (is(k, "Loadout") && v.is_array()) {
      const auto& items = v.get_ref<const Json::array_t&>();
      p.loadout.reserve(items.size());
      // Items that are not strings are skipped, unlike in read_list: ["a", 1, "b"] gives two
      // entries, and "b" moves from position 2 to 1.
      for (const Json& item : items) {
        if (item.is_string()) p.loadout.push_back(item.get_ref<const std::string&>());
      }
    } else if (is(k, "bHasCar")) read(v, p.has_car);
    else if (is(k, "Speed")) read(v, p.speed);
    else if (is(k, "Boost")) read(v, p.boost);
    else if (is(k, "bBoosting")) read(v, p.boosting);
    else if (is(k, "bOnGround")) read(v, p.on_ground);
    else if (is(k, "bOnWall")) read(v, p.on_wall);
    else if (is(k, "bPowersliding")) read(v, p.powersliding);
    else if (is(k, "bDemolished")) read(v, p.demolished);
    else if (is(k, "bSupersonic")) read(v, p.supersonic);
    else if (is(k, "Attacker")) read_optional(v, p.attacker);
    else if (is(k, "PickupClass")) read(v, p.pickup_class);
  });
  return p;
}

// Starts from the defaults in GameState and overwrites only what the object supplies, so a partial
// state still yields a complete record.
GameState game_state(const Json& o) {
  GameState g;
  each_member(o, [&](std::string_view k, const Json& v) {
    if (is(k, "Teams")) read_list(v, g.teams, team_state);
    else if (is(k, "TimeSeconds")) read(v, g.time_seconds);
    else if (is(k, "bOvertime")) read(v, g.overtime);
    else if (is(k, "Ball")) {
      // Writes straight into g.ball, so a ball without "TeamNum" keeps the 255 that stands for no
      // touch.
      each_member(v, [&](std::string_view bk, const Json& bv) {
        if (is(bk, "Speed")) read(bv, g.ball.speed);
        else if (is(bk, "TeamNum")) read(bv, g.ball.team_num);
      });
    } else if (is(k, "bReplay")) read(v, g.replay);
    else if (is(k, "bHasWinner")) read(v, g.has_winner);
    else if (is(k, "Winner")) read(v, g.winner);
    else if (is(k, "Arena")) read(v, g.arena);
    else if (is(k, "bHasTarget")) read(v, g.has_target);
    else if (is(k, "Target")) {
      // The presence rule of read_optional, repeated because the field is a TargetState and not a
      // PlayerRef.
      if (v.is_object() && !v.empty()) {
        PlayerRef r = player_ref(v);
        g.target = TargetState{std::move(r.name), r.shortcut, r.team_num};
      }
    } else if (is(k, "Frame")) read(v, g.frame);
    else if (is(k, "Elapsed")) read(v, g.elapsed);
  });
  return g;
}

UpdateStateData update_state(const Json& d) {
  UpdateStateData u;
  each_member(d, [&](std::string_view k, const Json& v) {
    if (is(k, "Players")) read_list(v, u.players, player_state);
    else if (is(k, "Game") && v.is_object()) u.game = game_state(v);
  });
  return u;
}

BallHitData ball_hit(const Json& d) {
  BallHitData b;
  each_member(d, [&](std::string_view k, const Json& v) {
    if (is(k, "Players")) {
      read_list(v, b.players, player_ref);
    } else if (is(k, "Ball")) {
      // The nested "Ball" object is flattened: its "PreHitSpeed" lands in ball_pre_hit_speed, and
      // a "Location" of the wrong type gives a zero vector.
      each_member(v, [&](std::string_view bk, const Json& bv) {
        if (is(bk, "PreHitSpeed")) read(bv, b.ball_pre_hit_speed);
        else if (is(bk, "PostHitSpeed")) read(bv, b.ball_post_hit_speed);
        else if (is(bk, "Location")) b.ball_location = vector3(bv);
      });
    }
  });
  return b;
}

CrossbarHitData crossbar_hit(const Json& d) {
  CrossbarHitData c;
  each_member(d, [&](std::string_view k, const Json& v) {
    if (is(k, "BallSpeed")) read(v, c.ball_speed);
    else if (is(k, "ImpactForce")) read(v, c.impact_force);
    else if (is(k, "BallLocation")) c.ball_location = vector3(v);
    else if (is(k, "BallLastTouch")) c.ball_last_touch = ball_touch(v);
  });
  return c;
}

ClockUpdatedSecondsData clock_updated(const Json& d) {
  ClockUpdatedSecondsData c;
  each_member(d, [&](std::string_view k, const Json& v) {
    if (is(k, "TimeSeconds")) read(v, c.time_seconds);
    else if (is(k, "bOvertime")) read(v, c.overtime);
  });
  return c;
}

// The scorer is a plain record and the assister an optional: a missing scorer shows as default
// fields, a missing assister as no value.
GoalScoredData goal_scored(const Json& d) {
  GoalScoredData g;
  each_member(d, [&](std::string_view k, const Json& v) {
    if (is(k, "GoalSpeed")) read(v, g.goal_speed);
    else if (is(k, "GoalTime")) read(v, g.goal_time);
    else if (is(k, "ImpactLocation")) g.impact_location = vector3(v);
    else if (is(k, "Scorer")) g.scorer = player_ref(v);
    else if (is(k, "Assister")) read_optional(v, g.assister);
    else if (is(k, "BallLastTouch")) g.ball_last_touch = ball_touch(v);
  });
  return g;
}

StatfeedData statfeed(const Json& d) {
  StatfeedData s;
  each_member(d, [&](std::string_view k, const Json& v) {
    // This "EventName" lies inside the data and names the stat; the message's own name is "Event"
    // at the root.
    if (is(k, "EventName")) read(v, s.stat_name);
    else if (is(k, "Type")) read(v, s.stat_type);
    else if (is(k, "MainTarget")) s.main_target = player_ref(v);
    else if (is(k, "SecondaryTarget")) read_optional(v, s.secondary_target);
  });
  return s;
}

MatchEndedData match_ended(const Json& d) {
  MatchEndedData m;
  each_member(d, [&](std::string_view k, const Json& v) {
    if (is(k, "WinnerTeamNum")) read(v, m.winner_team_num);
  });
  return m;
}

// Names match exactly, case included. An unknown name, or the empty one left by a message without
// a text "Event", ends as SimpleData. A new typed event needs a line here, a builder above and an
// alternative in StatsEventData.
StatsEventData event_data(const std::string& type, const Json& d) {
  if (type == "UpdateState") return update_state(d);
  if (type == "BallHit") return ball_hit(d);
  if (type == "CrossbarHit") return crossbar_hit(d);
  if (type == "ClockUpdatedSeconds") return clock_updated(d);
  if (type == "GoalScored") return goal_scored(d);
  if (type == "StatfeedEvent") return statfeed(d);
  if (type == "MatchEnded") return match_ended(d);
  return SimpleData{};
}

}  // namespace

// Fails only when the outer text does not parse. A root that is not an object, such as 5 or [],
// gives an event with an empty name and empty data.
Result<StatsEvent> parse_stats_event(std::string_view message) {
  auto root = json::parse_json(message);
  if (!root) return std::unexpected(root.error());

  std::string type;
  Json data;
  // Tells a missing "Data" from one sent as null: the missing one becomes {} below, while null
  // stays null in raw_data.
  bool has_data = false;
  if (root->is_object()) {
    // The reference is not const so that the data can be moved out of the root. Decoding waits
    // until the loop ends, so "Data" may come before "Event".
    for (auto& [key, value] : root->get_ref<Json::object_t&>()) {
      if (is(key, "Event")) {
        read(value, type);
      } else if (is(key, "Data")) {
        has_data = true;
        if (value.is_string()) {
          // The data object may come as a string holding its JSON.
          auto inner = json::parse_json(value.get_ref<const std::string&>());
          // The inner text may hold any JSON value: "5" inside the string makes data the number 5,
          // which the builders read as defaults.
          if (inner) {
            data = std::move(*inner);
          } else {
            // Broken inner JSON does not fail the message: its error is dropped, and the event
            // goes out under its name with {} as data.
            has_data = false;
          }
        } else {
          data = std::move(value);
        }
      }
    }
  }
  if (!has_data) data = Json::object();
  std::optional<std::string> match_guid;
  // The match id is taken from the data, not the root, and for unknown events too. A value that is
  // not a string counts as absent.
  each_member(data, [&](std::string_view k, const Json& v) {
    if (is(k, "MatchGuid") && v.is_string()) match_guid = v.get_ref<const std::string&>();
  });
  // Has to run before the return below, which moves both type and data away.
  StatsEventData typed = event_data(type, data);
  // Every member given, so no default is made only to be replaced.
  return StatsEvent{std::move(type), std::move(match_guid), json::make_value(std::move(data)), std::move(typed)};
}

// These use the same builders as whole messages, so a record taken from raw_data decodes to the
// same fields and defaults as its typed counterpart.
PlayerRef parse_player_ref(const json::Value& value) { return player_ref(json::get(value)); }
BallTouch parse_ball_touch(const json::Value& value) { return ball_touch(json::get(value)); }
Vector3 parse_vector3(const json::Value& value) { return vector3(json::get(value)); }

}  // namespace vk::stats
