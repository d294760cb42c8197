// Reading a long Launch.log: every snapshot scans the whole text once per
// pattern, so this is what a match start costs on a log from a long session.
#include <benchmark/benchmark.h>

#include <string>

#include "launch_log/parser.h"

namespace {

// Builds a synthetic log before timing starts, then runs the session reader and the game reader
// over that same text in each iteration, so the reported time is the sum of both.
std::string long_log(size_t lines) {
  std::string text = "Log: BuildID: 1843219554 from GPsyonixBuildID\r\n"
                     "[0003.12] ScriptLog: Detected platform: Steam\r\n"
                     "[0004.50] DevOnline: Steam ID: 76561198000000001\r\n"
                     "[0004.51] DevOnline: Logged in as 'Player'\r\n";
  for (size_t i = 0; i < lines; ++i) {
    text += "[" + std::to_string(i) + ".00] Log: ordinary line about textures, audio and the net driver\r\n";
    // True at i = 0, so even the shortest log holds one match block: 1,000 lines give one, 100,000
    // give 20 (i = 0, 5000, up to 95000).
    if (i % 5000 == 0) {
      text += "[0100.00] Log: LoadMap: MENU_Main_p?closed\r\n"
              "DevOnline: Matchmaking: PlaylistId=(13) Region=\"EU\"\r\n"
              "DevNet: Browse: 203.0.113.7:7823/Stadium_P?Game=TAGame.GameInfo_Soccar_TA?PlaylistId=13\r\n"
              "DevOnline: Set rich presence to: In Match data: Ranked\r\n"
              "Log: LoadMap: Stadium_P?Game=TAGame.GameInfo_Soccar_TA?GameTags=BotsBeginner,PlayerCount4\r\n";
    }
  }
  return text;
}

void BM_SessionAndGame(benchmark::State& state) {
  std::string text = long_log(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::launch_log::launch_session_from_text(text));
    benchmark::DoNotOptimize(vk::launch_log::parse_launch_log_game(text, true, {}));
  }
  // The text counts once an iteration although two calls receive it, so the bytes per second
  // describe the pair, not either reader alone.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SessionAndGame)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
