/*
 * Checks how the text of one stats message becomes a StatsEvent: which record its data holds, what
 * missing or wrongly typed members turn into, and which texts are refused. Most tests go through
 * parse(), which expects success, or data_of<T>(), which also checks the variant's alternative and
 * returns the record itself. Both record a failure and carry on with a default value, so a broken
 * case prints its input and the later cases still run. Refusals are tested on parse_stats_event
 * directly, and the parsers of nested records on JSON values built in place.
 */
#include "stats/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/json_node.h"

namespace vk::stats {
namespace {

// The ASSERT_ macros return without a value, so a helper that returns an event has to use EXPECT_
// and supply a fallback itself.
StatsEvent parse(std::string_view text) {
  auto event = parse_stats_event(text);
  EXPECT_TRUE(event.has_value()) << text;
  return event.value_or(StatsEvent{});
}

template <class T>
T data_of(std::string_view text) {
  StatsEvent event = parse(text);
  EXPECT_TRUE(std::holds_alternative<T>(event.data)) << text;
  // std::get throws on the wrong alternative; testing first turns that into an ordinary failure
  // that names the text.
  return std::holds_alternative<T>(event.data) ? std::get<T>(event.data) : T{};
}

TEST(ParseStatsEvent, EmptyUpdateStateTakesTheDefaults) {
  StatsEvent event = parse(R"({"Event":"UpdateState","Data":{}})");
  EXPECT_EQ(event.event_type, "UpdateState");
  EXPECT_FALSE(event.match_guid);
  auto data = std::get<UpdateStateData>(event.data);
  EXPECT_TRUE(data.players.empty());
  EXPECT_TRUE(data.game.teams.empty());
  EXPECT_EQ(data.game.time_seconds, 300);
  EXPECT_EQ(data.game.ball.team_num, 255);
  EXPECT_FALSE(data.game.target);
  EXPECT_FALSE(data.game.overtime || data.game.replay || data.game.has_winner || data.game.has_target);
  // The checks above pin the values of the defaults; this one covers the fields they do not name,
  // whatever their initializers are.
  EXPECT_EQ(data.game, GameState{});
}

TEST(ParseStatsEvent, EmptyDataOfOtherEventsTakesTheirDefaults) {
  // -1 keeps a missing winner apart from team 0. The clock event starts from 0, unlike the game's
  // 300 seconds above.
  EXPECT_EQ(data_of<MatchEndedData>(R"({"Event":"MatchEnded","Data":{}})").winner_team_num, -1);
  EXPECT_EQ(data_of<ClockUpdatedSecondsData>(R"({"Event":"ClockUpdatedSeconds","Data":{}})").time_seconds, 0);
}

TEST(ParseStatsEvent, DataAsAStringHoldingJson) {
  // Data given as a string is parsed a second time. Unescaped, it reads {"MatchGuid":"ABC","X":1},
  // and raw_data holds that object, not the string.
  StatsEvent event = parse(R"({"Event":"RoundStarted","Data":"{\"MatchGuid\":\"ABC\",\"X\":1}"})");
  EXPECT_EQ(event.match_guid, "ABC");
  EXPECT_EQ(event.raw_data.dump(), R"({"MatchGuid":"ABC","X":1})");

  // Three ways to have no usable data: a string that is not JSON, no "Data" at all, and a message
  // that is not an object. Each still parses, with {} as its raw data.
  for (std::string_view text : {R"({"Event":"RoundStarted","Data":"not json"})", R"({"Event":"RoundStarted"})",
                                R"([1,2])"}) {
    StatsEvent e = parse(text);
    EXPECT_FALSE(e.match_guid) << text;
    EXPECT_EQ(e.raw_data.dump(), "{}") << text;
  }

  // An empty guid is present; a guid of another type is not.
  EXPECT_EQ(parse(R"({"Event":"X","Data":{"MatchGuid":""}})").match_guid, "");
  EXPECT_FALSE(parse(R"({"Event":"X","Data":{"MatchGuid":7}})").match_guid);
  // Data of another type is passed on as it is.
  EXPECT_EQ(parse(R"({"Event":"X","Data":[1,{"b":2}]})").raw_data.dump(), R"([1,{"b":2}])");
}

// A number counts only when it is written as an integer and fits in 64 signed bits; otherwise the
// field keeps its default of 300. So 12.0 and 1e2 are refused although they are whole, and
// 9223372036854775808 is one past the maximum. INT64_MIN is spelled by name because the minus sign
// is not part of a C++ literal and the digits alone would not fit.
TEST(ParseStatsEvent, IntegerRuleForGameTime) {
  struct Case {
    std::string value;
    std::int64_t expected;
  };
  for (const auto& c : std::vector<Case>{{"12.0", 300},
                                         {"-5", -5},
                                         {"9223372036854775807", 9223372036854775807},
                                         {"9223372036854775808", 300},
                                         {"-9223372036854775808", INT64_MIN},
                                         {"1e2", 300},
                                         {"\"12\"", 300},
                                         {"null", 300}}) {
    // The value is pasted in as raw JSON, so "\"12\"" arrives as a string and null as a real null.
    auto data = data_of<UpdateStateData>(R"({"Event":"UpdateState","Data":{"Game":{"TimeSeconds":)" + c.value + "}}}");
    EXPECT_EQ(data.game.time_seconds, c.expected) << c.value;
  }
}

TEST(ParseStatsEvent, UpdateStateReadsPlayersAndTheGame) {
  auto data = data_of<UpdateStateData>(R"({"Event":"UpdateState","Data":{
    "MatchGuid":"G1",
    "Players":[
      {"Name":"Ann","PrimaryId":"Steam|1|0","Shortcut":1,"TeamNum":1,"Score":120,"Goals":1,"Shots":2,
       "Assists":3,"Saves":4,"Touches":5,"CarTouches":6,"Demos":7,"Loadout":["Octane",3,null,"Zomba"],
       "bHasCar":true,"Speed":1400.5,"Boost":33,"bBoosting":true,"bOnGround":true,"bOnWall":false,
       "bPowersliding":true,"bDemolished":false,"bSupersonic":true,"Attacker":{"Name":"Bob"},"PickupClass":"Spike"},
      5,
      {"Attacker":{}}
    ],
    "Game":{"Teams":[{"Name":"Blue","TeamNum":0,"Score":2,"ColorPrimary":"1873FF","ColorSecondary":"E5E5E5"}],
            "TimeSeconds":125,"bOvertime":true,"Ball":{"Speed":99.5,"TeamNum":1},"bReplay":true,
            "bHasWinner":true,"Winner":"Blue","Arena":"Stadium_P","bHasTarget":true,
            "Target":{"Name":"Ann","Shortcut":1,"TeamNum":1},"Frame":42,"Elapsed":12.25}}})");

