// vostel.audio.play on SDL's dummy audio driver, which consumes the mix at
// the pace of a real device: a tap after the mixer sees what would be heard.
// Each test runs in its own process (one CTest entry each), as the output
// device, once open, stays open for the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "plugin_host/audio_playback.h"
#include "plugins/manager.h"
#include "support/plugin_harness.h"

namespace vk::lua_api {
namespace {

using test::PluginHarness;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A 16-bit stereo WAV at the mixer's rate holding one sample value throughout.
std::string wav(int16_t value, double seconds) {
  const uint32_t rate = MIX_DEFAULT_FREQUENCY, frames = static_cast<uint32_t>(rate * seconds);
  const uint32_t data = frames * 4;
  std::string out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
  };
  auto u16 = [&](uint16_t v) { out += static_cast<char>(v), out += static_cast<char>(v >> 8); };
  out += "RIFF", u32(36 + data), out += "WAVEfmt ", u32(16), u16(1), u16(2), u32(rate), u32(rate * 4), u16(4), u16(16);
  out += "data", u32(data);
  for (uint32_t i = 0; i < frames * 2; ++i) u16(static_cast<uint16_t>(value));
  return out;
}

// What the mixer put out: the loudest sample and how many frames held `value`.
struct Tap {
  std::atomic<int> loudest{0};
  std::atomic<int> frames_at_value{0};
  int value = 0;
  static void effect(int, void* stream, int len, void* self) {
    auto* tap = static_cast<Tap*>(self);
    auto* s = static_cast<const int16_t*>(stream);
    for (int i = 0; i + 1 < len / 2; i += 2) {
      int v = std::abs(s[i]);
      if (v > tap->loudest) tap->loudest = v;
      if (s[i] == tap->value) ++tap->frames_at_value;
    }
  }
};

struct AudioFixture : ::testing::Test {
  test::ScopedEnv driver{"SDL_AUDIODRIVER", "dummy"};
  PluginHarness h;

