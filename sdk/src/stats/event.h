// StatsEvent: one decoded message of the game's Stats API, with the typed
// records of the events the program knows and the data object as it came.
// Plain values: copied and moved whole, safe to hand between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formats/json_value.h"

namespace vk::stats {

// Holds the decoded content of one stats message as plain records, whose defaults stand wherever
// the message lacks a usable value. Small records for players, vectors and touches nest inside the
// event records, and StatsEventData holds one event record at a time. StatsEvent joins that record
// with the event's name, its match id and the untyped data. Equality goes member by member
// throughout.
struct PlayerRef {
  std::string name;
  std::int64_t shortcut = 0;
  std::int64_t team_num = 0;
  bool operator==(const PlayerRef&) const = default;
};

// Equality compares the doubles exactly, with no tolerance for rounding.
struct Vector3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  bool operator==(const Vector3&) const = default;
};

struct BallTouch {
  PlayerRef player;
  double speed = 0.0;
  bool operator==(const BallTouch&) const = default;
};

struct TeamState {
  std::string name;
  std::int64_t team_num = 0;
  std::int64_t score = 0;
  std::string color_primary;
  std::string color_secondary;
  bool operator==(const TeamState&) const = default;
};

struct BallState {
  double speed = 0.0;
  std::int64_t team_num = 255;  // no team has touched it
  bool operator==(const BallState&) const = default;
};

// Has the same fields as PlayerRef but is a type of its own; the parser reads a PlayerRef and
// moves it across.
struct TargetState {
  std::string name;
  std::int64_t shortcut = 0;
  std::int64_t team_num = 0;
  bool operator==(const TargetState&) const = default;
};

struct GameState {
  std::vector<TeamState> teams;
  // A state without a usable clock reads 300, whereas ClockUpdatedSecondsData starts at 0.
  std::int64_t time_seconds = 300;
  bool overtime = false;
  BallState ball;
  bool replay = false;
  // Read from a different member than winner, so neither one is derived from the other.
  bool has_winner = false;
  std::string winner;
  std::string arena;
  // The flag and the record below come from separate members and can disagree: test target itself
  // before reading through it.
  bool has_target = false;
  std::optional<TargetState> target;
  std::int64_t frame = 0;
  double elapsed = 0.0;
  bool operator==(const GameState&) const = default;
};

struct PlayerState {
  std::string name;
  std::string primary_id;
  std::int64_t shortcut = 0;
  std::int64_t team_num = 0;
  std::int64_t score = 0;
  std::int64_t goals = 0;
  std::int64_t shots = 0;
  std::int64_t assists = 0;
  std::int64_t saves = 0;
  std::int64_t touches = 0;
  std::int64_t car_touches = 0;
  std::int64_t demos = 0;
  std::vector<std::string> loadout;
  bool has_car = false;
  double speed = 0.0;
  std::int64_t boost = 0;
  bool boosting = false;
  bool on_ground = false;
  bool on_wall = false;
  bool powersliding = false;
  bool demolished = false;
  bool supersonic = false;
  // Empty unless the message gives an object with at least one member.
  std::optional<PlayerRef> attacker;
  std::string pickup_class;
  bool operator==(const PlayerState&) const = default;
};

struct UpdateStateData {
  std::vector<PlayerState> players;
  GameState game;
  bool operator==(const UpdateStateData&) const = default;
};

struct BallHitData {
  std::vector<PlayerRef> players;
  double ball_pre_hit_speed = 0.0;
  double ball_post_hit_speed = 0.0;
  Vector3 ball_location;
  bool operator==(const BallHitData&) const = default;
};

struct CrossbarHitData {
  double ball_speed = 0.0;
  double impact_force = 0.0;
  Vector3 ball_location;
  BallTouch ball_last_touch;
  bool operator==(const CrossbarHitData&) const = default;
};

struct ClockUpdatedSecondsData {
  std::int64_t time_seconds = 0;
  bool overtime = false;
  bool operator==(const ClockUpdatedSecondsData&) const = default;
};

struct GoalScoredData {
  double goal_speed = 0.0;
  double goal_time = 0.0;
  Vector3 impact_location;
  PlayerRef scorer;
  // Empty when the goal names no assister, which differs from a PlayerRef with an empty name.
  std::optional<PlayerRef> assister;
  BallTouch ball_last_touch;
  bool operator==(const GoalScoredData&) const = default;
};

// stat_name is filled from the data's "EventName" and stat_type from its "Type"; neither is the
// event_type of the surrounding StatsEvent.
struct StatfeedData {
  std::string stat_name;
  std::string stat_type;
  PlayerRef main_target;
  std::optional<PlayerRef> secondary_target;
  bool operator==(const StatfeedData&) const = default;
};

struct MatchEndedData {
  // Stays -1 when no integer is given, so a missing winner does not read as team 0.
  std::int64_t winner_team_num = -1;
  bool operator==(const MatchEndedData&) const = default;
};

// Any other event: its content is only in raw_data.
struct SimpleData {
  // With no members, two of these are equal by definition; unknown events are told apart by
  // event_type and raw_data.
  bool operator==(const SimpleData&) const = default;
};

using StatsEventData = std::variant<UpdateStateData, BallHitData, CrossbarHitData, ClockUpdatedSecondsData,
                                    GoalScoredData, StatfeedData, MatchEndedData, SimpleData>;

// The same data is held twice: typed in data, and whole in raw_data, including members the typed
// record has no field for. Changing one does not update the other.
struct StatsEvent {
  std::string event_type;
  std::optional<std::string> match_guid;
  json::Value raw_data = json::Value::object();  // what plugins receive as the event's data
  // Named explicitly because a default-made variant would hold its first alternative,
  // UpdateStateData, and pass for a real state update.
  StatsEventData data = SimpleData{};
  bool operator==(const StatsEvent&) const = default;
};

}  // namespace vk::stats
