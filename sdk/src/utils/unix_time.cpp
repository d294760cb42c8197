/*
 * Reads the system clock as seconds, converting whole seconds and remainder apart: 1500000000 ns
 * gives 1 + 0.5.
 */
#include "utils/unix_time.h"

#include <chrono>

namespace vk {

double unix_now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0.0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return static_cast<double>(ns / 1000000000) + static_cast<double>(ns % 1000000000) / 1e9;
}

}  // namespace vk
