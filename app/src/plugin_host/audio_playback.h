// Sounds a plugin plays from its assets: each play decodes its own copy of the
// bytes on a thread of its own and plays it to the end on the default output,
// mixed with whatever else plays. Nothing comes back to the plugin; failures
// become console lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "events/app_event.h"
#include "events/channel.h"
#include "plugin_host/assets.h"

namespace vk::plugin_host {

// The loudness factor of a play: none is 1, a NaN counts as 1, and the rest is
// held to 0 .. 5.
float audio_volume(std::optional<double> given);

// Starts one detached thread that plays the sound at the volume and ends with
// it. Its failures go out as "[<plugin name>] Audio Error: ..." console lines
// on the events, also while plugins reload.
void spawn_audio_playback(AssetBytes sound, float volume, events::Sender<events::AppEvent> events,
                          std::string plugin_name);

// How many playback threads have not ended yet.
int audio_playbacks_running();

// Signed 16-bit samples times the volume, clipped to their range.
void apply_audio_gain(int16_t* samples, size_t count, float volume);

}  // namespace vk::plugin_host
