// The Stats API stream during a 3-versus-3 match: "UpdateState" messages with
// six players, cut out of the byte stream and decoded into events, as the
// reader does with every read. The reference is the JSON library's own parse
// of the same messages, which is the least any decoding costs.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "stats/parser.h"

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

std::string update_state(int frame) {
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
  return ordered_json{{"Event", "UpdateState"}, {"Data", data}}.dump();
}

// A second of updates at 30 a second, the way the stream delivers them.
struct Traffic {
  std::vector<std::string> messages;
  std::string stream;
  Traffic() {
    for (int frame = 0; frame < 30; ++frame) {
      messages.push_back(update_state(frame));
      stream += messages.back();
    }
  }
};

const Traffic& traffic() {
  static const Traffic t;
  return t;
}

// The reader's work: the stream arrives in 64 KiB reads, the cutter keeps
// the open tail for the next read, each complete object is decoded.
void BM_CutAndDecode(benchmark::State& state) {
  const std::string& stream = traffic().stream;
  for (auto _ : state) {
    std::string pending;
    size_t events = 0;
    for (size_t at = 0; at < stream.size(); at += 65536) {
      pending.append(stream, at, 65536);
      vk::stats::SplitObjects split = vk::stats::split_json_objects(pending);
      pending = std::move(split.rest);
      for (const auto& object : split.objects) {
        auto event = vk::stats::parse_stats_event(object);
        events += event.has_value();
      }
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_CutAndDecode)->Unit(benchmark::kMicrosecond);

void BM_CutOnly(benchmark::State& state) {
  const std::string& stream = traffic().stream;
  for (auto _ : state) benchmark::DoNotOptimize(vk::stats::split_json_objects(stream));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
}
BENCHMARK(BM_CutOnly)->Unit(benchmark::kMicrosecond);

void BM_ReferencePlainParse(benchmark::State& state) {
  const auto& messages = traffic().messages;
  size_t bytes = 0;
  for (const auto& m : messages) bytes += m.size();
  for (auto _ : state) {
    for (const auto& m : messages) benchmark::DoNotOptimize(ordered_json::parse(m));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReferencePlainParse)->Unit(benchmark::kMicrosecond);

}  // namespace
