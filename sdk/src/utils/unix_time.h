// The wall clock as Unix seconds with a fraction, as records of game data
// carry it.
#pragma once

namespace vk {

// Seconds since the Unix epoch, nanoseconds included; 0.0 when the clock lies
// before the epoch.
double unix_now_seconds();

}  // namespace vk