  // A plugin with callbacks `a`, `b`, ... each running one Lua body, and assets.
  void start(std::initializer_list<std::pair<const char*, const char*>> callbacks,
             std::initializer_list<std::pair<const char*, std::string>> assets) {
    std::string script = "return {";
    for (auto [name, body] : callbacks) script += std::string(name) + " = function() " + body + " end, ";
    h.add_plugin("p", script + "}", "P");
    for (const auto& [name, bytes] : assets) test::write_file(h.plugins_dir() / "p" / "assets" / name, bytes);
    h.load({"p"});
    ASSERT_TRUE(plugins::find_plugin(h.manager, "p")->enabled);
  }
  void call(const char* name) {
    auto error = plugins::call_plugin_callback(*plugins::find_plugin(h.manager, "p"), name);
    EXPECT_FALSE(error) << *error;
  }
  void wait_quiet() {
    EXPECT_TRUE(test::eventually([] { return plugin_host::audio_playbacks_running() == 0; }));
  }
  // Lines gathered until `done` holds for them.
  std::vector<std::string> lines_until(const std::function<bool(const std::vector<std::string>&)>& done) {
    std::vector<std::string> all;
    test::eventually([&] {
      for (auto& l : h.lines()) all.push_back(std::move(l));
      return done(all);
    });
    return all;
  }
};

TEST_F(AudioFixture, PlaysToTheEndAtItsVolumeAndTwoOverlap) {
  start({{"a", "vostel.log(vostel.audio.play('s.wav'))"},
         {"two", "vostel.audio.play('s.wav') vostel.audio.play('s.wav')"}},
        {{"s.wav", wav(4000, 0.3)}, {"long.wav", wav(4000, 2.0)}});
  call("a");
  wait_quiet();
  EXPECT_THAT(h.lines(), Contains("[P] Boolean(true)"));

  Tap tap;
  tap.value = 4000;
  ASSERT_NE(Mix_RegisterEffect(MIX_CHANNEL_POST, Tap::effect, nullptr, &tap), 0) << Mix_GetError();
  auto bytes = std::make_shared<const std::string>(wav(4000, 0.3));
  struct Case {
    std::optional<double> given;
    int heard;
  } cases[] = {{-1.0, 0}, {9.0, 20000}, {std::nullopt, 4000}, {std::nan(""), 4000}, {0.5, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given ? std::to_string(*c.given) : "none");
    tap.loudest = 0;
    plugin_host::spawn_audio_playback(bytes, plugin_host::audio_volume(c.given), h.context("p").ui_events, "P");
    wait_quiet();
    EXPECT_EQ(tap.loudest.load(), c.heard);
  }

  // Both copies play at once: the mix holds their sum.
  tap.loudest = 0;
  call("two");
  EXPECT_TRUE(test::eventually([&] { return tap.loudest >= 8000; }));
  wait_quiet();
  EXPECT_EQ(tap.loudest.load(), 8000);
  Mix_UnregisterEffect(MIX_CHANNEL_POST, Tap::effect);
}

TEST_F(AudioFixture, UnloadingDoesNotCutASound) {
  start({{"a", "vostel.audio.play('long.wav')"}}, {{"long.wav", wav(3000, 1.0)}, {"warm.wav", wav(1, 0.05)}});
  plugin_host::spawn_audio_playback(std::make_shared<const std::string>(wav(1, 0.05)), 1.f, h.context("p").ui_events,
                                    "P");
  wait_quiet();
  Tap tap;
  tap.value = 3000;
  ASSERT_NE(Mix_RegisterEffect(MIX_CHANNEL_POST, Tap::effect, nullptr, &tap), 0);
  call("a");
  plugins::stop_plugin(*plugins::find_plugin(h.manager, "p"));
  wait_quiet();
  EXPECT_EQ(tap.frames_at_value.load(), MIX_DEFAULT_FREQUENCY) << "every frame of the sound was mixed";
  Mix_UnregisterEffect(MIX_CHANNEL_POST, Tap::effect);
}

TEST_F(AudioFixture, MissingAndUndecodableFiles) {
  start({{"a", "vostel.log(vostel.audio.play('../x.mp3'), vostel.audio.play('../x.mp3'))"},
         {"b", "vostel.log(vostel.audio.play('x.mp3'))"},
         {"c", "vostel.log(pcall(vostel.audio.play, 's.wav', {}))"}},
        {{"x.mp3", "just some words, no sound at all"}});
  call("a");
  auto lines = h.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[P] Audio file not found: ../x.mp3"), 2);
  EXPECT_THAT(lines, Contains("[P] Boolean(false) Boolean(false)"));
  call("b");
  lines = lines_until([](auto& all) { return all.size() >= 2; });
  EXPECT_THAT(lines, Contains("[P] Boolean(true)"));
  EXPECT_THAT(lines, Contains(StartsWith("[P] Audio Error: Failed to decode file (")));
  EXPECT_THAT(lines, Contains(HasSubstr("): ")));
  call("c");
  EXPECT_THAT(h.lines(), Contains(HasSubstr("bad argument #2: error converting Lua table to number")));
  wait_quiet();
}

// SDL keeps the audio driver it first started for the rest of the process:
// a suite of its own, which runs in a process of its own.
struct AudioWithoutDevice : AudioFixture {};

TEST_F(AudioWithoutDevice, EveryPlayLogsTheError) {
  test::ScopedEnv nowhere("SDL_AUDIODRIVER", "no-such-driver");
  start({{"a", "vostel.audio.play('s.wav') vostel.audio.play('s.wav')"}}, {{"s.wav", wav(100, 0.1)}});
  call("a");
  auto lines = lines_until([](auto& all) { return all.size() >= 2; });
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[P] Audio Error: Failed to open default audio output stream."), 2);
  wait_quiet();
}

}  // namespace
}  // namespace vk::lua_api
