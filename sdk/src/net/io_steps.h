// For .cpp files only (it pulls in Boost.Asio): running an io_context in
// steps, so a blocking client can wait for one operation with a deadline and
// a way to give up.
#pragma once

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace vk::net {

// Runs the context until done is set, the deadline passes (none: no limit)
// or running turns false, in slices of `step`. An operation still pending is
// then cancelled through cancel and its handler runs before this returns false.
template <class Cancel>
bool run_until(boost::asio::io_context& io, const bool& done,
               std::optional<std::chrono::steady_clock::time_point> deadline, const std::atomic<bool>& running,
               Cancel cancel, std::chrono::steady_clock::duration step = std::chrono::milliseconds(100)) {
  using Clock = std::chrono::steady_clock;
  while (!done && running.load()) {
    auto slice = step;
    if (deadline) {
      auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      slice = std::min(slice, left);
    }
    io.restart();
    io.run_for(slice);
  }
  if (done) return true;
  cancel();
  io.restart();
  io.run();
  return false;
}

}  // namespace vk::net
