// The Stats API stream during a 3-versus-3 match: "UpdateState" messages with
// six players, cut out of the byte stream and decoded into events, as the
// reader does with every read. The anchor is the JSON library's own parse of
// the same messages into its plain tree, which is the least any decoding costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string_view>
#include <string>
#include <vector>

#include "stats/parser.h"
#include "stats/cutter.h"

namespace {

using nlohmann::ordered_json;

ordered_json player(int i, int frame) {
  ordered_json p;
  p["Name"] = "Player " + std::to_string(i);
  p["PrimaryId"] = "Steam|7656119800000000" + std::to_string(i) + "|0";
  p["Shortcut"] = i + 1;
  p["TeamNum"] = i % 2;
  p["Score"] = 100 + frame % 400;
  p["Goals"] = frame % 3;
  p["Shots"] = frame % 5;
  p["Assists"] = frame % 2;
  p["Saves"] = frame % 4;
  p["Touches"] = frame % 40;
  p["CarTouches"] = frame % 12;
  p["Demos"] = frame % 2;
  p["Loadout"] = {"Octane", "Zomba", "Dieci", "Standard", "Hot Rocks"};
  p["bHasCar"] = true;
  p["Speed"] = 1200.25 + (frame % 900);
  p["Boost"] = frame % 101;
  p["bBoosting"] = frame % 2 == 0;
  p["bOnGround"] = frame % 3 != 0;
  p["bOnWall"] = false;
  p["bPowersliding"] = frame % 7 == 0;
  p["bDemolished"] = false;
  p["bSupersonic"] = frame % 5 == 0;
  if (frame % 50 == 0) p["Attacker"] = {{"Name", "Player 3"}, {"Shortcut", 4}, {"TeamNum", 1}};
  return p;
}

// The data object as itself, or as a string holding its JSON (the other form
// the game sends).
std::string update_state(int frame, bool data_as_string = false) {
  ordered_json data;
  data["MatchGuid"] = "6D1C3F0A4B7E4F8DA1B2C3D4E5F60718";
  for (int i = 0; i < 6; ++i) data["Players"].push_back(player(i, frame));
  ordered_json& game = data["Game"];
  game["Teams"] = {{{"Name", "Blue"}, {"TeamNum", 0}, {"Score", 2}, {"ColorPrimary", "1873FF"}, {"ColorSecondary", "E5E5E5"}},
                   {{"Name", "Orange"}, {"TeamNum", 1}, {"Score", 1}, {"ColorPrimary", "C26418"}, {"ColorSecondary", "E5E5E5"}}};
  game["TimeSeconds"] = 300 - frame / 30;
  game["bOvertime"] = false;
  game["Ball"] = {{"Speed", 1543.5 + frame % 100}, {"TeamNum", frame % 2}};
  game["bReplay"] = false;
  game["bHasWinner"] = false;
  game["Winner"] = "";
  game["Arena"] = "Stadium_P";
  game["bHasTarget"] = true;
  game["Target"] = {{"Name", "Player 1"}, {"Shortcut", 1}, {"TeamNum", 0}};
  game["Frame"] = frame;
  game["Elapsed"] = frame / 30.0;
  if (data_as_string) return ordered_json{{"Event", "UpdateState"}, {"Data", data.dump()}}.dump();
  return ordered_json{{"Event", "UpdateState"}, {"Data", data}}.dump();
}

// A second of updates at 30 a second, the way the stream delivers them.
struct Traffic {
  std::vector<std::string> messages;
  std::string stream;
  explicit Traffic(bool data_as_string) {
    for (int frame = 0; frame < 30; ++frame) {
      messages.push_back(update_state(frame, data_as_string));
      stream += messages.back();
    }
  }
};

const Traffic& traffic(bool data_as_string = false) {
  static const Traffic objects(false), strings(true);
  return data_as_string ? strings : objects;
}

// Cuts the stream as the reader does, read by read, and hands each object on.
class Reader {
 public:
  explicit Reader(size_t limit) : cutter_(limit) {}
  template <class Take>
  void feed(std::string_view bytes, Take&& take) {
    cutter_.feed(bytes, take);
  }

 private:
  vk::stats::ObjectCutter cutter_;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The reader's work (64 KiB reads, the open tail kept for the next read, each
// complete object decoded to an event) beside the JSON library's parse of
// each message of the same bytes, taking turns in one loop so that the
// machine's drift falls on both alike.
void BM_CutAndDecodeBesideJsonParse(benchmark::State& state) {
  const Traffic& t = traffic(state.range(0) != 0);
  double ours = 0, reference = 0;
  size_t events = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Reader reader(vk::stats::ObjectCutter::kDefaultLimit);
    for (size_t at = 0; at < t.stream.size(); at += 65536) {
      reader.feed(std::string_view(t.stream).substr(at, 65536), [&](std::string_view object) {
        auto event = vk::stats::parse_stats_event(object);
        events += event.has_value();
      });
    }
    ours += seconds_since(start);
    start = std::chrono::steady_clock::now();
    for (const auto& m : t.messages) benchmark::DoNotOptimize(nlohmann::json::parse(m));
    reference += seconds_since(start);
  }
  benchmark::DoNotOptimize(events);
  double megabytes = static_cast<double>(state.iterations()) * static_cast<double>(t.stream.size()) / 1e6;
  state.counters["decode_MB/s"] = megabytes / ours;
  state.counters["json_parse_MB/s"] = megabytes / reference;
  state.counters["ratio"] = reference / ours;  // >= 1: decoding is at least as fast as a bare parse
}
BENCHMARK(BM_CutAndDecodeBesideJsonParse)
    ->ArgName("data_as_string")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_CutOnly(benchmark::State& state) {
  const std::string& stream = traffic().stream;
  for (auto _ : state) {
    Reader reader(vk::stats::ObjectCutter::kDefaultLimit);
    size_t objects = 0;
    for (size_t at = 0; at < stream.size(); at += 65536) {
      reader.feed(std::string_view(stream).substr(at, 65536), [&](std::string_view) { ++objects; });
    }
    benchmark::DoNotOptimize(objects);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_CutOnly)->Unit(benchmark::kMicrosecond);

// One large object (players repeated up to the size) arriving in 1,460-byte
// reads, one TCP segment each: the cut must stay linear in the bytes.
void BM_OneLargeObjectInSegments(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::string object = R"({"Event":"UpdateState","Data":{"Players":[)";
  for (int i = 0; object.size() < size; ++i) object += (i ? "," : "") + player(i % 6, i).dump();
  object += "]}}";
  for (auto _ : state) {
    Reader reader(size * 2);
    size_t objects = 0;
    for (size_t at = 0; at < object.size(); at += 1460) {
      reader.feed(std::string_view(object).substr(at, 1460), [&](std::string_view) { ++objects; });
    }
    if (objects != 1) state.SkipWithError("the object did not come out whole");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(object.size()));
}
BENCHMARK(BM_OneLargeObjectInSegments)->Arg(39'000)->Arg(395'000)->Arg(1'600'000)->Unit(benchmark::kMillisecond);

}  // namespace
