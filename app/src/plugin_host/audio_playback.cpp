#include "plugin_host/audio_playback.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "utils/threads.h"

namespace vk::plugin_host {
namespace {

std::atomic<int> g_running{0};

// The output device and the mixer's channels. The device opens on the first
// play that finds none (so a missing device is tried again by every play)
// and stays open for the life of the program.
struct Output {
  std::mutex mutex;
  bool open = false;
  // A channel is ours from the play that takes it until its effect is
  // removed, so a finished channel is never handed out with a stale gain.
  std::vector<bool> busy;
  // Set by the mixer's thread when a channel's sound has ended.
  std::mutex done_mutex;
  std::condition_variable done_changed;
  std::vector<bool> done;
};

Output& output() {
  static Output* o = new Output;  // never torn down: playing threads may outlive main
  return *o;
}

void channel_finished(int channel) {
  Output& o = output();
  {
    std::lock_guard lock(o.done_mutex);
    if (channel >= 0 && static_cast<size_t>(channel) < o.done.size()) o.done[static_cast<size_t>(channel)] = true;
  }
  o.done_changed.notify_all();
}

// Call with the output's mutex held.
bool open_output_locked(Output& o) {
  if (o.open) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  Mix_Init(MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_FLAC);
  // No format changes allowed: SDL converts, so effects always see 16-bit stereo.
  if (Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  Mix_AllocateChannels(0);
  Mix_ChannelFinished(channel_finished);
  o.open = true;
  return true;
}

void gain_effect(int, void* stream, int len, void* udata) {
  apply_audio_gain(static_cast<int16_t*>(stream), static_cast<size_t>(len) / sizeof(int16_t),
                   *static_cast<const float*>(udata));
}

struct ChunkFree {
  void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
};

void post(const events::Sender<events::AppEvent>& events, const std::string& name, std::string_view message) {
  events.send(events::ev::Log{fmt::format("[{}] {}", name, message)});
}

void audio_playback_body(AssetBytes sound, const float volume, const events::Sender<events::AppEvent>& events,
                         const std::string& name) {
  Output& o = output();
  {
    std::lock_guard lock(o.mutex);
    if (!open_output_locked(o)) {
      post(events, name, "Audio Error: Failed to open default audio output stream.");
      return;
    }
  }

  // The decoder reads from a copy of our own; the shared bytes go at once.
  std::string bytes = sound ? *sound : std::string();
  sound.reset();
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  std::unique_ptr<Mix_Chunk, ChunkFree> chunk(rw ? Mix_LoadWAV_RW(rw, 1) : nullptr);
  if (!chunk) {
    post(events, name,
         fmt::format("Audio Error: Failed to decode file (this build may lack the decoder for its format): {}",
                     Mix_GetError()));
    return;
  }

  int channel = -1;
  {
    std::lock_guard lock(o.mutex);
    for (size_t c = 0; c < o.busy.size(); ++c) {
      if (!o.busy[c]) {
        channel = static_cast<int>(c);
        break;
      }
    }
    if (channel < 0) {
      int wanted = static_cast<int>(o.busy.size()) + 1;
      if (Mix_AllocateChannels(wanted) == wanted) {
        channel = wanted - 1;
        o.busy.push_back(false);
        std::lock_guard done_lock(o.done_mutex);
        o.done.resize(o.busy.size(), false);
      }
    }
    if (channel >= 0) {
      {
        std::lock_guard done_lock(o.done_mutex);
        o.done[static_cast<size_t>(channel)] = false;
      }
      bool started = Mix_RegisterEffect(channel, gain_effect, nullptr, const_cast<float*>(&volume)) != 0 &&
                     Mix_PlayChannel(channel, chunk.get(), 0) == channel;
      if (started) {
        o.busy[static_cast<size_t>(channel)] = true;
      } else {
        Mix_UnregisterAllEffects(channel);
        channel = -1;
      }
    }
  }
  if (channel < 0) {
    post(events, name, "Audio Error: Failed to create audio sink.");
    return;
  }

  {
    std::unique_lock lock(o.done_mutex);
    o.done_changed.wait(lock, [&] { return o.done[static_cast<size_t>(channel)]; });
  }
  std::lock_guard lock(o.mutex);
  Mix_UnregisterAllEffects(channel);
  o.busy[static_cast<size_t>(channel)] = false;
}

}  // namespace

float audio_volume(std::optional<double> given) {
  if (!given || std::isnan(*given)) return 1.f;
  return static_cast<float>(std::clamp(*given, 0.0, 5.0));
}

void apply_audio_gain(int16_t* samples, size_t count, float volume) {
  for (size_t i = 0; i < count; ++i) {
    float v = static_cast<float>(samples[i]) * volume;
    samples[i] = static_cast<int16_t>(std::clamp(v, -32768.f, 32767.f));
  }
}

void spawn_audio_playback(AssetBytes sound, float volume, events::Sender<events::AppEvent> events,
                          std::string plugin_name) {
  ++g_running;
  auto thread = threads::spawn(
      "", [sound = std::move(sound), volume, events = std::move(events), name = std::move(plugin_name)]() mutable {
        struct Ended {
          ~Ended() { --g_running; }
        } ended;
        audio_playback_body(std::move(sound), volume, events, name);
      });
  if (thread) {
    thread->detach();
  } else {
    // The play has already been answered; the sound is simply not heard.
    --g_running;
  }
}

int audio_playbacks_running() { return g_running.load(); }

}  // namespace vk::plugin_host
