// Named threads. Every thread the program starts goes through spawn: it names
// the thread, and an exception that escapes the body becomes a crash-file entry
// and a "PANIC: ..." log line that ends only that thread.
#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "utils/error.h"

namespace vk::threads {

// Linux keeps 15 bytes of a thread's name: the longest prefix that fits and
// ends on a character boundary. The crash file and the log use the full name.
std::string os_thread_name(std::string_view full_name);

// Names the calling thread (an empty name leaves it unnamed). The main thread
// keeps its system name, which is the process's name in ps and top.
void set_current_thread_name(std::string_view full_name, bool system_name = true);

// The calling thread's full name, or "<unnamed>".
std::string current_thread_name();

// The same as a C string that stays valid for the thread's life; usable from
// a signal handler.
const char* current_thread_name_raw() noexcept;

using Body = std::function<void(std::stop_token)>;

// Starts a thread running body under the given name ("" for an unnamed thread).
// Fails with "failed to spawn thread" when the system refuses a new thread.
Result<std::jthread> spawn_named(std::string name, Body body);

// The same for a body that takes no stop token.
template <class F>
Result<std::jthread> spawn(std::string name, F&& body) {
  if constexpr (std::is_invocable_v<F&, std::stop_token>) {
    return spawn_named(std::move(name), Body(std::forward<F>(body)));
  } else {
    return spawn_named(std::move(name), Body([f = std::forward<F>(body)](std::stop_token) mutable { f(); }));
  }
}

}  // namespace vk::threads