  // Fatal, because the lines below index the list. Elements that are not objects keep their place
  // in it.
  ASSERT_EQ(data.players.size(), 3u);
  const PlayerState& ann = data.players[0];
  PlayerState expected;
  expected.name = "Ann";
  expected.primary_id = "Steam|1|0";
  expected.shortcut = 1;
  expected.team_num = 1;
  expected.score = 120;
  expected.goals = 1;
  expected.shots = 2;
  expected.assists = 3;
  expected.saves = 4;
  expected.touches = 5;
  expected.car_touches = 6;
  expected.demos = 7;
  // The 3 and the null in the list are skipped; the texts around them keep their order.
  expected.loadout = {"Octane", "Zomba"};
  expected.has_car = true;
  expected.speed = 1400.5;
  expected.boost = 33;
  expected.boosting = true;
  expected.on_ground = true;
  expected.powersliding = true;
  expected.supersonic = true;
  // Only the name was sent, so both numbers are 0.
  expected.attacker = PlayerRef{"Bob", 0, 0};
  expected.pickup_class = "Spike";
  EXPECT_EQ(ann, expected);
  // A number in the list still gives a player, all defaults; {} is no attacker.
  EXPECT_EQ(data.players[1], PlayerState{});
  EXPECT_FALSE(data.players[2].attacker);

  GameState game;
  game.teams = {TeamState{"Blue", 0, 2, "1873FF", "E5E5E5"}};
  game.time_seconds = 125;
  game.overtime = true;
  game.ball = {99.5, 1};
  game.replay = true;
  game.has_winner = true;
  game.winner = "Blue";
  game.arena = "Stadium_P";
  game.has_target = true;
  game.target = TargetState{"Ann", 1, 1};
  game.frame = 42;
  game.elapsed = 12.25;
  EXPECT_EQ(data.game, game);
}

