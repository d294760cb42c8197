/*
 * Starts threads that carry a name and survive an exception from their body. The full name, cut to
 * fit, goes into a thread-local buffer, and a shorter one goes to the system. Naming happens
 * inside the new thread, since both belong to the calling thread.
 */
#include "utils/threads.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <system_error>

#include "utils/crash.h"
#include "utils/text.h"

namespace vk::threads {
namespace {

// Fixed storage so a signal handler can read it without allocating.
constexpr size_t kNameCapacity = 128;
thread_local char t_name[kNameCapacity] = {};

}  // namespace

std::string os_thread_name(std::string_view full_name) { return std::string(text::utf8_cut(full_name, 15)); }

void set_current_thread_name(std::string_view full_name, bool system_name) {
  // One byte is held back for the terminator, so the buffer can be read as a C string. An empty
  // name leaves just the terminator, which reads back as "<unnamed>".
  std::string_view kept = text::utf8_cut(full_name, kNameCapacity - 1);
  std::memcpy(t_name, kept.data(), kept.size());
  t_name[kept.size()] = '\0';
  if (system_name && !full_name.empty()) pthread_setname_np(pthread_self(), os_thread_name(full_name).c_str());
}

std::string current_thread_name() { return current_thread_name_raw(); }

const char* current_thread_name_raw() noexcept { return t_name[0] != '\0' ? t_name : "<unnamed>"; }

Result<std::jthread> spawn_named(std::string name, Body body) {
  try {
    return std::jthread([name = std::move(name), body = std::move(body)](std::stop_token stop) mutable {
      set_current_thread_name(name);
      // An exception leaving a thread's function would call std::terminate and end the whole
      // process.
      try {
        body(std::move(stop));
      } catch (...) {
        // A panic ends this thread only; the rest of the program goes on.
        crash::report_panic(crash::describe_exception(std::current_exception()));
      }
    });
  } catch (const std::system_error&) {
    return fail("failed to spawn thread");
  }
}

}  // namespace vk::threads