TEST(ParseStatsEvent, EveryNamedEventGetsItsRecord) {
  // The "x" in the list becomes a default player, and the integer 10 is accepted for a
  // floating-point speed.
  EXPECT_EQ(data_of<BallHitData>(R"({"Event":"BallHit","Data":{"Players":[{"Name":"A","Shortcut":2,"TeamNum":1},"x"],
      "Ball":{"PreHitSpeed":10,"PostHitSpeed":20.5,"Location":{"X":1,"Y":-2.5,"Z":3}}}})"),
            (BallHitData{{{"A", 2, 1}, {}}, 10.0, 20.5, {1.0, -2.5, 3.0}}));

  // Coordinates left out are 0: {"X":4} gives (4, 0, 0).
  EXPECT_EQ(data_of<CrossbarHitData>(R"({"Event":"CrossbarHit","Data":{"BallSpeed":50,"ImpactForce":7.5,
      "BallLocation":{"X":4},"BallLastTouch":{"Player":{"Name":"C"},"Speed":30}}})"),
            (CrossbarHitData{50.0, 7.5, {4.0, 0.0, 0.0}, {{"C", 0, 0}, 30.0}}));

  EXPECT_EQ(data_of<ClockUpdatedSecondsData>(R"({"Event":"ClockUpdatedSeconds","Data":{"TimeSeconds":61,"bOvertime":true}})"),
            (ClockUpdatedSecondsData{61, true}));

  EXPECT_EQ(data_of<GoalScoredData>(R"({"Event":"GoalScored","Data":{"GoalSpeed":91.5,"GoalTime":12,
      "ImpactLocation":{"Y":5120},"Scorer":{"Name":"D","Shortcut":3,"TeamNum":0},"Assister":{"Name":"E"},
      "BallLastTouch":{"Player":{"Name":"D"},"Speed":88}}})"),
            (GoalScoredData{91.5, 12.0, {0.0, 5120.0, 0.0}, {"D", 3, 0}, PlayerRef{"E", 0, 0}, {{"D", 0, 0}, 88.0}}));

  // The message leaves the last two members out, and the second of them must then be empty, not a
  // default record.
  EXPECT_EQ(data_of<StatfeedData>(R"({"Event":"StatfeedEvent","Data":{"EventName":"Demolish","Type":"Demolition"}})"),
            (StatfeedData{"Demolish", "Demolition", {}, std::nullopt}));

  EXPECT_EQ(data_of<MatchEndedData>(R"({"Event":"MatchEnded","Data":{"WinnerTeamNum":1}})").winner_team_num, 1);

  // Names compare exactly; unknown, differently cased and non-text names are simple events.
  for (std::string_view text : {R"({"Event":"Statfeed","Data":{}})", R"({"Event":"updatestate","Data":{}})",
                                R"({"Event":7,"Data":{}})", R"({"Event":"MatchDestroyed","Data":{"A":1}})"}) {
    EXPECT_TRUE(std::holds_alternative<SimpleData>(parse(text).data)) << text;
  }
  // A name of another type does not fail the message; it only leaves the type empty.
  EXPECT_EQ(parse(R"({"Event":7})").event_type, "");
  EXPECT_EQ(parse(R"({"Event":"MatchDestroyed","Data":{"A":1}})").raw_data.dump(), R"({"A":1})");
}

// The whole text must be a single JSON value in valid UTF-8, with nothing but whitespace around
// it. Two objects back to back are refused, so a stream has to be cut into objects before it gets
// here.
TEST(ParseStatsEvent, OnlyTextThatIsNotJsonFails) {
  for (std::string_view text : {"", "{", "{\"Event\":\"X\"} trailing", "{\"a\":1}{\"b\":2}", "\"\xff\""}) {
    EXPECT_FALSE(parse_stats_event(text).has_value()) << text;
  }
  EXPECT_TRUE(parse_stats_event(" {\"Event\":\"X\"} \r\n").has_value());
  // Valid JSON that is no message still gives an event.
  EXPECT_TRUE(parse_stats_event("42").has_value());
}

TEST(ParseStatsEvent, NestingIsLimitedTo128Levels) {
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_stats_event(nested(128)).has_value());
  EXPECT_FALSE(parse_stats_event(nested(129)).has_value());
  // Deep text inside a "Data" string is refused the same way and reads as {}.
  json::Json message = {{"Event", "X"}, {"Data", "{\"a\":" + nested(200) + "}"}};
  // The outer message is one level deep, since the nesting sits inside a string, so it parses. The
  // inner text is 201 levels deep, counting its own object.
  EXPECT_EQ(parse(message.dump()).raw_data.dump(), "{}");
}

// Called directly, these parsers accept a value of any type and return the default record for one
// that is not an object. In an object, a missing member alone falls back, such as the Shortcut of
// 0 or the Y of 0 below.
TEST(NestedRecords, NonObjectsGiveDefaults) {
  EXPECT_EQ(parse_player_ref(json::make_value(json::Json::array())), PlayerRef{});
  EXPECT_EQ(parse_ball_touch(json::make_value(json::Json("x"))), BallTouch{});
  EXPECT_EQ(parse_vector3(json::make_value(json::Json(3))), Vector3{});
  EXPECT_EQ(parse_player_ref(json::make_value(json::Json{{"Name", "A"}, {"TeamNum", 1}})), (PlayerRef{"A", 0, 1}));
  EXPECT_EQ(parse_vector3(json::make_value(json::Json{{"X", 1}, {"Z", 2.5}})), (Vector3{1.0, 0.0, 2.5}));
}

}  // namespace
}  // namespace vk::stats
